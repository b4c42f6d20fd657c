#pragma once

#include "ConnectionFiles.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <optional>
#include <span>

// The documents a selection exports as: KML, the window's document (ConnectionFiles), the same
// with a time stamp per placemark, that one as KMZ with its icon, and for other mapping and
// analysis tools GPX 1.1, GeoJSON (RFC 7946) and CSV (RFC 4180). Those three hold one record
// per fix of the selected nodes' subtrees, in tree order, as UTF-8 with the C locale's numbers,
// and nothing that varies between runs or with the locale: the same selection in the same zone
// gives the same bytes.
//
// Per fix: the UTC time as ISO 8601 to the nearest millisecond with "Z"
// (2011-03-05T09:05:03.250Z), the local time of day as the tree shows it ("H:mm:ss"), latitude
// and longitude with six digits after the point, the fix's source ("cell", "wifi", "cdma") and
// its accuracy in metres where known. GeoJSON adds the backup's device name, the tree path as
// the local date's numbers ("2011/03/05") and the confidence; CSV the device name and the local
// date (yyyy-MM-dd); GPX makes a track of each backup with a segment per day. A fix whose
// latitude or longitude is not a finite number names no place and is left out; one whose time
// cannot be represented keeps its place and goes without the time texts.
namespace ExportFormats {

// In the order of the table's rows.
enum class Format { Kml, KmlTimes, Kmz, Gpx, GeoJson, Csv };

// The document of the selection (null counts as empty). Selected backups are loaded first.
// For a group or sample selected without its backup, `catalogue` is searched (by identity,
// among loaded backups) for the backup and the groups above it; without a catalogue, or
// when it does not hold the node, those stay unknown.
// With a filter, only the fixes it keeps (and, where the document has groups, the groups that
// hold one); null keeps every fix.
using Writer = QByteArray (*)(const std::optional<NodeList> &selection,
    const ConnectionFiles *catalogue, const FixFilter *filter);

struct FormatEntry {
    Format format;
    const char *name; // on the command line: "kml"
    const char *title; // in running text: "KML"
    const char *fileTypeId; // key of the file type's name in the save dialog
    const char *extension; // without the dot
    const char *help; // what the document holds, for --help; a line feed where it wraps
    Writer write;
};

// Every format, the first the default.
std::span<const FormatEntry> formats();
const FormatEntry &entry(Format format);
// The format of a command-line name; nullopt for any other name.
std::optional<Format> formatNamed(QStringView name);
// The format a file's name asks for by its extension, in any case: the first row with that
// extension, and GeoJSON for ".json"; the first row (KML) for any other name and for "-".
Format formatForFileName(QStringView path);
// "KML files (*.kml)", the file type's name translated.
QString fileDialogFilter(Format format);

QByteArray document(Format format, const std::optional<NodeList> &selection,
    const ConnectionFiles *catalogue, const FixFilter *filter = nullptr);

// Writes document() atomically to a local file, never inside one of the catalogue's backups;
// on failure false, the destination as it was, and `error` filled.
bool exportSelection(Format format, const std::optional<NodeList> &selection,
    const ConnectionFiles *catalogue, const QUrl &url, WriteError *error,
    const FixFilter *filter = nullptr);

} // namespace ExportFormats
