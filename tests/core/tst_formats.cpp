/*
 * Builds small backups on disk, exports selections of them in every format and checks the
 * documents. Two approaches complement each other: expected documents are compared byte for byte,
 * and GPX, GeoJSON and CSV are also read back by small strict parsers into common records that are
 * compared with the samples in the tree. initTestCase fills one shared backup root before the
 * other tests run; each test then opens its own catalogue on that root, or builds a root of its
 * own, and calls fetchLogs before it looks for backups. Tests whose expected text holds local
 * times pin the time zone before they open the catalogue. Schema checks run through xmllint and
 * are skipped where it or the schema is absent.
 */
#include "BackupBuilder.h"
#include "TimeZoneGuard.h"
#include "Timestamps.h"

#include "ConnectionFiles.h"
#include "LocationSample.h"
#include "ZipReader.h"
#include "core/DateServices.h"
#include "core/DocumentStream.h"
#include "core/TextFormat.h"
#include "export/ExportFormats.h"
#include "export/ZipWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <clocale>
#include <cmath>
#include <limits>

using namespace fixtures;
using ExportFormats::Format;

namespace {

// One fix as read back from a document; fields a format lacks stay null.
struct Record {
    // The time text exactly as the document has it, so that roundTrip can check its form as well
    // as the instant it names.
    QString utc;
    QString localTime;
    // Set by parseCsv alone; the other readers leave it null.
    QString localDate;
    QString latText, lonText; // GPX and CSV keep the text
    // Converted from the texts for GPX and CSV, read as JSON numbers for GeoJSON. Text that is no
    // number converts to 0, so the tests compare the texts too where a format has them.
    double lat = 0, lon = 0;
    QVariant backup; // null when the document says none
    // Set by parseGeoJson alone, as is confidence.
    QVariant path;
    QVariant source, accuracy, confidence; // null when the document says none
};

// Tracks: a <trk> per backup named by its device, <trkseg>s of <trkpt>s; a point's time,
// name and extensions in the schema's order.
bool parseGpx(const QByteArray &doc, QList<Record> &records)
{
    // Each child of an <extensions> element must be in this namespace, whatever prefix the
    // document binds to it.
    const QString lb = QStringLiteral("https://locationbrowser.github.io/xmlns/gpx-fix/1");
    QXmlStreamReader xml(doc);
    // The first call must come before the checks that follow it, since it moves the reader onto
    // the root element whose name and attributes they read.
    if (!xml.readNextStartElement() || xml.name() != u"gpx"
        || xml.namespaceUri() != u"http://www.topografix.com/GPX/1/1"
        || xml.attributes().value(QLatin1String("version")) != u"1.1"
        || xml.attributes().value(QLatin1String("creator")) != u"location-export")
        return false;
    // readNextStartElement returns false at the end tag of the element being read, so each nested
    // loop ends with its own element and leaves the reader ready for the loop around it. It also
    // returns false on malformed input, which is why the result at the end depends on hasError.
    while (xml.readNextStartElement()) {
        if (xml.name() != u"trk")
            return false;
        // Null means that no name has been read for this track yet. A second <name> then fails the
        // test below, falls through to the <trkseg> check and refuses the document.
        QVariant track;
        while (xml.readNextStartElement()) {
            if (xml.name() == u"name" && track.isNull()) {
                // readElementText also consumes the element's end tag, so the loop can go straight
                // on to the next sibling.
                track = xml.readElementText();
                continue;
            }
            if (xml.name() != u"trkseg")
                return false;
            while (xml.readNextStartElement()) {
                if (xml.name() != u"trkpt")
                    return false;
                Record r;
                r.backup = track;
                r.latText = xml.attributes().value(QLatin1String("lat")).toString();
                r.lonText = xml.attributes().value(QLatin1String("lon")).toString();
                r.lat = r.latText.toDouble();
                r.lon = r.lonText.toDouble();
                // The names of the point's children as they come. They are judged after the loop,
                // once the whole sequence is known.
                QStringList order;
                while (xml.readNextStartElement()) {
                    order << xml.name().toString();
                    if (xml.name() == u"time") {
                        r.utc = xml.readElementText();
                    } else if (xml.name() == u"name") {
                        r.localTime = xml.readElementText();
                    } else if (xml.name() == u"extensions") {
                        while (xml.readNextStartElement()) {
                            if (xml.namespaceUri() != lb)
                                return false;
                            if (xml.name() == u"source")
                                r.source = xml.readElementText();
                            else if (xml.name() == u"accuracy_m")
                                r.accuracy = xml.readElementText().toDouble();
                            else
                                return false;
                        }
                    } else {
                        return false;
                    }
                }
                // The sequence must be a leading part of the full one: "time" and "time name"
                // pass, while "name time" and "time extensions" do not. Extensions alone are let
                // through by the second condition. A point without children gives an empty string,
                // which every string starts with, and passes as well.
                const QString seen = order.join(u' ');
                if (!QStringLiteral("time name extensions").startsWith(seen)
                    && seen != u"extensions")
                    return false;
                records << r;
            }
        }
    }
    // Malformed XML ends the loops above quietly. Without this check a document cut off in the
    // middle would pass with the records read so far.
    return !xml.hasError();
}

// Appends a record per feature and returns false at the first thing that breaks the expected
// shape. Records appended before that stay in the list, so callers must look at the result first.
// A collection whose features are missing or empty is accepted and gives no records.
bool parseGeoJson(const QByteArray &doc, QList<Record> &records)
{
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(doc, &error);
    if (error.error != QJsonParseError::NoError
        || json.object().value(u"type").toString() != u"FeatureCollection")
        return false;
    for (const QJsonValue &f : json.object().value(u"features").toArray()) {
        const QJsonObject geometry = f[u"geometry"].toObject();
        // Exactly two numbers are accepted below, so a position with an altitude is refused.
        const QJsonArray coordinates = geometry[u"coordinates"].toArray();
        if (f[u"type"].toString() != u"Feature" || geometry[u"type"].toString() != u"Point"
            || coordinates.size() != 2)
            return false;
        const QJsonObject p = f[u"properties"].toObject();
        Record r;
        // GeoJSON puts longitude before latitude, the reverse of the order in the CSV columns.
        r.lon = coordinates[0].toDouble();
        r.lat = coordinates[1].toDouble();
        r.utc = p[u"time"].toString();
        r.localTime = p[u"local_time"].toString();
        r.backup = p[u"backup"].toVariant();
        r.path = p[u"path"].toVariant();
        r.source = p[u"source"].toVariant();
        r.accuracy = p[u"accuracy_m"].toVariant();
        r.confidence = p[u"confidence"].toVariant();
        // A missing key and an explicit null both turn into a null variant above, so the record
        // cannot tell them apart. The format must write all three keys even when a value is
        // unknown, and this is where that is enforced.
        if (!p.contains(u"source") || !p.contains(u"accuracy_m") || !p.contains(u"confidence"))
            return false;
        records << r;
    }
    return true;
}

// RFC 4180: records end in CRLF, fields may be quoted, a quote inside one is doubled.
bool readCsv(const QByteArray &doc, QList<QStringList> &rows)
{
    // Decoded as a whole before the scan, so that the loop sees characters and never half of a
    // multi-byte UTF-8 sequence.
    const QString text = QString::fromUtf8(doc);
    QStringList row;
    QString field;
    // quoted is true between the opening and the closing quote. wasQuoted stays true until the
    // field ends, so that nothing but a comma or CRLF can follow the closing quote. For "a""b",c
    // the first field becomes a"b: the doubled quote adds one character, the next single quote
    // closes the field, and the comma stores it.
    bool quoted = false, wasQuoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // The pair has to be tested before the single quote. Otherwise the first quote of a
            // doubled one would end the field.
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += c;
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                // Commas and line ends inside quotes are plain content here, which is how a device
                // name with a line feed stays in one field.
                field += c;
            }
        } else if (c == u'"') {
            // A quote may open a field only at its very start: ab"c is refused, and so is a second
            // quoted part after the first has closed.
            if (!field.isEmpty() || wasQuoted)
                return false;
            quoted = wasQuoted = true;
        } else if (c == u',') {
            row << field;
            field.clear();
            wasQuoted = false;
        } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            // The last field of a record has no comma after it, so the line end stores it before
            // the row. Skipping the line feed keeps it from being taken for a bare line end on the
            // next pass.
            row << field;
            rows << row;
            row.clear();
            field.clear();
            wasQuoted = false;
            ++i;
        } else if (c == u'\r' || c == u'\n' || wasQuoted) {
            return false; // a bare line end, or text after a closing quote
        } else {
            field += c;
        }
    }
    return !quoted && row.isEmpty() && field.isEmpty(); // the last record ends in CRLF too
}

