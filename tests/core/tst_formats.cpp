#include "BackupBuilder.h"
#include "TimeZoneGuard.h"

#include "ConnectionFiles.h"
#include "DateServices.h"
#include "ExportFormats.h"
#include "LocationSample.h"
#include "TextFormat.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>
#include <QXmlStreamReader>

#include <cmath>
#include <limits>

using namespace fixtures;
using ExportFormats::Format;

namespace {

// One fix as read back from a document; fields a format lacks stay null.
struct Record {
    QString utc;
    QString localTime;
    QString localDate;
    QString latText, lonText; // GPX and CSV keep the text
    double lat = 0, lon = 0;
    QVariant backup; // null when the document says none
    QVariant path;
};

double at(int y, int mo, int d, int h, int mi = 0, int s = 0)
{
    return double(QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC).toSecsSinceEpoch()
        - DateServices::kReferenceDateUnixSeconds);
}

bool parseGpx(const QByteArray &doc, QList<Record> &records)
{
    QXmlStreamReader xml(doc);
    if (!xml.readNextStartElement() || xml.name() != u"gpx"
        || xml.namespaceUri() != u"http://www.topografix.com/GPX/1/1"
        || xml.attributes().value(QLatin1String("version")) != u"1.1"
        || xml.attributes().value(QLatin1String("creator")) != u"location-export")
        return false;
    while (xml.readNextStartElement()) {
        if (xml.name() != u"wpt")
            return false;
        Record r;
        r.latText = xml.attributes().value(QLatin1String("lat")).toString();
        r.lonText = xml.attributes().value(QLatin1String("lon")).toString();
        r.lat = r.latText.toDouble();
        r.lon = r.lonText.toDouble();
        while (xml.readNextStartElement()) {
            if (xml.name() == u"time")
                r.utc = xml.readElementText();
            else if (xml.name() == u"name")
                r.localTime = xml.readElementText();
            else
                return false;
        }
        records << r;
    }
    return !xml.hasError();
}

bool parseGeoJson(const QByteArray &doc, QList<Record> &records)
{
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(doc, &error);
    if (error.error != QJsonParseError::NoError
        || json.object().value(u"type").toString() != u"FeatureCollection")
        return false;
    for (const QJsonValue &f : json.object().value(u"features").toArray()) {
        const QJsonObject geometry = f[u"geometry"].toObject();
        const QJsonArray coordinates = geometry[u"coordinates"].toArray();
        if (f[u"type"].toString() != u"Feature" || geometry[u"type"].toString() != u"Point"
            || coordinates.size() != 2)
            return false;
        const QJsonObject p = f[u"properties"].toObject();
        Record r;
        r.lon = coordinates[0].toDouble();
        r.lat = coordinates[1].toDouble();
        r.utc = p[u"time"].toString();
        r.localTime = p[u"local_time"].toString();
        r.backup = p[u"backup"].toVariant();
        r.path = p[u"path"].toVariant();
        records << r;
    }
    return true;
}

// RFC 4180: records end in CRLF, fields may be quoted, a quote inside one is doubled.
bool readCsv(const QByteArray &doc, QList<QStringList> &rows)
{
    const QString text = QString::fromUtf8(doc);
    QStringList row;
    QString field;
    bool quoted = false, wasQuoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += c;
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            if (!field.isEmpty() || wasQuoted)
                return false;
            quoted = wasQuoted = true;
        } else if (c == u',') {
            row << field;
            field.clear();
            wasQuoted = false;
        } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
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
    if (!readCsv(doc, rows) || rows.isEmpty()
        || rows.takeFirst().join(u',')
            != u"time_utc,local_date,local_time,latitude,longitude,backup")
        return false;
    for (const QStringList &row : rows) {
        if (row.size() != 6)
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
        records << r;
    }
    return true;
}

bool parse(Format format, const QByteArray &doc, QList<Record> &records)
{
    switch (format) {
    case Format::Gpx:
        return parseGpx(doc, records);
    case Format::GeoJson:
        return parseGeoJson(doc, records);
    case Format::Csv:
        return parseCsv(doc, records);
    default:
        return false;
    }
}

// Where each sample of a backup sits, for the expected records.
struct Expected {
    const LocationSample *sample;
    QString backup;
    QString path;
};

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

} // namespace

Q_DECLARE_METATYPE(ExportFormats::Format)

class TestFormats : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void roundTrip_data();
    void roundTrip();
    void daylightSavingChange_data();
    void daylightSavingChange();
    void csvFormulaLikeNames_data();
    void csvFormulaLikeNames();
    void offGlobeRowsInEveryFormat();

private:
    ConnectionBase *backupNamed(ConnectionFiles &catalogue, const QString &folder);
    BackupRootBuilder root_;
    const QString awkwardName_ = QStringLiteral("Phone, \"A\"\nB\t\\ \u00e9 \U0001F600 \x01 end");
};

