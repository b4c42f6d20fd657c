/*
 * Ties each export format to its names, file extension, help text and writer function in one
 * compile-time table, and answers lookups from it by enum value, command-line name or file name.
 * An export goes from the enum value to its row, whose writer builds the bytes. exportSelection
 * wraps that build in a closure and hands it to the streaming or the whole-document save, along
 * with the backup folders that must not be written into.
 */
#include "ExportFormats.h"

#include "FixRecords.h"

#include <QCoreApplication>

#include <array>

namespace ExportFormats {

namespace {

// fileTypeId: a key of the window's translations.
constexpr std::array kFormats {
    FormatEntry {Format::Kml, "kml", "KML", "KmlFileType", "kml",
        "the KML document the window writes, byte for byte", &kmlDocument},
    FormatEntry {Format::KmlTimes, "kml-times", "KML with times", "KmlTimesFileType", "kml",
        "the same with each placemark's time (UTC) as <TimeStamp><when>, for\n"
        "the time sliders of KML viewers; no style, so nothing outside the file",
        &kmlTimesDocument},
    FormatEntry {Format::Kmz, "kmz", "KMZ", "KmzFileType", "kmz",
        "a zip archive of that KML with times (doc.kml), its style and the\n"
        "style's icon inside the archive (files/arrow.png)",
        &kmzDocument},
    FormatEntry {Format::Gpx, "gpx", "GPX", "GpxFileType", "gpx",
        "GPX 1.1 tracks: a trk per backup (its device name), a trkseg per day,\n"
        "a trkpt per fix with its UTC time, its time of day as name, and\n"
        "source and accuracy_m as extensions",
        &gpxDocument},
    FormatEntry {Format::GeoJson, "geojson", "GeoJSON", "GeoJsonFileType", "geojson",
        "GeoJSON, one Point feature per fix with the properties time (UTC),\n"
        "local_time, backup (device name), path (yyyy/MM/dd), source,\n"
        "accuracy_m and confidence",
        &geoJsonDocument},
    FormatEntry {Format::Csv, "csv", "CSV", "CsvFileType", "csv",
        "CSV (RFC 4180, CRLF line ends) with the header row\n"
        "time_utc,local_date,local_time,latitude,longitude,backup,\n"
        "source,accuracy_m; local_date is the local day as yyyy-MM-dd",
        &csvDocument},
};

// Compares each row's format with its index while compiling. entry() relies on this: with two rows
// swapped it would give one format the other's writer and extension.
constexpr bool rowsInFormatOrder()
{
    for (size_t i = 0; i < kFormats.size(); ++i) {
        if (kFormats[i].format != Format(i))
            return false;
    }
    return true;
}
static_assert(rowsInFormatOrder(), "a row per format, in the order of Format");

} // namespace

std::span<const FormatEntry> formats()
{
    return kFormats;
}

const FormatEntry &entry(Format format)
{
    // The enum value is the index, unchecked: Format::Gpx is 3 and picks the fourth row. Pass only
    // values that have a row.
    return kFormats[size_t(format)];
}

std::optional<Format> formatNamed(QStringView name)
{
    // Compares exactly, case included: "kml" is found, "KML" is not.
    for (const FormatEntry &e : kFormats) {
        if (name == QLatin1String(e.name))
            return e.format;
    }
    return std::nullopt;
}

Format formatForFileName(QStringView path)
{
    // Folders are cut off first, so that a dot in one is not taken for an extension:
    // "/a.gpx/track" leaves "track" and falls to the default. Without a slash lastIndexOf gives
    // -1, and the whole path is the name.
    const QStringView name = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return kFormats.front().format;
    const QStringView extension = name.mid(dot + 1);
    // No row has the extension "json" (GeoJSON's is "geojson"), so the table alone would send it
    // to the default.
    if (extension.compare(u"json", Qt::CaseInsensitive) == 0)
        return Format::GeoJson;
    // Two rows share "kml", and the earlier one wins: a file name never selects KmlTimes, which
    // has to be asked for by name or enum value.
    for (const FormatEntry &e : kFormats) {
        if (extension.compare(QLatin1String(e.extension), Qt::CaseInsensitive) == 0)
            return e.format;
    }
    return kFormats.front().format;
}

QString fileDialogFilter(Format format)
{
    // The pattern stays out of the translations, so that no wording can change it.
    const FormatEntry &e = entry(format);
    return qtTrId(e.fileTypeId) + QStringLiteral(" (*.") + QLatin1String(e.extension)
        + QLatin1Char(')');
}

QByteArray document(Format format, const std::optional<NodeList> &selection,
    const ConnectionFiles *catalogue, const FixFilter *filter)
{
    return entry(format).write(selection, catalogue, filter);
}

bool exportSelection(Format format, const std::optional<NodeList> &selection,
    const ConnectionFiles *catalogue, const QUrl &url, WriteError *error, const FixFilter *filter)
{
    // Passed on uncalled, so nothing is built yet when the save starts. It captures by reference
    // and must not outlive this call.
    const auto build = [&] { return document(format, selection, catalogue, filter); };
    // These are written as they are built; a format that reworks its document whole (a
    // compressed archive) must not stream. No default: a new format has to say.
    bool streams = false;
    switch (format) {
    case Format::Kml:
    case Format::KmlTimes:
    case Format::Gpx:
    case Format::GeoJson:
    case Format::Csv:
        streams = true;
        break;
    case Format::Kmz:
        break;
    }
    // Never inside a backup of the catalogue's.
    const std::span<const ProtectedFolder> backups
        = catalogue ? catalogue->backupFolders() : std::span<const ProtectedFolder>();
    return streams ? streamDocument(url, build, error, backups)
                   : saveDocument(url, build, error, backups);
}

} // namespace ExportFormats