bool parseCsv(const QByteArray &doc, QList<Record> &records)
{
    QList<QStringList> rows;
    // The order of these tests matters: takeFirst needs a row to take, and it also removes the
    // header, so that the loop below sees data alone. An empty document reads as valid CSV without
    // rows and is turned away by isEmpty.
    if (!readCsv(doc, rows) || rows.isEmpty()
        || rows.takeFirst().join(u',')
            != u"time_utc,local_date,local_time,latitude,longitude,backup,source,accuracy_m")
        return false;
    for (const QStringList &row : rows) {
        // Checked before the indexes below, which would otherwise run past the end of a short row.
        if (row.size() != 8)
            return false;
        Record r;
        r.utc = row[0];
        r.localDate = row[1];
        r.localTime = row[2];
        r.latText = row[3];
        r.lonText = row[4];
        r.lat = r.latText.toDouble();
        r.lon = r.lonText.toDouble();
        r.backup = row[5];
        // CSV has no null, so an empty field stands for an unknown source or accuracy. Converting
        // it straight to a number would give 0, a claim of perfect accuracy.
        r.source = row[6].isEmpty() ? QVariant() : QVariant(row[6]);
        r.accuracy = row[7].isEmpty() ? QVariant() : QVariant(row[7].toDouble());
        records << r;
    }
    return true;
}

// Dispatches to the reader of a format. The KML formats have none and yield false, so a test that
// asked for one would fail instead of passing with no records. They are listed by name, without a
// default, so that a compiler can warn when a format is added.
bool parse(Format format, const QByteArray &doc, QList<Record> &records)
{
    switch (format) {
    case Format::Gpx:
        return parseGpx(doc, records);
    case Format::GeoJson:
        return parseGeoJson(doc, records);
    case Format::Csv:
        return parseCsv(doc, records);
    case Format::Kml:
    case Format::KmlTimes:
    case Format::Kmz:
        break;
    }
    return false;
}

// Where each sample of a backup sits, for the expected records.
struct Expected {
    // Borrowed from the tree of a catalogue, so it may be read only while that catalogue is alive.
    // roundTrip declares its catalogue before the list for this reason.
    const LocationSample *sample;
    QString backup;
    QString path;
};

// Walks a node depth first, children by index, and appends each sample it meets. A node that is
// itself a sample is appended directly, so a selection can start at any level. The order of the
// output matters: roundTrip compares it position by position with the records of the document.
void collect(
    LogTreeItem *node, const QString &backup, const QStringList &path, QList<Expected> &out)
{
    if (const LocationSample *s = node->asLocationSample()) {
        out << Expected {s, backup, path.join(u'/')};
        return;
    }
    for (quint64 i = 0; i < node->count(); ++i)
        collect(node->objectAtIndex(i), backup, path + QStringList {node->name()}, out);
}

// The small selections of the document tests: a backup folder and the rows beneath it (none:
// the backup; empty: nothing selected), and the zone the document is written in.
struct SmallSelection {
    // Printed by documents() when a document differs, since one data row there covers all the
    // selections.
    const char *name;
    // Pinned before the catalogue is opened. It decides local times and also the day a fix is
    // filed under.
    const char *zone;
    // The part before the first slash is a folder name for backupNamed. Each part after it is a
    // child index, one level deeper: "fall-back/0/0/0" goes from the backup through its first year
    // and first month to its first day, and a fourth index would reach a sample.
    const char *path;
};
// The expected lists in documents_data, and the instants used to derive the timed KML from the
// plain one, follow this order by position. A selection added here needs an entry at the same
// place in each of them. documents() checks that the lengths agree, but it cannot notice a swap.
const SmallSelection kSmallSelections[] = {
    {"two fixes", "UTC", "two-fixes"},
    {"awkward device name", "UTC", "awkward"},
    {"daylight-saving change", "America/New_York", "fall-back/0/0/0"}, // the day alone
    {"pinned zone", "Asia/Kathmandu", "kathmandu/0/0/0/0"}, // a sample alone
    {"accuracy unknown", "UTC", "unknown-accuracy"},
    {"nothing", "UTC", ""},
};

// What xmllint says of a document against a schema of the shared folder ("gpx-schema/gpx.xsd"),
// without its closing verdict; null when the folder or xmllint is missing.
std::optional<QString> schemaErrors(const QByteArray &doc, const QString &schema)
{
    // The macro must expand to a string literal: it is joined with "/" by the preprocessor's
    // string concatenation, not at run time.
    const QString xsd = QStringLiteral(LB_SHARED_DIR "/") + schema;
    const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
    if (!QFileInfo::exists(xsd) || xmllint.isEmpty())
        return std::nullopt;
    // xmllint is given a file, so the document is written to a directory that is removed again
    // when this function returns, on each path out of it.
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("doc.xml")));
    if (!file.open(QIODevice::WriteOnly) || file.write(doc) != doc.size())
        return QStringLiteral("cannot write the document");
    // QFile buffers what is written. Closing flushes it, so that xmllint, which is another
    // process, finds the whole document.
    file.close();
    QProcess lint;
    // --nonet keeps xmllint from fetching anything over the network, and --noout keeps it from
    // printing the document back.
    lint.start(xmllint,
        {QStringLiteral("--nonet"), QStringLiteral("--noout"), QStringLiteral("--schema"), xsd,
            file.fileName()});
    // False after a minute without an end, and also when the process could not be started. Both
    // give a text instead of a null, so the caller fails rather than skips.
    if (!lint.waitForFinished(60000))
        return QStringLiteral("xmllint did not finish");
    QString said = QString::fromUtf8(lint.readAllStandardError());
    // The temporary path differs on every run. Putting "doc" in its place keeps messages stable,
    // and it must happen before the next line, which looks for the verdict with the short name.
    said.replace(file.fileName(), QStringLiteral("doc"));
    said.remove(QStringLiteral("doc validates\n"));
    // A valid document gives an empty string, which the tests compare with. The exit code is added
    // on failure so that a run which fails without a message cannot look like success.
    return lint.exitCode() == 0 ? said : said + QStringLiteral("(exit %1)").arg(lint.exitCode());
}

} // namespace

Q_DECLARE_METATYPE(ExportFormats::Format)

class TestFormats : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void documents_data();
    void documents();
    void roundTrip_data();
    void roundTrip();
    void daylightSavingChange_data();
    void daylightSavingChange();
    void csvFormulaLikeNames_data();
    void csvFormulaLikeNames();
    void offGlobeRowsInEveryFormat();
    void gpxTracksOfSeveralBackups();
    void cLibraryLocaleLeavesDocumentsAlone();
    void gpxAntimeridian_data();
    void gpxAntimeridian();
    void kmlTimesValidates();

private:
    // Looks a backup up by its folder and not by its displayed name, because device names repeat:
    // the folders "dst" and "fall-back" both hold a device called DST. Returns null when no folder
    // matches, so callers check it before use. The pointer belongs to the catalogue passed in.
    ConnectionBase *backupNamed(ConnectionFiles &catalogue, const QString &folder);
    // Filled once by initTestCase and only read afterwards. A test that needs other data builds
    // its own root, because kmlTimesValidates and cLibraryLocaleLeavesDocumentsAlone export
    // everything found here.
    BackupRootBuilder root_;
    // One name that needs each kind of care at once: a comma, quotes and a line feed for CSV,
    // quotes for XML, a backslash and control characters for JSON, and characters of two and four
    // bytes in UTF-8.
    const QString awkwardName_ = QStringLiteral("Phone, \"A\"\nB\t\\ \u00e9 \U0001F600 \x01 end");
};