void TestFormats::initTestCase()
{
    BackupSpec alpha;
    alpha.binaryPlist = true; // XML cannot hold the control character
    alpha.info[QStringLiteral("Device Name")] = awkwardName_;
    alpha.cellRows
        = {{37.33, -122.03, at(2011, 3, 5, 17) + 0.25}, {-33.5, 151.25, at(2011, 3, 5, 18)}};
    alpha.wifiRows = {
        {51.25, -0.5, at(2012, 7, 1, 12) + 0.875}, {10.123456789, 20.987654321, at(2012, 7, 2, 3)}};
    root_.addBackup(QStringLiteral("alpha"), alpha);

    BackupSpec beta;
    beta.info[QStringLiteral("Device Name")] = QStringLiteral("Second");
    beta.cellRows = {{1.5, 2.5, at(2013, 1, 1, 12)}, {3.5, 4.5, at(2013, 1, 2, 12)}};
    root_.addBackup(QStringLiteral("beta"), beta);

    // Both changes of 2011 in New York, and a fix that names no place.
    BackupSpec dst;
    dst.info[QStringLiteral("Device Name")] = QStringLiteral("DST");
    dst.cellRows
        = {{40.5, -74.5, at(2011, 3, 13, 6, 59, 59)}, {40.5, -74.5, at(2011, 3, 13, 7) + 0.5},
            {40.5, -74.5, at(2011, 11, 6, 5, 30)}, {40.5, -74.5, at(2011, 11, 6, 6, 30)},
            {std::numeric_limits<double>::infinity(), -74.5, at(2011, 11, 6, 7)}};
    root_.addBackup(QStringLiteral("dst"), dst);
}

ConnectionBase *TestFormats::backupNamed(ConnectionFiles &catalogue, const QString &folder)
{
    for (quint64 i = 0; i < catalogue.count(); ++i) {
        if (QFileInfo(catalogue.objectAtIndex(i)->childPath()).fileName() == folder)
            return catalogue.objectAtIndex(i);
    }
    return nullptr;
}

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

    ConnectionFiles catalogue(root_.root());
    catalogue.fetchLogs();
    ConnectionBase *alpha = backupNamed(catalogue, QStringLiteral("alpha"));
    ConnectionBase *beta = backupNamed(catalogue, QStringLiteral("beta"));
    QVERIFY(alpha && beta);

    NodeList nodes;
    QList<Expected> expected;
    QByteArray doc;
    if (selection == u"backup") {
        nodes << alpha; // not loaded yet: the export loads it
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
        nodes << betaDay << sample << alpha->objectAtIndex(0);
        const QStringList betaPath {beta->objectAtIndex(0)->name(), betaMonth->name()};
        collect(betaDay, QStringLiteral("Second"), betaPath, expected);
        collect(sample, awkwardName_, {alpha2012->name(), alphaMonth->name(), alphaDay->name()},
            expected);
        collect(alpha->objectAtIndex(0), awkwardName_, {}, expected);
    }
    QCOMPARE(expected.isEmpty(), selection == u"empty");

    if (doc.isEmpty())
        doc = ExportFormats::document(format, nodes, &catalogue);
    QCOMPARE(ExportFormats::document(format, nodes, &catalogue), doc); // nothing varies
    QList<Record> records;
    QVERIFY2(parse(format, doc, records), doc.constData());
    QCOMPARE(records.size(), expected.size());

    static const QRegularExpression iso(
        QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)"));
    for (qsizetype i = 0; i < records.size(); ++i) {
        const Record &r = records[i];
        const LocationSample &s = *expected[i].sample;
        const QDateTime when = DateServices::dateFromTimestamp(s.time().toDouble());
        QVERIFY2(iso.match(r.utc).hasMatch(), qPrintable(r.utc));
        QCOMPARE(QDateTime::fromString(r.utc, Qt::ISODateWithMs), when);
        QCOMPARE(r.localTime, s.timeAsString());
        QVERIFY(std::abs(r.lat - s.lat().toDouble()) < 1e-6);
        QVERIFY(std::abs(r.lon - s.lon().toDouble()) < 1e-6);
        if (format != Format::GeoJson) {
            QCOMPARE(r.latText, TextFormat::fixed6(s.lat().toDouble()));
            QCOMPARE(r.lonText, TextFormat::fixed6(s.lon().toDouble()));
        }
        if (format == Format::GeoJson) {
            QCOMPARE(r.backup.toString(), expected[i].backup);
            QCOMPARE(r.path.toString(), expected[i].path);
        }
        if (format == Format::Csv) {
            QCOMPARE(r.backup.toString(), expected[i].backup);
            QCOMPARE(r.localDate, when.toLocalTime().date().toString(Qt::ISODate));
        }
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
    TimeZoneGuard tz("America/New_York");
    ConnectionFiles catalogue(root_.root());
    catalogue.fetchLogs();
    ConnectionBase *dst = backupNamed(catalogue, QStringLiteral("dst"));
    QVERIFY(dst);

    QList<Record> records;
    QVERIFY(parse(format, ExportFormats::document(format, NodeList {dst}, &catalogue), records));
    const QStringList utc {QStringLiteral("2011-03-13T06:59:59.000Z"),
        QStringLiteral("2011-03-13T07:00:00.500Z"), QStringLiteral("2011-11-06T05:30:00.000Z"),
        QStringLiteral("2011-11-06T06:30:00.000Z")};
    const QStringList local {QStringLiteral("1:59:59"), QStringLiteral("3:00:00"),
        QStringLiteral("1:30:00"), QStringLiteral("1:30:00")};
    const QStringList months = DateServices::shortMonthSymbols();
    QCOMPARE(records.size(), 4);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(records[i].utc, utc[i]);
        QCOMPARE(records[i].localTime, local[i]);
        if (format == Format::Csv)
            QCOMPARE(records[i].localDate,
                i < 2 ? QStringLiteral("2011-03-13") : QStringLiteral("2011-11-06"));
        if (format == Format::GeoJson) {
            QCOMPARE(records[i].path.toString(),
                i < 2 ? QStringLiteral("2011/") + months[2] + QStringLiteral("/13")
                      : QStringLiteral("2011/") + months[10] + QStringLiteral("/6"));
        }
    }
}

