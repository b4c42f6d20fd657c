#include "ExportFormats.h"

#include "FixRecords.h"

#include <QCoreApplication>

#include <array>

namespace ExportFormats {

namespace {

QByteArray kmlDocument(const std::optional<NodeList> &selection, const ConnectionFiles *)
{
    return ConnectionFiles::kmlDocument(selection);
}

// fileTypeId: a key of the window's translations.
constexpr std::array kFormats {
    FormatEntry {Format::Kml, "kml", "KML", "KmlFileType", "kml",
        "the KML document the window writes, byte for byte", &kmlDocument},
    FormatEntry {Format::Gpx, "gpx", "GPX", "GpxFileType", "gpx",
        "GPX 1.1, one waypoint per fix: UTC time, and the time of day as name", &gpxDocument},
    FormatEntry {Format::GeoJson, "geojson", "GeoJSON", "GeoJsonFileType", "geojson",
        "GeoJSON, one Point feature per fix with the properties time (UTC),\n"
        "local_time, backup (device name) and path (year/month/day)",
        &geoJsonDocument},
    FormatEntry {Format::Csv, "csv", "CSV", "CsvFileType", "csv",
        "CSV (RFC 4180, CRLF line ends) with the header row\n"
        "time_utc,local_date,local_time,latitude,longitude,backup;\n"
        "local_date is the local day as yyyy-MM-dd",
        &csvDocument},
};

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
    return kFormats[size_t(format)];
}

std::optional<Format> formatNamed(QStringView name)
{
    for (const FormatEntry &e : kFormats) {
        if (name == QLatin1String(e.name))
            return e.format;
    }
    return std::nullopt;
}

QString fileDialogFilter(Format format)
{
    // The pattern stays out of the translations, so that no wording can change it.
    const FormatEntry &e = entry(format);
    return qtTrId(e.fileTypeId) + QStringLiteral(" (*.") + QLatin1String(e.extension)
        + QLatin1Char(')');
}

QByteArray document(
    Format format, const std::optional<NodeList> &selection, const ConnectionFiles *catalogue)
{
    return entry(format).write(selection, catalogue);
}

bool exportSelection(Format format, const std::optional<NodeList> &selection,
    const ConnectionFiles *catalogue, const QUrl &url, WriteError *error)
{
    const auto build = [&] { return document(format, selection, catalogue); };
    // These are written as they are built; a format that reworks its document whole (a
    // compressed archive) must not stream, so the list names those that may.
    const bool streams = format == Format::Kml || format == Format::Gpx || format == Format::GeoJson
        || format == Format::Csv;
    return streams ? streamDocument(url, build, error) : saveDocument(url, build, error);
}

} // namespace ExportFormats