// Qt Test calls this once, before the first test. Several tests rely on the shape of the backups
// made here, such as the number of days or the year a table's fixes fall in, so changes to rows
// must be checked against them.
void TestFormats::initTestCase()
{
    // Written files are handed on in many chunks, and must equal the whole documents.
    DocumentStream::setChunkBytes(64);
    BackupSpec alpha;
    alpha.binaryPlist = true; // XML cannot hold the control character
    alpha.info[QStringLiteral("Device Name")] = awkwardName_;
    // The added quarter second, like the 0.875 further down, is a sum of powers of two. Its
    // milliseconds are therefore exact in a double and come out as .250 and .875.
    alpha.cellRows = {{37.33, -122.03, timestampAt(2011, 3, 5, 17) + 0.25},
        {-33.5, 151.25, timestampAt(2011, 3, 5, 18)}};
    // The cell fixes lie in 2011 and the Wi-Fi fixes in 2012, so child 0 of this backup is all
    // cell and child 1 all Wi-Fi. gpxTracksOfSeveralBackups depends on that. The second position
    // has nine decimals to show the rounding: 10.123456789 is written as 10.123457.
    alpha.wifiRows = {{51.25, -0.5, timestampAt(2012, 7, 1, 12) + 0.875},
        {10.123456789, 20.987654321, timestampAt(2012, 7, 2, 3)}};
    root_.addBackup(QStringLiteral("alpha"), alpha);

    BackupSpec beta;
    beta.info[QStringLiteral("Device Name")] = QStringLiteral("Second");
    // Two days of one month, one fix each. gpxTracksOfSeveralBackups selects the two days
    // separately.
    beta.cellRows
        = {{1.5, 2.5, timestampAt(2013, 1, 1, 12)}, {3.5, 4.5, timestampAt(2013, 1, 2, 12)}};
    root_.addBackup(QStringLiteral("beta"), beta);

    // Both changes of 2011 in New York, and a fix that names no place.
    BackupSpec dst;
    dst.info[QStringLiteral("Device Name")] = QStringLiteral("DST");
    // In New York these are 1:59:59 and, a second and a half later, 3:00:00 on the March day, then
    // 1:30:00 twice on the November day. The last row has an infinite latitude and must not appear
    // in a document, so five rows give four records.
    dst.cellRows = {{40.5, -74.5, timestampAt(2011, 3, 13, 6, 59, 59)},
        {40.5, -74.5, timestampAt(2011, 3, 13, 7) + 0.5},
        {40.5, -74.5, timestampAt(2011, 11, 6, 5, 30)},
        {40.5, -74.5, timestampAt(2011, 11, 6, 6, 30)},
        {std::numeric_limits<double>::infinity(), -74.5, timestampAt(2011, 11, 6, 7)}};
    root_.addBackup(QStringLiteral("dst"), dst);

    // The small selections of the document tests.
    BackupSpec anna;
    anna.info[QStringLiteral("Device Name")] = QStringLiteral("Anna");
    // The local time in the documents drops the fraction and the hour's leading zero, 9:05:03,
    // while the UTC text keeps .250. The single digits here make both visible.
    anna.cellRows = {{37.33, -122.03, timestampAt(2011, 3, 5, 9, 5, 3, 250)}};
    anna.wifiRows = {{-33.5, 151.25, timestampAt(2011, 3, 5, 10)}};
    root_.addBackup(QStringLiteral("two-fixes"), anna);
    BackupSpec awkward;
    awkward.binaryPlist = true;
    awkward.info[QStringLiteral("Device Name")] = awkwardName_;
    awkward.cellRows = {{51.25, -0.5, timestampAt(2012, 7, 1, 12, 0, 0, 875)}};
    root_.addBackup(QStringLiteral("awkward"), awkward);
    // Clocks go back at 2:00 local time: 1:30 comes twice.
    BackupSpec fallBack;
    fallBack.info[QStringLiteral("Device Name")] = QStringLiteral("DST");
    fallBack.cellRows = {{40.5, -74.5, timestampAt(2011, 11, 6, 5, 30)},
        {40.5, -74.5, timestampAt(2011, 11, 6, 6, 30)}};
    root_.addBackup(QStringLiteral("fall-back"), fallBack);
    // UTC+5:45: the local day is the next one.
    BackupSpec kathmandu;
    kathmandu.info[QStringLiteral("Device Name")] = QStringLiteral("K");
    // 20:00 UTC plus 5:45 is 1:45 on 6 March, so the local date and the UTC date of this fix
    // differ.
    kathmandu.cellRows = {{27.7, 85.3, timestampAt(2011, 3, 5, 20)}};
    root_.addBackup(QStringLiteral("kathmandu"), kathmandu);
    // A Wi-Fi fix whose accuracy (negative) and confidence (NULL) are unknown.
    BackupSpec unknown;
    unknown.info[QStringLiteral("Device Name")] = QStringLiteral("U");
    unknown.wifiRows = {{48.1, 11.5, timestampAt(2012, 5, 1, 8), -1.0, QVariant()}};
    root_.addBackup(QStringLiteral("unknown-accuracy"), unknown);
}

