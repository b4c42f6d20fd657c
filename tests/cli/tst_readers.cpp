// Other programs read the exports back: gpsbabel and GDAL's ogrinfo, each where installed, find
// every fix of the demo backups with its position and its time, in GPX as a track.
#include "ConnectionFiles.h"
#include "LocationSample.h"
#include "ZipReader.h"
#include "core/UtcTime.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

// One fix as a reader gives it back: "2010-06-22T05:11:38.570Z 52.533541 13.402609".
QString key(const QString &utc, double lat, double lon)
{
    // Both the expected fixes and those read back go through this function, so they are compared
    // as text rounded to six decimals. With the time first, sorting the keys sorts them by time.
    return utc + QStringLiteral(" %1 %2").arg(lat, 0, 'f', 6).arg(lon, 0, 'f', 6);
}

// "2010/06/22" and "05:11:38.57" or "05:11:38" as ISO 8601 with milliseconds.
QString isoTime(QString date, QString time)
{
    date.replace(u'/', u'-');
    const qsizetype dot = time.indexOf(u'.');
    QString millis = dot < 0 ? QString() : time.mid(dot + 1);
    if (dot >= 0)
        time.truncate(dot);
    // Pads, then cuts to three digits: "57" becomes "57000" and then "570", and no fraction
    // becomes "000". Further digits are dropped and not rounded.
    millis = (millis + QStringLiteral("000")).left(3);
    return date + u'T' + time + u'.' + millis + u'Z';
}

// The archive's entry `name`; empty when it is not there.
QByteArray unzipEntry(const QString &archive, const char *name)
{
    QFile file(archive);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // An archive that cannot be read counts as one without entries, so the result is empty.
    // value_or() returns the list by value, which keeps it alive for the loop.
    for (const fixtures::ZipEntry &e :
        fixtures::readZip(file.readAll()).value_or(QList<fixtures::ZipEntry>())) {
        if (e.name == name)
            return e.data;
    }
    return {};
}

// ran is true only for a program that finished in time and exited normally with status 0. The
// output is kept in the other cases too, so a failed check can show what the program wrote.
struct Output {
    bool ran = false;
    QByteArray out;
    QByteArray err;
};

// `inUtc`: the readers run in UTC, as gpsbabel writes its times in the local zone.
Output run(const QString &program, const QStringList &arguments, bool inUtc = false)
{
    QProcess p;
    if (inUtc) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        p.setProcessEnvironment(environment);
    }
    p.start(program, arguments);
    Output o;
    // The exit status and code are asked for only once the program has finished. One that cannot
    // be started makes waitForFinished return false, so it ends here as well.
    o.ran
        = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    o.out = p.readAllStandardOutput();
    o.err = p.readAllStandardError();
    return o;
}

// gpsbabel's unicsv: a header row naming the columns, then one row per point.
QStringList unicsvKeys(const QByteArray &csv)
{
    QStringList keys;
    QList<QByteArray> lines = csv.split('\n');
    if (lines.isEmpty())
        return keys;
    // Trimming drops a carriage return at the end of the row, which would otherwise become part of
    // the last column's name.
    const QList<QByteArray> header = lines.takeFirst().trimmed().split(',');
    // The columns are looked up by name, so their order and any extra ones do not matter. A
    // missing column gives -1, which is caught per row below.
    const qsizetype lat = header.indexOf("Latitude"), lon = header.indexOf("Longitude"),
                    date = header.indexOf("Date"), time = header.indexOf("Time");
    for (const QByteArray &line : lines) {
        const QList<QByteArray> f = line.trimmed().split(',');
        if (line.trimmed().isEmpty())
            continue;
        // Such a row is kept as a key of its own instead of being skipped. The number of rows
        // stays right, and the comparison fails with the row's text in its message.
        if (lat < 0 || lon < 0 || date < 0 || time < 0 || f.size() != header.size()) {
            keys << QStringLiteral("unreadable row: ") + QString::fromUtf8(line);
            continue;
        }
        keys << key(isoTime(QString::fromLatin1(f[date]), QString::fromLatin1(f[time])),
            f[lat].toDouble(), f[lon].toDouble());
    }
    return keys;
}

