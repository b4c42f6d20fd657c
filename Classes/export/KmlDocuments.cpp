// The KML rows of the format table: the window's document, the same with a time stamp per
// placemark and no style (it names nothing outside itself), and that one packed as KMZ with
// the style and its icon inside the archive.
#include "FixRecords.h"
#include "ZipWriter.h"

#include "core/DocumentStream.h"
#include "core/KmlWriter.h"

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
    // No style, hence no icon: a reader offline that cannot load an icon draws no placemark.
    return ConnectionFiles::kmlDocument(selection, KmlOptions {true, {}, filter});
}

namespace {

// A streamed document's chunks, into the archive's open entry.
struct EntrySink final : DocumentSink {
    explicit EntrySink(ZipWriter &zip)
        : zip(zip)
    { }
    bool write(QByteArrayView bytes) override { return zip.write(bytes); }
    ZipWriter &zip;
};

} // namespace

QByteArray kmzDocument(
    const std::optional<NodeList> &selection, const ConnectionFiles *, const FixFilter *filter)
{
    // The archive's own icon: a relative address is resolved inside the archive.
    constexpr char kIcon[] = "files/arrow.png";
    const KmlOptions options {true, kIcon, filter};
    QFile icon(QStringLiteral(":/kmz/arrow.png"));
    if (!icon.open(QIODevice::ReadOnly))
        return {};
    // Readers take the first .kml entry as the document.
    ZipWriter zip(1);
    // The entry's header says whether its sizes need zip64, which the bound decides as the
    // exact size would as long as it stays below 4 GiB; the document then goes into the entry
    // as it is built, and only the archive is held. Past that it is built whole first.
    const quint64 bound = quint64(ConnectionFiles::kmlSizeBound(selection, options));
    if (bound < 0xffffffffu) {
        zip.reserve(qsizetype(bound)); // deflate at level 1 shrinks KML
        if (!zip.open("doc.kml", bound))
            return {};
        EntrySink sink(zip);
        QByteArray tail;
        {
            DocumentStream stream(sink);
            tail = ConnectionFiles::kmlDocument(selection, options);
        }
        if (!zip.write(tail) || !zip.close())
            return {};
    } else if (!zip.add("doc.kml", ConnectionFiles::kmlDocument(selection, options))) {
        return {};
    }
    if (!zip.add(kIcon, icon.readAll()))
        return {};
    return zip.finish().value_or(QByteArray());
}

} // namespace ExportFormats