// Spells out the documents for each format. Plain KML is written by hand, and the other two KML
// variants are derived from it by replacing text, so a change to the plain KML carries over to
// them. GPX, GeoJSON and CSV are spelled out separately, from shared headers and fragments.
void TestFormats::documents_data()
{
    QTest::addColumn<Format>("format");
    // One document per small selection, in their order. {date} stands for the short date of
    // the backup folder, {M3} for the locale's name of month 3.
    QTest::addColumn<QByteArrayList>("expected");

    // Kept as a value of its own because the variant with times is made by removing exactly this
    // text from the plain document.
    const QByteArray kmlStyle
        = "<Style id=\"white_arrow\">\n"
          "<IconStyle><scale>0.5</scale><Icon>\n"
          "<href>https://maps.google.com/mapfiles/kml/shapes/arrow.png</href>\n"
          "<hotSpot x=\"32\" y = \"1\" xunits=\"pixels\" "
          "yunits=\"pixels\"/></Icon></IconStyle></Style>\n";
    const QByteArray kmlHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n"
                                 "<Document>\n"
        + kmlStyle;
    // No line feed follows the closing tag, unlike in the GPX and GeoJSON documents.
    const QByteArray kmlFooter = "</Document>\n</kml>";
    const QByteArray gpxHeader
        = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<gpx version=\"1.1\" creator=\"location-export\" "
          "xmlns=\"http://www.topografix.com/GPX/1/1\" "
          "xmlns:lb=\"https://locationbrowser.github.io/xmlns/gpx-fix/1\">\n";
    // The fixtures' cell and Wi-Fi fixes: their table, 1000 m, confidence 50.
    const QByteArray cellExtensions = "<extensions><lb:source>cell</lb:source>"
                                      "<lb:accuracy_m>1000</lb:accuracy_m></extensions>";
    const QByteArray wifiExtensions = "<extensions><lb:source>wifi</lb:source>"
                                      "<lb:accuracy_m>1000</lb:accuracy_m></extensions>";
    const QByteArray cellProperties = ",\"source\":\"cell\",\"accuracy_m\":1000,\"confidence\":50";
    const QByteArray wifiProperties = ",\"source\":\"wifi\",\"accuracy_m\":1000,\"confidence\":50";
    const QByteArray jsonHeader = "{\"type\":\"FeatureCollection\",\"features\":[\n";
    const QByteArray csvHeader
        = "time_utc,local_date,local_time,latitude,longitude,backup,source,accuracy_m\r\n";
    const QByteArray feature
        = "{\"type\":\"Feature\",\"geometry\":{\"type\":\"Point\",\"coordinates\":";

    // The folders begin at the selected node. A whole backup is wrapped in four of them (backup,
    // year, month, day), a single day in one, and a single sample in none. Coordinates are
    // longitude, latitude and a constant 0.
    const QByteArrayList kml {
        // two fixes
        kmlHeader
            + "<Folder><name>Anna {date}, 2</name>\n<Folder><name>2011</name>\n"
              "<Folder><name>{M3}</name>\n<Folder><name>5</name>\n"
              "<Placemark><name>9:05:03</name><styleUrl>#white_arrow</styleUrl>\n"
              "<Point><coordinates>-122.030000,37.330000,0</coordinates></Point></Placemark>\n"
              "<Placemark><name>10:00:00</name><styleUrl>#white_arrow</styleUrl>\n"
              "<Point><coordinates>151.250000,-33.500000,0</coordinates></Point></Placemark>\n"
              "</Folder>\n</Folder>\n</Folder>\n</Folder>\n"
            + kmlFooter,
        // awkward device name
        kmlHeader
            + "<Folder><name>Phone, &quot;A&quot;\nB\t\\ \xc3\xa9 \xf0\x9f\x98\x80 \xef\xbf\xbd "
              "end {date}, 1</name>\n<Folder><name>2012</name>\n"
              "<Folder><name>{M7}</name>\n<Folder><name>1</name>\n"
              "<Placemark><name>12:00:00</name><styleUrl>#white_arrow</styleUrl>\n"
              "<Point><coordinates>-0.500000,51.250000,0</coordinates></Point></Placemark>\n"
              "</Folder>\n</Folder>\n</Folder>\n</Folder>\n"
            + kmlFooter,
        // daylight-saving change
        kmlHeader
            + "<Folder><name>6</name>\n"
              "<Placemark><name>1:30:00</name><styleUrl>#white_arrow</styleUrl>\n"
              "<Point><coordinates>-74.500000,40.500000,0</coordinates></Point></Placemark>\n"
              "<Placemark><name>1:30:00</name><styleUrl>#white_arrow</styleUrl>\n"
              "<Point><coordinates>-74.500000,40.500000,0</coordinates></Point></Placemark>\n"
              "</Folder>\n"
            + kmlFooter,
        // pinned zone
        kmlHeader
            + "<Placemark><name>1:45:00</name><styleUrl>#white_arrow</styleUrl>\n"
              "<Point><coordinates>85.300000,27.700000,0</coordinates></Point></Placemark>\n"
            + kmlFooter,
        // accuracy unknown
        kmlHeader
            + "<Folder><name>U {date}, 1</name>\n<Folder><name>2012</name>\n"
              "<Folder><name>{M5}</name>\n<Folder><name>1</name>\n"
              "<Placemark><name>8:00:00</name><styleUrl>#white_arrow</styleUrl>\n"
              "<Point><coordinates>11.500000,48.100000,0</coordinates></Point></Placemark>\n"
              "</Folder>\n</Folder>\n</Folder>\n</Folder>\n"
            + kmlFooter,
        // nothing
        kmlHeader + kmlFooter,
    };
    QTest::newRow("kml") << Format::Kml << kml;
    // Each placemark's instant between its name and its style.
    auto withTimes = [](QByteArray doc, const QByteArrayList &whens) {
        // The position from which the next placemark is searched. It only moves forward, so each
        // instant goes to the next placemark in document order.
        qsizetype at = 0;
        for (const QByteArray &when : whens) {
            // The 7 is the length of "</name>", which puts the stamp between the name and the
            // style. Folder names are not matched, because a line feed follows their end tag
            // instead of <styleUrl>. There must be no more instants than placemarks: a failed
            // search gives -1 and so a position of 6.
            at = doc.indexOf("</name><styleUrl>", at) + 7;
            const QByteArray stamp = "<TimeStamp><when>" + when + "</when></TimeStamp>";
            doc.insert(at, stamp);
            // Steps over the inserted stamp. Without it the search would still move on correctly,
            // but it would read the new text again.
            at += stamp.size();
        }
        return doc;
    };
    // In UTC, one for each placemark of the document at the same position in the list above. The
    // two fixes of the daylight-saving change share a local time and are told apart by these
    // alone.
    const QByteArrayList whens[] = {
        {"2011-03-05T09:05:03.250Z", "2011-03-05T10:00:00.000Z"}, // two fixes
        {"2012-07-01T12:00:00.875Z"}, // awkward device name
        {"2011-11-06T05:30:00.000Z", "2011-11-06T06:30:00.000Z"}, // daylight-saving change
        {"2011-03-05T20:00:00.000Z"}, // pinned zone
        {"2012-05-01T08:00:00.000Z"}, // accuracy unknown
        {}, // nothing
    };
    QByteArrayList kmlTimes, kmz;
    for (qsizetype i = 0; i < kml.size(); ++i) {
        // Both variants start from this text. Each takes a copy first, since replace changes the
        // array it is called on.
        const QByteArray timed = withTimes(kml[i], whens[i]);
        // KML with times has no style: nothing outside the document.
        kmlTimes << QByteArray(timed)
                        .replace(kmlStyle, "")
                        .replace("<styleUrl>#white_arrow</styleUrl>", "");
        // The archive's doc.kml keeps the style: the icon is the archive's own.
        kmz << QByteArray(timed).replace(
            "https://maps.google.com/mapfiles/kml/shapes/arrow.png", "files/arrow.png");
    }
    // A replace that finds nothing changes nothing and reports nothing. These checks on the first
    // document make sure that the texts removed and inserted above really matched.
    QVERIFY(kmlTimes[0].startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                   "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n"
                                   "<Document>\n<Folder><name>Anna "));
    QVERIFY(kmlTimes[0].contains("<name>9:05:03</name><TimeStamp><when>2011-03-05T09:05:03.250Z"
                                 "</when></TimeStamp>\n<Point><coordinates>"));
    QVERIFY(kmz[0].contains("<href>files/arrow.png</href>"));
    QVERIFY(kmz[0].contains("</when></TimeStamp><styleUrl>#white_arrow</styleUrl>\n<Point>"));
    QTest::newRow("kml-times") << Format::KmlTimes << kmlTimes;
    QTest::newRow("kmz") << Format::Kmz << kmz;
    // The track is named by the device alone, without the date and count that KML adds to it.
    // Confidence has no place in this format, and an unknown accuracy leaves its element out
    // altogether.
    const QByteArrayList gpx {
        // two fixes
        gpxHeader
            + "<trk><name>Anna</name>\n<trkseg>\n"
              "<trkpt lat=\"37.330000\" lon=\"-122.030000\"><time>2011-03-05T09:05:03.250Z</time>"
              "<name>9:05:03</name>"
            + cellExtensions
            + "</trkpt>\n"
              "<trkpt lat=\"-33.500000\" lon=\"151.250000\"><time>2011-03-05T10:00:00.000Z</time>"
              "<name>10:00:00</name>"
            + wifiExtensions + "</trkpt>\n</trkseg>\n</trk>\n</gpx>\n",
        // awkward device name
        gpxHeader
            + "<trk><name>Phone, &quot;A&quot;\nB\t\\ \xc3\xa9 \xf0\x9f\x98\x80 \xef\xbf\xbd "
              "end</name>\n<trkseg>\n"
              "<trkpt lat=\"51.250000\" lon=\"-0.500000\"><time>2012-07-01T12:00:00.875Z</time>"
              "<name>12:00:00</name>"
            + cellExtensions + "</trkpt>\n</trkseg>\n</trk>\n</gpx>\n",
        // daylight-saving change
        gpxHeader
            + "<trk><name>DST</name>\n<trkseg>\n"
              "<trkpt lat=\"40.500000\" lon=\"-74.500000\"><time>2011-11-06T05:30:00.000Z</time>"
              "<name>1:30:00</name>"
            + cellExtensions
            + "</trkpt>\n"
              "<trkpt lat=\"40.500000\" lon=\"-74.500000\"><time>2011-11-06T06:30:00.000Z</time>"
              "<name>1:30:00</name>"
            + cellExtensions + "</trkpt>\n</trkseg>\n</trk>\n</gpx>\n",
        // pinned zone
        gpxHeader
            + "<trk><name>K</name>\n<trkseg>\n"
              "<trkpt lat=\"27.700000\" lon=\"85.300000\"><time>2011-03-05T20:00:00.000Z</time>"
              "<name>1:45:00</name>"
            + cellExtensions + "</trkpt>\n</trkseg>\n</trk>\n</gpx>\n",
        // accuracy unknown: the source alone
        gpxHeader
            + "<trk><name>U</name>\n<trkseg>\n"
              "<trkpt lat=\"48.100000\" lon=\"11.500000\"><time>2012-05-01T08:00:00.000Z</time>"
              "<name>8:00:00</name><extensions><lb:source>wifi</lb:source></extensions>"
              "</trkpt>\n</trkseg>\n</trk>\n</gpx>\n",
        // nothing
        gpxHeader + "</gpx>\n",
    };
    QTest::newRow("gpx") << Format::Gpx << gpx;
    // The path holds the local day as padded numbers, so it needs no month name from the locale.
    // The control character is kept here as an escape, where the XML documents and CSV have
    // U+FFFD.
    const QByteArrayList geojson {
        // two fixes
        jsonHeader + feature
            + "[-122.030000,37.330000]},\"properties\":{\"time\":\"2011-03-05T09:05:03.250Z\","
              "\"local_time\":\"9:05:03\",\"backup\":\"Anna\",\"path\":\"2011/03/05\""
            + cellProperties + "}},\n" + feature
            + "[151.250000,-33.500000]},\"properties\":{\"time\":\"2011-03-05T10:00:00.000Z\","
              "\"local_time\":\"10:00:00\",\"backup\":\"Anna\",\"path\":\"2011/03/05\""
            + wifiProperties + "}}\n]}\n",
        // awkward device name
        jsonHeader + feature
            + "[-0.500000,51.250000]},\"properties\":{\"time\":\"2012-07-01T12:00:00.875Z\","
              "\"local_time\":\"12:00:00\",\"backup\":\"Phone, \\\"A\\\"\\nB\\t\\\\ \xc3\xa9 "
              "\xf0\x9f\x98\x80 \\u0001 end\",\"path\":\"2012/07/01\""
            + cellProperties + "}}\n]}\n",
        // daylight-saving change
        jsonHeader + feature
            + "[-74.500000,40.500000]},\"properties\":{\"time\":\"2011-11-06T05:30:00.000Z\","
              "\"local_time\":\"1:30:00\",\"backup\":\"DST\",\"path\":\"2011/11/06\""
            + cellProperties + "}},\n" + feature
            + "[-74.500000,40.500000]},\"properties\":{\"time\":\"2011-11-06T06:30:00.000Z\","
              "\"local_time\":\"1:30:00\",\"backup\":\"DST\",\"path\":\"2011/11/06\""
            + cellProperties + "}}\n]}\n",
        // pinned zone: the local day is the next one
        jsonHeader + feature
            + "[85.300000,27.700000]},\"properties\":{\"time\":\"2011-03-05T20:00:00.000Z\","
              "\"local_time\":\"1:45:00\",\"backup\":\"K\",\"path\":\"2011/03/06\""
            + cellProperties + "}}\n]}\n",
        // accuracy unknown
        jsonHeader + feature
            + "[11.500000,48.100000]},\"properties\":{\"time\":\"2012-05-01T08:00:00.000Z\","
              "\"local_time\":\"8:00:00\",\"backup\":\"U\",\"path\":\"2012/05/01\","
              "\"source\":\"wifi\",\"accuracy_m\":null,\"confidence\":null}}\n]}\n",
        // nothing
        jsonHeader + "]}\n",
    };
    QTest::newRow("geojson") << Format::GeoJson << geojson;
    // An unknown accuracy leaves the last field empty, so the comma before it stays and the row
    // keeps its eight columns. The awkward name is quoted as a whole, with its own quotes doubled
    // and its line feed left as it is.
    const QByteArrayList csv {
        // two fixes
        csvHeader
            + "2011-03-05T09:05:03.250Z,2011-03-05,9:05:03,37.330000,-122.030000,Anna,cell,1000\r\n"
              "2011-03-05T10:00:00.000Z,2011-03-05,10:00:00,-33.500000,151.250000,Anna,wifi,"
              "1000\r\n",
        // awkward device name
        csvHeader
            + "2012-07-01T12:00:00.875Z,2012-07-01,12:00:00,51.250000,-0.500000,\"Phone, "
              "\"\"A\"\"\nB\t\\ \xc3\xa9 \xf0\x9f\x98\x80 \xef\xbf\xbd end\",cell,1000\r\n",
        // daylight-saving change
        csvHeader
            + "2011-11-06T05:30:00.000Z,2011-11-06,1:30:00,40.500000,-74.500000,DST,cell,1000\r\n"
              "2011-11-06T06:30:00.000Z,2011-11-06,1:30:00,40.500000,-74.500000,DST,cell,1000\r\n",
        // pinned zone
        csvHeader
            + "2011-03-05T20:00:00.000Z,2011-03-06,1:45:00,27.700000,85.300000,K,cell,1000\r\n",
        // accuracy unknown
        csvHeader + "2012-05-01T08:00:00.000Z,2012-05-01,8:00:00,48.100000,11.500000,U,wifi,\r\n",
        // nothing
        csvHeader,
    };
    QTest::newRow("csv") << Format::Csv << csv;
}