void TestFormats::csvFormulaLikeNames_data()
{
    QTest::addColumn<QString>("deviceName");
    QTest::addColumn<QByteArray>("field");
    QTest::newRow("=") << QStringLiteral("=HYPERLINK(\"http://x\")")
                       << QByteArray("\"'=HYPERLINK(\"\"http://x\"\")\"");
    QTest::newRow("+") << QStringLiteral("+1") << QByteArray("\"'+1\"");
    QTest::newRow("-") << QStringLiteral("-2+3") << QByteArray("\"'-2+3\"");
    QTest::newRow("@") << QStringLiteral("@SUM(A1)") << QByteArray("\"'@SUM(A1)\"");
    QTest::newRow("tab") << QStringLiteral("\tx") << QByteArray("\"'\tx\"");
    QTest::newRow("carriage return") << QStringLiteral("\rx") << QByteArray("\"'\rx\"");
    QTest::newRow("= inside, not first") << QStringLiteral("a=b") << QByteArray("a=b");
    QTest::newRow("plain") << QStringLiteral("Phone") << QByteArray("Phone");
}

// Spreadsheets run a cell that starts with these as a formula; numbers keep their sign.
void TestFormats::csvFormulaLikeNames()
{
    QFETCH(QString, deviceName);
    QFETCH(QByteArray, field);
    BackupRootBuilder root;
    BackupSpec contents;
    contents.binaryPlist = true; // XML would turn the carriage return into a line feed
    contents.info[QStringLiteral("Device Name")] = deviceName;
    contents.cellRows = {{-33.5, -151.25, at(2011, 3, 5, 17)}};
    root.addBackup(QStringLiteral("b"), contents);
    ConnectionFiles catalogue(root.root());
    catalogue.fetchLogs();
    QCOMPARE(catalogue.count(), 1u);
    const QByteArray doc
        = ExportFormats::document(Format::Csv, NodeList {catalogue.objectAtIndex(0)}, &catalogue);
    const QList<QByteArray> lines = doc.split('\n');
    QCOMPARE(lines.size(), 3); // the header, the fix, nothing after the last line end
    QVERIFY2(lines[1].endsWith(",-33.500000,-151.250000," + field + '\r'), lines[1].constData());
}

// A position off the globe is no position: every format leaves the row out, as it leaves out a
// row without a position, and says the same as for a database without that row.
void TestFormats::offGlobeRowsInEveryFormat()
{
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    const LocationRow good {10.5, 20.5, at(2011, 3, 5, 17)};
    BackupRootBuilder root;
    BackupSpec hostile;
    hostile.cellRows = {{91.0, 0.5, at(2011, 3, 5, 18)}, {0.5, 181.0, at(2011, 3, 5, 19)},
        {-90.5, 0.5, at(2011, 3, 5, 20)}, {0.5, -180.5, at(2011, 3, 5, 21)},
        {1e308, 2.0, at(2011, 3, 5, 22)}, {kNaN, 2.0, at(2011, 3, 5, 23)}, good};
    hostile.wifiRows = {{std::numeric_limits<qint64>::max(), 1, at(2011, 3, 5, 16)}};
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
        QVERIFY2(fromHostile == fromClean, format.name);
        QVERIFY2(!fromHostile.contains("e+"), format.name); // no 309-digit or exponent numbers
    }
    QCOMPARE(a->name(), b->name());
    QVERIFY(a->name().endsWith(QStringLiteral(", 1")));
}

QTEST_GUILESS_MAIN(TestFormats)
#include "tst_formats.moc"