// ogrinfo -q: per feature an "OGRFeature(layer):n" line, its fields, then its geometry.
QStringList ogrKeys(const QByteArray &text, const QString &timeField)
{
    // Takes a DateTime field apart into name, date and time. It asks for the offset +00, so a time
    // in another zone does not match and its feature keeps "no time".
    static const QRegularExpression timeLine(QStringLiteral(
        R"(^  (\w+) \(DateTime\) = (\d{4}/\d\d/\d\d) (\d\d:\d\d:\d\d(?:\.\d+)?)\+00$)"));
    // Accepts points with and without a height, which is matched but not captured. Group 1 is x,
    // the longitude, and group 2 is y, the latitude.
    static const QRegularExpression pointLine(
        QStringLiteral(R"(^  POINT(?: Z)? \((-?[\d.]+) (-?[\d.]+)(?: -?[\d.]+)?\)$)"));
    QStringList keys;
    QString utc;
    bool inFeature = false;
    for (const QByteArray &raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (line.startsWith(QLatin1String("OGRFeature("))) {
            // The feature before ended without a point. It gets a key that matches no fix, so it
            // shows in the comparison instead of vanishing. If the very last feature has no point,
            // the number of keys is short by one.
            if (inFeature)
                keys << QStringLiteral("feature without a point");
            inFeature = true;
            // Stands until the wanted field is read, so that a feature without a time cannot take
            // over the time of the one before.
            utc = QStringLiteral("no time");
        } else if (const auto m = timeLine.match(line); inFeature && m.hasMatch()) {
            // A feature can carry several DateTime fields; those with another name are passed
            // over.
            if (m.captured(1) == timeField)
                utc = isoTime(m.captured(2), m.captured(3));
        } else if (const auto p = pointLine.match(line); inFeature && p.hasMatch()) {
            // The captures are swapped to give latitude before longitude. ogrinfo prints the
            // geometry after the fields, so the time is known by now, and the point closes the
            // feature.
            keys << key(utc, p.captured(2).toDouble(), p.captured(1).toDouble());
            inFeature = false;
        }
    }
    return keys;
}

} // namespace

// The demo backups are made and exported once, in initTestCase, and the expected keys are read
// straight from the same backups through the program's own classes. Each row of readers() then
// turns one tool's output into keys of the same form, and the two sorted lists must agree.
class TestReaders : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void readers_data();
    void readers();
    void gpxIsOneTrackPerBackup();

private:
    // The format's name serves as the extension, so kml-times is written to "demo.kml-times" and
    // has to be renamed afterwards.
    QString exported(const QString &format) const
    {
        return dir_.filePath(QStringLiteral("demo.") + format);
    }

    // Holds the backups and all exports for as long as the test object lives, and removes them
    // with it.
    QTemporaryDir dir_;
    QStringList expected_; // sorted
    qsizetype backups_ = 0;
};