// The whole document of each small selection, byte for byte.
void TestFormats::documents()
{
    QFETCH(Format, format);
    QFETCH(QByteArrayList, expected);
    // The loop below indexes expected by selection, so the lengths must agree before it starts.
    QCOMPARE(expected.size(), qsizetype(std::size(kSmallSelections)));
    for (size_t i = 0; i < std::size(kSmallSelections); ++i) {
        const SmallSelection &small = kSmallSelections[i];
        // Set before the catalogue is opened, and again for each selection, because the tree files
        // fixes under local days: the Kathmandu fix is under the 6th there and would be under the
        // 5th in UTC.
        TimeZoneGuard tz(small.zone);
        ConnectionFiles catalogue(root_.root());
        catalogue.fetchLogs();

        QByteArray want = expected[qsizetype(i)];
        // Stays without a value for the last selection, which means that nothing was selected.
        // This is not the same argument as an empty list, which roundTrip passes.
        std::optional<NodeList> nodes;
        const QString path = QString::fromLatin1(small.path);
        if (!path.isEmpty()) {
            const QStringList parts = path.split(QLatin1Char('/'));
            ConnectionBase *backup = backupNamed(catalogue, parts[0]);
            QVERIFY(backup);
            // Walks down from the backup, one index for each remaining part of the path. A path of
            // one part leaves the backup itself selected.
            LogTreeItem *node = backup;
            for (qsizetype level = 1; level < parts.size(); ++level)
                node = node->objectAtIndex(parts[level].toULongLong());
            nodes = NodeList {node};
            // The short date depends on when the backup was made and on the locale, so it cannot
            // be written into the table. Formats without the placeholder are left unchanged.
            want.replace("{date}", DateServices::shortDateText(backup->creationDate()).toUtf8());
        }
        const QStringList months = DateServices::shortMonthSymbols();
        // The list of names counts from 0, so {M3} takes months[2].
        for (int m : {3, 5, 7, 11})
            want.replace("{M" + QByteArray::number(m) + '}', months[m - 1].toUtf8());

        const QByteArray doc = ExportFormats::document(format, nodes, &catalogue);
        // What is compared with the expected text: the document itself, or for KMZ the entry taken
        // out of the archive below.
        QByteArray text = doc;
        if (format == Format::Kmz) {
            // doc.kml, then the project's arrow; the same archive every time.
            QCOMPARE(ExportFormats::document(format, nodes, &catalogue), doc);
            const std::optional<QList<ZipEntry>> entries = readZip(doc);
            QVERIFY(entries);
            QCOMPARE(entries->size(), 2);
            QCOMPARE(entries->at(0).name, QByteArray("doc.kml"));
            QCOMPARE(entries->at(1).name, QByteArray("files/arrow.png"));
            QFile arrow(QStringLiteral(":/kmz/arrow.png"));
            QVERIFY(arrow.open(QIODevice::ReadOnly));
            QCOMPARE(entries->at(1).data, arrow.readAll());
            text = entries->at(0).data;
        }
        // Said before the comparison, because a failing QCOMPARE leaves the function at once.
        if (text != want)
            qInfo("selection: %s", small.name);
        QCOMPARE(text, want);
        if (format == Format::Kmz) {
            // Streamed into its entry in small chunks: the archive of the whole document.
            QFile arrow(QStringLiteral(":/kmz/arrow.png"));
            QVERIFY(arrow.open(QIODevice::ReadOnly));
            ZipWriter whole(1);
            QVERIFY(whole.add("doc.kml", want));
            QVERIFY(whole.add("files/arrow.png", arrow.readAll()));
            // value_or turns a failed finish into an empty array, so that the comparison fails
            // instead of reading an optional without a value.
            QCOMPARE(doc, whole.finish().value_or(QByteArray()));
        }
        // For KMZ the expected text was that of doc.kml, while the file must hold the whole
        // archive. doc has passed the checks above by now and can serve as the expected value for
        // each format.
        want = doc; // what the file holds
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("out"));
        WriteError error;
        // Compares the second way out of the exporter with the first: the same selection goes to a
        // file, in the small chunks set by initTestCase, and must give the bytes that document()
        // returned in one piece.
        QVERIFY(ExportFormats::exportSelection(
            format, nodes, &catalogue, QUrl::fromLocalFile(file), &error));
        QFile written(file);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), want);
    }
}

