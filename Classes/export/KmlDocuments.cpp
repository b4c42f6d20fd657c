// The KML rows of the format table: the window's document, the same with a time stamp per
// placemark, and that one packed as KMZ with its icon, for viewers without a network.
#include "FixRecords.h"
#include "ZipWriter.h"

#include "KmlWriter.h"

#include <QFile>

namespace ExportFormats {

QByteArray kmlDocument(
    const std::optional<NodeList> &selection, const ConnectionFiles *, const FixFilter *filter)
{
    return ConnectionFiles::kmlDocument(
        selection, KmlOptions {false, KmlOptions::kRemoteIcon, filter});
}

QByteArray kmlTimesDocument(
    const std::optional<NodeList> &selection, const ConnectionFiles *, const FixFilter *filter)
{
    return ConnectionFiles::kmlDocument(
        selection, KmlOptions {true, KmlOptions::kRemoteIcon, filter});
}

QByteArray kmzDocument(
    const std::optional<NodeList> &selection, const ConnectionFiles *, const FixFilter *filter)
{
    // The archive's own icon: a relative address is resolved inside the archive.
    constexpr char kIcon[] = "files/arrow.png";
    const QByteArray doc
        = ConnectionFiles::kmlDocument(selection, KmlOptions {true, kIcon, filter});
    QFile icon(QStringLiteral(":/kmz/arrow.png"));
    if (!icon.open(QIODevice::ReadOnly))
        return {};
    // Readers take the first .kml entry as the document.
    ZipWriter zip(1);
    if (!zip.add("doc.kml", doc) || !zip.add(kIcon, icon.readAll()))
        return {};
    return zip.finish().value_or(QByteArray());
}

} // namespace ExportFormats
