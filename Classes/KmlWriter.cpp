/*
 * Joins KML pieces in the caller's byte buffer, putting a line feed before each piece except the
 * first, so no separator trails the last one.
 */
#include "KmlWriter.h"

#include "LogTreeItem.h"
#include "TextFormat.h"

void KmlWriter::beginPiece(std::string_view text)
{
    if (!first_)
        out_.append('\n');
    first_ = false;
    append(text);
}

void KmlWriter::appendEscaped(QStringView text)
{
    TextFormat::appendXmlEscaped(out_, text);
}

void KmlWriter::appendFixed6(double value)
{
    TextFormat::appendFixed6(out_, value);
}

QByteArray LogTreeItem::asKMLFragment()
{
    QByteArray fragment;
    KmlWriter out(fragment);
    writeKML(out);
    return fragment;
}