ConnectionBase *TestFormats::backupNamed(ConnectionFiles &catalogue, const QString &folder)
{
    for (quint64 i = 0; i < catalogue.count(); ++i) {
        // The last component of the path is the folder name that was given to addBackup.
        if (QFileInfo(catalogue.objectAtIndex(i)->childPath()).fileName() == folder)
            return catalogue.objectAtIndex(i);
    }
    return nullptr;
}

// Three formats by three selections give nine rows, named like "gpx, nodes alone". The KML formats
// are absent, as parse has no reader for them.
void TestFormats::roundTrip_data()
{
    QTest::addColumn<Format>("format");
    QTest::addColumn<QString>("selection");
    const std::pair<const char *, Format> formats[]
        = {{"gpx", Format::Gpx}, {"geojson", Format::GeoJson}, {"csv", Format::Csv}};
    for (const auto &[name, format] : formats) {
        for (const char *selection : {"backup", "nodes alone", "empty"})
            QTest::addRow("%s, %s", name, selection) << format << QString::fromLatin1(selection);
    }
}

// The document parses back to the selection's fixes, in order, with their times, places and
// context; names with commas, quotes, line feeds and control characters survive.
void TestFormats::roundTrip()
{
    QFETCH(Format, format);
    QFETCH(QString, selection);

    // No zone is pinned here. The expected local times and dates are worked out in the same
    // process, so they agree with the document in whichever zone the test runs.
    ConnectionFiles catalogue(root_.root());
    catalogue.fetchLogs();
    ConnectionBase *alpha = backupNamed(catalogue, QStringLiteral("alpha"));
    ConnectionBase *beta = backupNamed(catalogue, QStringLiteral("beta"));
    QVERIFY(alpha && beta);

    // Left empty by the "empty" selection, which must still give a document that parses, with no
    // records in it.
    NodeList nodes;
    QList<Expected> expected;
    QByteArray doc;
    if (selection == u"backup") {
        nodes << alpha; // not loaded yet: the export loads it
        // Written before the loop below asks for the children, so that it is the export which
        // meets a backup nobody has opened yet.
        doc = ExportFormats::document(format, nodes, &catalogue);
        for (quint64 i = 0; i < alpha->count(); ++i)
            collect(alpha->objectAtIndex(i), awkwardName_, {}, expected);
    } else if (selection == u"nodes alone") {
        // A day of one backup, then a sample and a year of another.
        LogTreeItem *betaMonth = beta->objectAtIndex(0)->objectAtIndex(0);
        LogTreeItem *betaDay = betaMonth->objectAtIndex(betaMonth->count() - 1);
        LogTreeItem *alpha2012 = alpha->objectAtIndex(1);
        LogTreeItem *alphaMonth = alpha2012->objectAtIndex(0);
        LogTreeItem *alphaDay = alphaMonth->objectAtIndex(alphaMonth->count() - 1);
        LogTreeItem *sample = alphaDay->objectAtIndex(alphaDay->count() - 1);
        // Not in order of time: a day of 2013, then a fix of 2012, then the year 2011. A document
        // sorted by date would fail. The two nodes of alpha stand side by side, so that GPX, which
        // gathers a backup's nodes into one track, still keeps the order of this list.
        nodes << betaDay << sample << alpha->objectAtIndex(0);
        const QStringList betaPath {beta->objectAtIndex(0)->name(), betaMonth->name()};
        collect(betaDay, QStringLiteral("Second"), betaPath, expected);
        collect(sample, awkwardName_, {alpha2012->name(), alphaMonth->name(), alphaDay->name()},
            expected);
        collect(alpha->objectAtIndex(0), awkwardName_, {}, expected);
    }
    // Guards the test itself. If the tree gave no samples, the comparisons below would have
    // nothing to compare and would pass.
    QCOMPARE(expected.isEmpty(), selection == u"empty");

    // The "backup" selection wrote its document above. The other two do it here, from the nodes
    // gathered in the meantime.
    if (doc.isEmpty())
        doc = ExportFormats::document(format, nodes, &catalogue);
    QCOMPARE(ExportFormats::document(format, nodes, &catalogue), doc); // nothing varies
    QList<Record> records;
    // The whole document is printed when it does not parse.
    QVERIFY2(parse(format, doc, records), doc.constData());
    // Must hold before the loop, which uses the index of a record to find its expected sample.
    QCOMPARE(records.size(), expected.size());

    // Always three digits of milliseconds and a Z. The parse below would also accept other forms,
    // so it could not prove this one.
    static const QRegularExpression iso(
        QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)"));
    for (qsizetype i = 0; i < records.size(); ++i) {
        const Record &r = records[i];
        const LocationSample &s = *expected[i].sample;
        const QDateTime when = DateServices::dateFromTimestamp(s.time().toDouble());
        QVERIFY2(iso.match(r.utc).hasMatch(), qPrintable(r.utc));
        // Both sides are compared as instants, so it does not matter in which zone either of them
        // is expressed.
        QCOMPARE(QDateTime::fromString(r.utc, Qt::ISODateWithMs), when);
        QCOMPARE(r.localTime, s.timeAsString());
        // Six decimals are off by at most half a millionth: 10.123456789 comes back as 10.123457,
        // a difference of about 0.0000002.
        QVERIFY(std::abs(r.lat - s.lat().toDouble()) < 1e-6);
        QVERIFY(std::abs(r.lon - s.lon().toDouble()) < 1e-6);
        // Parsed JSON keeps numbers and not their text, so the exact digits can be checked for GPX
        // and CSV alone. documents() covers them for GeoJSON.
        if (format != Format::GeoJson) {
            QCOMPARE(r.latText, TextFormat::fixed6(s.lat().toDouble()));
            QCOMPARE(r.lonText, TextFormat::fixed6(s.lon().toDouble()));
        }
        // Every record format names the backup and the fix's table and accuracy.
        // XML cannot hold U+0001: GPX and CSV have U+FFFD in its place, as KML does.
        QCOMPARE(r.backup.toString(),
            format == Format::Gpx || format == Format::Csv
                ? QString(expected[i].backup).replace(QChar(1), QChar(0xFFFD))
                : expected[i].backup);
        QCOMPARE(r.source.toString(), QLatin1String(fixSourceKey(s.source()).data()));
        QCOMPARE(r.accuracy.toDouble(), double(s.horizontalAccuracy()));
        if (format == Format::GeoJson) {
            // The local day's numbers, whatever the locale calls the month.
            QCOMPARE(r.path.toString(),
                when.toLocalTime().date().toString(QStringLiteral("yyyy/MM/dd")));
            QCOMPARE(r.confidence.toInt(), s.confidence());
        }
        if (format == Format::Csv)
            QCOMPARE(r.localDate, when.toLocalTime().date().toString(Qt::ISODate));
    }
}

void TestFormats::daylightSavingChange_data()
{
    QTest::addColumn<Format>("format");
    QTest::newRow("gpx") << Format::Gpx;
    QTest::newRow("geojson") << Format::GeoJson;
    QTest::newRow("csv") << Format::Csv;
}