void TestReaders::initTestCase()
{
    QVERIFY(dir_.isValid());
    const QString root = dir_.filePath(QStringLiteral("backups"));
    QVERIFY(run(
        QStringLiteral(MAKE_BACKUPS), {QStringLiteral("--demo"), QStringLiteral("--root"), root})
                .ran);
    for (const char *format : {"kml-times", "kmz", "gpx", "geojson"}) {
        const QString name = QString::fromLatin1(format);
        const Output o = run(QStringLiteral(LOCATION_EXPORT),
            {QStringLiteral("--backup-root"), root, QStringLiteral("export"),
                QStringLiteral("--format"), name, QStringLiteral("--output"), exported(name)});
        QVERIFY2(o.ran, o.err.constData());
    }
    // The rows of the table look for "demo.kml", while exported() named the file after the format.
    QVERIFY(QFile::rename(exported(QStringLiteral("kml-times")), exported(QStringLiteral("kml"))));
    const QByteArray doc = unzipEntry(exported(QStringLiteral("kmz")), "doc.kml");
    QVERIFY(!doc.isEmpty());
    QFile unzipped(dir_.filePath(QStringLiteral("doc.kml")));
    // Comparing the size catches a short write. The file is closed when the object goes out of
    // scope at the end of this function, so its buffer is on disk before a reader opens it.
    QVERIFY(unzipped.open(QIODevice::WriteOnly) && unzipped.write(doc) == doc.size());

    ConnectionFiles catalogue(root);
    catalogue.fetchLogs();
    backups_ = qsizetype(catalogue.count());
    for (quint64 b = 0; b < catalogue.count(); ++b) {
        ConnectionBase *backup = catalogue.objectAtIndex(b);
        backup->fetchIfNeeded();
        // A std::function, because the lambda has to call itself through a name. It captures by
        // reference and is used only within this pass of the loop.
        std::function<void(LogTreeItem *)> collect = [&](LogTreeItem *node) {
            // A sample is a leaf: its key is added and the walk turns back. Other nodes are
            // entered child by child.
            if (const LocationSample *s = node->asLocationSample()) {
                QByteArray utc;
                UtcTime::appendIso8601(utc, s->time().toDouble());
                expected_ << key(
                    QString::fromLatin1(utc), s->lat().toDouble(), s->lon().toDouble());
                return;
            }
            for (quint64 i = 0; i < node->count(); ++i)
                collect(node->objectAtIndex(i));
        };
        collect(backup);
    }
    // Pins the size of the demo data. Without it, a catalogue that yielded nothing would agree
    // with a reader that found nothing.
    QCOMPARE(expected_.size(), 4000);
    // The readers need not return the fixes in the order of the walk, so both sides are sorted
    // before they are compared.
    expected_.sort();
}

void TestReaders::readers_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments"); // FILE stands for the exported file
    QTest::addColumn<QString>("file");
    // This column also chooses the parser in readers(): empty means unicsv rows, a name means
    // ogrinfo's text with the time in that field.
    QTest::addColumn<QString>("timeField"); // ogrinfo's; empty for gpsbabel
    const QStringList unicsv {
        QStringLiteral("-o"), QStringLiteral("unicsv"), QStringLiteral("-F"), QStringLiteral("-")};
    // -t makes gpsbabel take tracks instead of waypoints, which is how the GPX export holds its
    // fixes. The KML rows do without it.
    QTest::newRow("gpsbabel, GPX track")
        << QStringLiteral("gpsbabel")
        << QStringList {QStringLiteral("-t"), QStringLiteral("-i"), QStringLiteral("gpx"),
               QStringLiteral("-f"), QStringLiteral("FILE")}
            + unicsv
        << QStringLiteral("demo.gpx") << QString();
    QTest::newRow("gpsbabel, KML with times")
        << QStringLiteral("gpsbabel")
        << QStringList {QStringLiteral("-i"), QStringLiteral("kml"), QStringLiteral("-f"),
               QStringLiteral("FILE")}
            + unicsv
        << QStringLiteral("demo.kml") << QString();
    QTest::newRow("gpsbabel, KMZ unzipped")
        << QStringLiteral("gpsbabel")
        << QStringList {QStringLiteral("-i"), QStringLiteral("kml"), QStringLiteral("-f"),
               QStringLiteral("FILE")}
            + unicsv
        << QStringLiteral("doc.kml") << QString();
    const QStringList ogr {
        QStringLiteral("-ro"), QStringLiteral("-q"), QStringLiteral("-al"), QStringLiteral("FILE")};
    // Names one layer where the other rows use -al for all of them. The GPX driver also offers
    // whole tracks as features, and those have no point and would end up as false keys.
    QTest::newRow("ogrinfo, GPX track points")
        << QStringLiteral("ogrinfo")
        << QStringList {QStringLiteral("-ro"), QStringLiteral("-q"), QStringLiteral("FILE"),
               QStringLiteral("track_points")}
        << QStringLiteral("demo.gpx") << QStringLiteral("time");
    QTest::newRow("ogrinfo, KML with times")
        << QStringLiteral("ogrinfo") << ogr << QStringLiteral("demo.kml")
        << QStringLiteral("timestamp");
    QTest::newRow("ogrinfo, KMZ") << QStringLiteral("ogrinfo") << ogr << QStringLiteral("demo.kmz")
                                  << QStringLiteral("timestamp");
    QTest::newRow("ogrinfo, GeoJSON") << QStringLiteral("ogrinfo") << ogr
                                      << QStringLiteral("demo.geojson") << QStringLiteral("time");
}