// UTC stays continuous across both changes while local times jump and repeat; the fix
// without a finite latitude is left out.
void TestFormats::daylightSavingChange()
{
    QFETCH(Format, format);
    // Without this the local times would be those of the machine's own zone, which may have no
    // change on these days.
    TimeZoneGuard tz("America/New_York");
    ConnectionFiles catalogue(root_.root());
    catalogue.fetchLogs();
    ConnectionBase *dst = backupNamed(catalogue, QStringLiteral("dst"));
    QVERIFY(dst);

    QList<Record> records;
    QVERIFY(parse(format, ExportFormats::document(format, NodeList {dst}, &catalogue), records));
    // The first two lie 1.5 seconds apart in UTC, although the local clock jumps by an hour
    // between them. The last two lie an hour apart with the same local time.
    const QStringList utc {QStringLiteral("2011-03-13T06:59:59.000Z"),
        QStringLiteral("2011-03-13T07:00:00.500Z"), QStringLiteral("2011-11-06T05:30:00.000Z"),
        QStringLiteral("2011-11-06T06:30:00.000Z")};
    const QStringList local {QStringLiteral("1:59:59"), QStringLiteral("3:00:00"),
        QStringLiteral("1:30:00"), QStringLiteral("1:30:00")};
    // Four, although the backup has five rows. The count also makes the indexes below valid.
    QCOMPARE(records.size(), 4);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(records[i].utc, utc[i]);
        QCOMPARE(records[i].localTime, local[i]);
        if (format == Format::Csv)
            QCOMPARE(records[i].localDate,
                i < 2 ? QStringLiteral("2011-03-13") : QStringLiteral("2011-11-06"));
        if (format == Format::GeoJson) {
            QCOMPARE(records[i].path.toString(),
                i < 2 ? QStringLiteral("2011/03/13") : QStringLiteral("2011/11/06"));
        }
    }
}

void TestFormats::csvFormulaLikeNames_data()
{
    // The device name goes in as it is, and the second column holds the raw bytes of the CSV
    // field, including its quotes.
    QTest::addColumn<QString>("deviceName");
    QTest::addColumn<QByteArray>("field");
    // Three things happen to this name: an apostrophe is put in front of the equals sign, the
    // field is quoted, and the quotes inside it are doubled.
    QTest::newRow("=") << QStringLiteral("=HYPERLINK(\"http://x\")")
                       << QByteArray("\"'=HYPERLINK(\"\"http://x\"\")\"");
    QTest::newRow("+") << QStringLiteral("+1") << QByteArray("\"'+1\"");
    QTest::newRow("-") << QStringLiteral("-2+3") << QByteArray("\"'-2+3\"");
    QTest::newRow("@") << QStringLiteral("@SUM(A1)") << QByteArray("\"'@SUM(A1)\"");
    QTest::newRow("tab") << QStringLiteral("\tx") << QByteArray("\"'\tx\"");
    QTest::newRow("carriage return") << QStringLiteral("\rx") << QByteArray("\"'\rx\"");
    // No apostrophe and no quotes are expected, since the sign matters in the first place of a
    // cell alone.
    QTest::newRow("= inside, not first") << QStringLiteral("a=b") << QByteArray("a=b");
    QTest::newRow("plain") << QStringLiteral("Phone") << QByteArray("Phone");
    // The characters the XML documents replace: a terminal or a spreadsheet would act on them.
    QTest::newRow("escape sequence and U+0001")
        << QStringLiteral("A\x1b[31mred\x01") << QByteArray("A\xef\xbf\xbd[31mred\xef\xbf\xbd");
    // The control character becomes U+FFFD, which then stands first, so the equals sign after it
    // needs no apostrophe.
    QTest::newRow("a control first is no formula")
        << QStringLiteral("\x07=1") << QByteArray("\xef\xbf\xbd=1");
    QTest::newRow("U+FFFE and U+FFFF") << QStringLiteral("a\uFFFEb\uFFFF")
                                       << QByteArray("a\xef\xbf\xbd"
                                                     "b\xef\xbf\xbd");
    QTest::newRow("DEL and C1 controls stay, as in XML") << QStringLiteral("a\x7f\u0085b")
                                                         << QByteArray("a\x7f\xc2\x85"
                                                                       "b");
}

// Spreadsheets run a cell that starts with these as a formula; numbers keep their sign. The
// characters XML forbids become U+FFFD, as in the XML documents.
void TestFormats::csvFormulaLikeNames()
{
    QFETCH(QString, deviceName);
    QFETCH(QByteArray, field);
    BackupRootBuilder root;
    BackupSpec contents;
    contents.binaryPlist = true; // XML would turn the carriage return into a line feed
    contents.info[QStringLiteral("Device Name")] = deviceName;
    // Both coordinates are negative, to show that a number starting with a minus gets no
    // apostrophe.
    contents.cellRows = {{-33.5, -151.25, timestampAt(2011, 3, 5, 17)}};
    root.addBackup(QStringLiteral("b"), contents);
    ConnectionFiles catalogue(root.root());
    catalogue.fetchLogs();
    QCOMPARE(catalogue.count(), 1u);
    const QByteArray doc
        = ExportFormats::document(Format::Csv, NodeList {catalogue.objectAtIndex(0)}, &catalogue);
    // Works because no name in the table contains a line feed. The carriage return of each line
    // end stays at the end of its piece, and the expected text below includes it.
    const QList<QByteArray> lines = doc.split('\n');
    QCOMPARE(lines.size(), 3); // the header, the fix, nothing after the last line end
    QVERIFY2(lines[1].endsWith(",-33.500000,-151.250000," + field + ",cell,1000\r"),
        lines[1].constData());
}

// A position off the globe is no position: every format leaves the row out, as it leaves out a
// row without a position, and says the same as for a database without that row.
void TestFormats::offGlobeRowsInEveryFormat()
{
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    // Both backups contain this row, and it must be the one thing left of the first.
    const LocationRow good {10.5, 20.5, timestampAt(2011, 3, 5, 17)};
    BackupRootBuilder root;
    BackupSpec hostile;
    // Each row breaks one limit: latitude above 90, longitude above 180, latitude below -90,
    // longitude below -180, then a huge latitude and one that is not a number. The good row comes
    // last, so it must survive after all of them.
    hostile.cellRows = {{91.0, 0.5, timestampAt(2011, 3, 5, 18)},
        {0.5, 181.0, timestampAt(2011, 3, 5, 19)}, {-90.5, 0.5, timestampAt(2011, 3, 5, 20)},
        {0.5, -180.5, timestampAt(2011, 3, 5, 21)}, {1e308, 2.0, timestampAt(2011, 3, 5, 22)},
        {kNaN, 2.0, timestampAt(2011, 3, 5, 23)}, good};
    // The same rule in the other table, with the largest 64-bit integer as the latitude.
    hostile.wifiRows = {{std::numeric_limits<qint64>::max(), 1, timestampAt(2011, 3, 5, 16)}};
    root.addBackup(QStringLiteral("hostile"), hostile);
    BackupSpec clean;
    clean.cellRows = {good};
    root.addBackup(QStringLiteral("clean"), clean);
    ConnectionFiles catalogue(root.root());
    catalogue.fetchLogs();
    ConnectionBase *a = backupNamed(catalogue, QStringLiteral("hostile"));
    ConnectionBase *b = backupNamed(catalogue, QStringLiteral("clean"));
    QVERIFY(a && b);
    for (const ExportFormats::FormatEntry &format : ExportFormats::formats()) {
        const QByteArray fromHostile
            = ExportFormats::document(format.format, NodeList {a}, &catalogue);
        const QByteArray fromClean
            = ExportFormats::document(format.format, NodeList {b}, &catalogue);
        // Whole documents are compared. KML contains the backup's name with its count of fixes, so
        // a rejected row that was still counted would show up here too.
        QVERIFY2(fromHostile == fromClean, format.name);
        QVERIFY2(!fromHostile.contains("e+"), format.name); // no 309-digit or exponent numbers
    }
    QCOMPARE(a->name(), b->name());
    // The count in the name is of the fixes kept, so the seven rejected rows leave it at 1.
    QVERIFY(a->name().endsWith(QStringLiteral(", 1")));
}

// A track per backup, in the order backups first appear in the selection, each of its selected
// nodes in it; a segment per day.
void TestFormats::gpxTracksOfSeveralBackups()
{
    TimeZoneGuard tz("UTC");
    ConnectionFiles catalogue(root_.root());
    catalogue.fetchLogs();
    ConnectionBase *alpha = backupNamed(catalogue, QStringLiteral("alpha"));
    ConnectionBase *beta = backupNamed(catalogue, QStringLiteral("beta"));
    QVERIFY(alpha && beta);
    LogTreeItem *betaMonth = beta->objectAtIndex(0)->objectAtIndex(0);
    // The selection below takes child 0 and child 1 of this month.
    QCOMPARE(betaMonth->count(), 2u);
    // Alpha stands between the two days of beta on purpose. Beta must still get one track holding
    // both days, and that track comes first because beta appears first.
    const NodeList nodes {
        betaMonth->objectAtIndex(0), alpha->objectAtIndex(1), betaMonth->objectAtIndex(1)};

    // These fragments also close the point, so that each segment below only adds its own tags.
    const QByteArray wifi = "<extensions><lb:source>wifi</lb:source>"
                            "<lb:accuracy_m>1000</lb:accuracy_m></extensions></trkpt>\n";
    const QByteArray cell = "<extensions><lb:source>cell</lb:source>"
                            "<lb:accuracy_m>1000</lb:accuracy_m></extensions></trkpt>\n";
    const QByteArray expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<gpx version=\"1.1\" creator=\"location-export\" "
                                "xmlns=\"http://www.topografix.com/GPX/1/1\" "
                                "xmlns:lb=\"https://locationbrowser.github.io/xmlns/gpx-fix/1\">\n"
                                "<trk><name>Second</name>\n<trkseg>\n"
                                "<trkpt lat=\"1.500000\" lon=\"2.500000\">"
                                "<time>2013-01-01T12:00:00.000Z</time><name>12:00:00</name>"
        + cell
        + "</trkseg>\n<trkseg>\n"
          "<trkpt lat=\"3.500000\" lon=\"4.500000\">"
          "<time>2013-01-02T12:00:00.000Z</time><name>12:00:00</name>"
        + cell
        + "</trkseg>\n</trk>\n"
          "<trk><name>Phone, &quot;A&quot;\nB\t\\ \xc3\xa9 \xf0\x9f\x98\x80 \xef\xbf\xbd "
          "end</name>\n"
          "<trkseg>\n"
          "<trkpt lat=\"51.250000\" lon=\"-0.500000\">"
          "<time>2012-07-01T12:00:00.875Z</time><name>12:00:00</name>"
        + wifi
        + "</trkseg>\n<trkseg>\n"
          "<trkpt lat=\"10.123457\" lon=\"20.987654\">"
          "<time>2012-07-02T03:00:00.000Z</time><name>3:00:00</name>"
        + wifi + "</trkseg>\n</trk>\n</gpx>\n";
    QCOMPARE(ExportFormats::document(Format::Gpx, nodes, &catalogue), expected);
}

// Numbers, times and lists in documents follow no C library locale: the German one (decimal
// comma, grouping by full stops) gives every format's bytes of the C locale.
void TestFormats::cLibraryLocaleLeavesDocumentsAlone()
{
    // Copied into a byte array, because later calls to setlocale may overwrite the string it
    // returns.
    const QByteArray before = std::setlocale(LC_ALL, nullptr);
    // Restores the locale on each way out, including the early returns inside QSKIP and QCOMPARE.
    // The locale belongs to the whole process, so the tests after this one would inherit it
    // otherwise.
    const auto restore = qScopeGuard([&] { std::setlocale(LC_ALL, before.constData()); });
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        QSKIP("the de_DE.UTF-8 locale is not available (CTest provides it)");
    // Proves that the locale is really in force. With a decimal point in both runs, the comparison
    // below would show nothing.
    QCOMPARE(QByteArray(std::localeconv()->decimal_point), QByteArray(","));

    ConnectionFiles catalogue(root_.root());
    catalogue.fetchLogs();
    NodeList everything;
    for (quint64 i = 0; i < catalogue.count(); ++i)
        everything.push_back(catalogue.objectAtIndex(i));
    for (const ExportFormats::FormatEntry &row : ExportFormats::formats()) {
        // Set again in each round, because the round before it ended in the C locale.
        std::setlocale(LC_ALL, "de_DE.UTF-8");
        const QByteArray german = ExportFormats::document(row.format, everything, &catalogue);
        std::setlocale(LC_ALL, "C");
        const QByteArray plain = ExportFormats::document(row.format, everything, &catalogue);
        QVERIFY2(german == plain, row.name);
        // Two empty documents would be equal as well, so equality alone is not enough.
        QVERIFY(!plain.isEmpty());
    }
}

void TestFormats::gpxAntimeridian_data()
{
    QTest::addColumn<double>("lon");
    QTest::addColumn<QByteArray>("text"); // in the document

    QTest::newRow("180: the same meridian as -180") << 180.0 << QByteArray("-180.000000");
    // The decision follows the rounded text, not the number. 179.9999996 is below 180, but with
    // six decimals it reads 180.000000, while 179.9999994 reads 179.999999 and stays as it is.
    QTest::newRow("rounds to 180: -180") << 179.9999996 << QByteArray("-180.000000");
    QTest::newRow("just west of it: kept") << 179.9999994 << QByteArray("179.999999");
    QTest::newRow("-180: kept") << -180.0 << QByteArray("-180.000000");
    QTest::newRow("rounds to -180: kept") << -179.9999996 << QByteArray("-180.000000");
}

// The schema's longitudes run from -180 up to but not including 180.
void TestFormats::gpxAntimeridian()
{
    QFETCH(double, lon);
    QFETCH(QByteArray, text);
    TimeZoneGuard tz("UTC");
    BackupRootBuilder root;
    BackupSpec spec;
    // A single fix at the longitude under test. The backup is given no device name, and the
    // expected track is called iPhone.
    spec.cellRows = {{-16.5, lon, timestampAt(2011, 3, 5, 12)}};
    root.addBackup(QStringLiteral("dateline"), spec);
    ConnectionFiles catalogue(root.root());
    catalogue.fetchLogs();
    ConnectionBase *backup = backupNamed(catalogue, QStringLiteral("dateline"));
    QVERIFY(backup);
    const QByteArray doc = ExportFormats::document(Format::Gpx, NodeList {backup}, &catalogue);
    // Compared before the schema check, so the text is verified even on a machine without xmllint,
    // where the test ends in a skip.
    QCOMPARE(doc,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<gpx version=\"1.1\" creator=\"location-export\" "
        "xmlns=\"http://www.topografix.com/GPX/1/1\" "
        "xmlns:lb=\"https://locationbrowser.github.io/xmlns/gpx-fix/1\">\n"
        "<trk><name>iPhone</name>\n<trkseg>\n<trkpt lat=\"-16.500000\" lon=\""
            + text
            + "\"><time>2011-03-05T12:00:00.000Z</time><name>12:00:00</name><extensions>"
              "<lb:source>cell</lb:source><lb:accuracy_m>1000</lb:accuracy_m></extensions>"
              "</trkpt>\n</trkseg>\n</trk>\n</gpx>\n");
    const std::optional<QString> errors = schemaErrors(doc, QStringLiteral("gpx-schema/gpx.xsd"));
    if (!errors)
        QSKIP("no xmllint, or no GPX schema in " LB_SHARED_DIR);
    // An empty text means that xmllint accepted the document. When it did not, its messages appear
    // in the comparison.
    QCOMPARE(*errors, QString());
}

// Every small selection's KML with times is valid KML 2.2, without the plain document's one
// known error (its hotSpot inside Icon): it has no style at all.
void TestFormats::kmlTimesValidates()
{
    TimeZoneGuard tz("UTC");
    ConnectionFiles catalogue(root_.root());
    catalogue.fetchLogs();
    // Every backup of the shared root goes into one document, so the schema sees the awkward name,
    // the repeated hour and the fix of unknown accuracy together.
    NodeList all;
    for (quint64 b = 0; b < catalogue.count(); ++b)
        all.push_back(catalogue.objectAtIndex(b));
    const QByteArray doc = ExportFormats::document(Format::KmlTimes, all, &catalogue);
    // Makes sure there are placemarks with times to validate. A document without them could pass
    // the schema too.
    QVERIFY(doc.contains("<TimeStamp>"));
    QVERIFY(!doc.contains("<Style") && !doc.contains("<href>"));
    // Counts addresses in the whole document, so a link to an icon or any other outside resource
    // would raise it above 1.
    QCOMPARE(doc.count("://"), 1); // the namespace alone
    const std::optional<QString> errors
        = schemaErrors(doc, QStringLiteral("kml-schema/ogckml22.xsd"));
    if (!errors)
        QSKIP("no xmllint, or no KML schema in " LB_SHARED_DIR);
    QCOMPARE(*errors, QString());
}

QTEST_GUILESS_MAIN(TestFormats)
#include "tst_formats.moc"