void TestReaders::readers()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, file);
    QFETCH(QString, timeField);
    const QString path = QStandardPaths::findExecutable(program);
    // QSKIP leaves just this row, so the rows of a tool that is installed still run.
    if (path.isEmpty())
        QSKIP("not installed");
    // Replaces the text wherever it occurs within an argument, so no other argument in the table
    // may contain FILE.
    arguments.replaceInStrings(QStringLiteral("FILE"), dir_.filePath(file));
    const Output o = run(path, arguments, true);
    QVERIFY2(o.ran, o.err.constData());
    QStringList keys = timeField.isEmpty() ? unicsvKeys(o.out) : ogrKeys(o.out, timeField);
    keys.sort();
    // Checked first, so that the loop can index both lists alike. As both are sorted, equal fixes
    // meet at the same place, and a fix that occurs twice must be read twice.
    QCOMPARE(keys.size(), expected_.size());
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (keys[i] != expected_[i])
            QFAIL(qPrintable(QStringLiteral("%1 read, %2 exported").arg(keys[i], expected_[i])));
    }
}

// A track per backup, and nothing as loose waypoints.
void TestReaders::gpxIsOneTrackPerBackup()
{
    const QString gpx = exported(QStringLiteral("gpx"));
    // Each half depends on its own tool, so a missing ogrinfo still leaves the gpsbabel check to
    // run.
    if (const QString ogrinfo = QStandardPaths::findExecutable(QStringLiteral("ogrinfo"));
        !ogrinfo.isEmpty()) {
        // -so asks for a summary of each layer without its features. The counts come in the order
        // the layers are named: tracks, then waypoints.
        const Output tracks = run(ogrinfo,
            {QStringLiteral("-ro"), QStringLiteral("-so"), gpx, QStringLiteral("tracks"),
                QStringLiteral("waypoints")});
        QVERIFY2(tracks.ran, tracks.err.constData());
        QList<QByteArray> counts;
        for (const QByteArray &line : tracks.out.split('\n')) {
            if (line.contains("Feature Count:"))
                counts << line.trimmed();
        }
        // Guards the two accesses below, which would go out of range if a layer were not reported.
        QCOMPARE(counts.size(), 2);
        QCOMPARE(counts[0], "Feature Count: " + QByteArray::number(backups_));
        QCOMPARE(counts[1], QByteArray("Feature Count: 0"));
    }
    if (const QString gpsbabel = QStandardPaths::findExecutable(QStringLiteral("gpsbabel"));
        !gpsbabel.isEmpty()) {
        // -w asks for waypoints alone, the opposite of the -t used in readers(). A GPX file with
        // nothing but tracks gives no rows, and unicsvKeys() then returns an empty list, with or
        // without a header.
        const Output waypoints = run(gpsbabel,
            {QStringLiteral("-w"), QStringLiteral("-i"), QStringLiteral("gpx"),
                QStringLiteral("-f"), gpx, QStringLiteral("-o"), QStringLiteral("unicsv"),
                QStringLiteral("-F"), QStringLiteral("-")},
            true);
        QVERIFY2(waypoints.ran, waypoints.err.constData());
        QVERIFY(unicsvKeys(waypoints.out).isEmpty());
    }
}

// Makes a main() with a QCoreApplication, which QProcess can work with and which needs no display.
// The .moc file is included because the Q_OBJECT class is defined in this source and not in a
// header.
QTEST_GUILESS_MAIN(TestReaders)
#include "tst_readers.moc"
