/*
 * Runs the command-line program as a child process on one backup of six cell fixes and compares
 * what it prints, byte for byte, with texts written out here. The fixes sit at the edges of the
 * filters: local midnights, the clock change, a 1000 m radius and the antimeridian. Qt Test calls
 * initTestCase first, which builds the backup and asks the program for its name; the expected
 * texts of tree and export are completed with that name. Each _data function fills the table whose
 * rows the test function of the same name then runs one by one. Rejected option values are tried
 * on both commands, which must stop before they write anything.
 */
#include "BackupBuilder.h"
#include "Timestamps.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace fixtures;

namespace {

// One finished run. The status stays -1 when the program crashes or does not finish, which no
// expected status equals.
struct Run {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// 1000 m north of (10, 20) is 0.0089932 degrees of latitude.
constexpr double kCentreLat = 10;
// The fixes near the centre share this longitude, so their distance depends on latitude alone. A
// degree of latitude is about 111195 m, so the step of 0.0000001 degrees between the second and
// third fix is about 1.1 cm.
constexpr double kCentreLon = 20;

} // namespace

// The time and place filters of tree and export, in a pinned zone so that the local days and
// the daylight-saving change fall where the expected texts say: New York went from EST to EDT
// at 2011-03-13 07:00 UTC, so that local day is 23 hours long.
class TestFilters : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void tree_data();
    void tree();
    void exportDocuments_data();
    void exportDocuments();
    void badValues_data();
    void badValues();

private:
    Run run(const QStringList &arguments);
    BackupRootBuilder root_;
    // The name as list prints it, before the number of fixes is added. Set in initTestCase, and
    // needed by tree() and exportDocuments().
    QByteArray backupName_;
};

// Pins zone and locale for the child alone, so the expected texts hold on any machine that has
// both, and the test's own process stays as it was.
Run TestFilters::run(const QStringList &arguments)
{
    QProcess p;
    // setProcessEnvironment replaces the whole environment, so the inherited one is taken as a
    // base and two variables are changed in it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TZ"), QStringLiteral("America/New_York"));
    // LC_ALL outranks LANG and the single LC_ variables, so the month prints as "Mar" whatever the
    // machine has set.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(LOCATION_EXPORT),
        QStringList {QStringLiteral("--backup-root"), root_.root()} + arguments);
    // Also false when the program could not be started. The Run returned then has status -1.
    if (!p.waitForFinished(60000))
        return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
        p.readAllStandardError()};
}

void TestFilters::initTestCase()
{
    BackupSpec spec;
    spec.info[QStringLiteral("Device Name")] = QStringLiteral("Phone");
    // The rows are in order of time, all from the cell source. Their number is written as ", 6" in
    // tree() and exportDocuments(), so another row here changes those and most of the texts below.
    spec.cellRows = {
        {kCentreLat, kCentreLon, timestampAt(2011, 3, 12, 12)}, // 07:00 EST, the day before
        {kCentreLat + 0.0089932, kCentreLon, timestampAt(2011, 3, 13, 5)}, // local midnight
        {kCentreLat + 0.0089933, kCentreLon, timestampAt(2011, 3, 13, 6, 59, 59)}, // 01:59:59 EST
        {0.5, 179.9, timestampAt(2011, 3, 13, 7)}, // 03:00:00 EDT
        {-0.5, -179.9, timestampAt(2011, 3, 14, 3, 59, 59, 999)}, // the day's last millisecond
        {0.0, 0.5, timestampAt(2011, 3, 14, 4)}, // the next local day
    };
    root_.addBackup(QStringLiteral("phone"), spec);
    const Run list = run({QStringLiteral("list")});
    QCOMPARE(list.status, 0);
    // The name once loaded ends in the number of fixes.
    backupName_ = list.out.split('\t').value(1);
    // An empty name would leave the later comparisons starting with a bare ", 6", so the setup
    // stops here instead.
    QVERIFY(!backupName_.isEmpty());
}

void TestFilters::tree_data()
{
    QTest::addColumn<QStringList>("filters");
    QTest::addColumn<QByteArray>("expected"); // beneath the backup's line

    // The second and third fix differ in the seventh decimal and six are printed, so both read
    // 10.008993. Their times tell them apart.
    QTest::newRow("no filter") << QStringList {}
                               << QByteArray("  2011\n    Mar\n      12\n"
                                             "        7:00:00 10.000000 20.000000\n"
                                             "      13\n"
                                             "        0:00:00 10.008993 20.000000\n"
                                             "        1:59:59 10.008993 20.000000\n"
                                             "        3:00:00 0.500000 179.900000\n"
                                             "        23:59:59 -0.500000 -179.900000\n"
                                             "      14\n"
                                             "        0:00:00 0.000000 0.500000\n");
    // The day runs from 05:00 UTC on the 13th to 03:59:59.999 UTC on the 14th. The last fix lies
    // on that final millisecond, and the one at 04:00 UTC is already the next day's.
    const QByteArray wholeDay("  2011\n    Mar\n      13\n"
                              "        0:00:00 10.008993 20.000000\n"
                              "        1:59:59 10.008993 20.000000\n"
                              "        3:00:00 0.500000 179.900000\n"
                              "        23:59:59 -0.500000 -179.900000\n");
    QTest::newRow("a local day across the change")
        << QStringList {QStringLiteral("--since=2011-03-13"), QStringLiteral("--until=2011-03-13")}
        << wholeDay;
    // The two times take different offsets: midnight is read as EST, 05:00 UTC, and the end as
    // EDT, 03:59:59.999 UTC. Both ends are included, as a fix lies exactly on each.
    QTest::newRow("local times, seconds left out")
        << QStringList {QStringLiteral("--since=2011-03-13T00:00"),
               QStringLiteral("--until=2011-03-13T23:59:59.999")}
        << wholeDay;
    // The start is inclusive: the fix at exactly 07:00:00 UTC stays, and the one a second earlier
    // goes.
    QTest::newRow("an instant with Z")
        << QStringList {QStringLiteral("--since=2011-03-13T07:00:00Z")}
        << QByteArray("  2011\n    Mar\n      13\n"
                      "        3:00:00 0.500000 179.900000\n"
                      "        23:59:59 -0.500000 -179.900000\n"
                      "      14\n"
                      "        0:00:00 0.000000 0.500000\n");
    // 01:59:59 at -05:00 is 06:59:59 UTC, the very time of the third fix, so this shows that the
    // end is inclusive too.
    QTest::newRow("an instant with an offset")
        << QStringList {QStringLiteral("--until=2011-03-13T01:59:59-05:00")}
        << QByteArray("  2011\n    Mar\n      12\n"
                      "        7:00:00 10.000000 20.000000\n"
                      "      13\n"
                      "        0:00:00 10.008993 20.000000\n"
                      "        1:59:59 10.008993 20.000000\n");
    // The second fix lies 999.9996 m from the centre, the third 1000.0107 m.
    QTest::newRow("a radius, just inside and just outside")
        << QStringList {QStringLiteral("--near=10,20,1000")}
        << QByteArray("  2011\n    Mar\n      12\n"
                      "        7:00:00 10.000000 20.000000\n"
                      "      13\n"
                      "        0:00:00 10.008993 20.000000\n");
    // West is 179 and east is -179. A west greater than the east means a box that runs over the
    // antimeridian; a plain west-to-east comparison would match no longitude at all.
    QTest::newRow("a box across the antimeridian")
        << QStringList {QStringLiteral("--bbox=-1,179,1,-179")}
        << QByteArray("  2011\n    Mar\n      13\n"
                      "        3:00:00 0.500000 179.900000\n"
                      "        23:59:59 -0.500000 -179.900000\n");
    // A fix has to pass both filters. The box leaves the two near the antimeridian, and 03:00
    // local time, 07:00 UTC after the change, leaves the first of them.
    QTest::newRow("filters combined") << QStringList {QStringLiteral("--bbox=-1,179,1,-179"),
        QStringLiteral("--until=2011-03-13T03:00")}
                                      << QByteArray("  2011\n    Mar\n      13\n"
                                                    "        3:00:00 0.500000 179.900000\n");
    // The backup's own line is still printed. tree() puts it in front of this empty text.
    QTest::newRow("everything filtered out")
        << QStringList {QStringLiteral("--since=2012-01-01")} << QByteArray();
    QTest::newRow("sources without a fix here")
        << QStringList {QStringLiteral("--source=wifi,photo,workout")} << QByteArray();
    // The names form a union: nothing here comes from cdma, but cell alone is enough. The box is
    // then applied to what the sources let through.
    QTest::newRow("the cell source and a box")
        << QStringList {QStringLiteral("--source=cdma,cell"),
               QStringLiteral("--bbox=-1,179,1,-179")}
        << QByteArray("  2011\n    Mar\n      13\n"
                      "        3:00:00 0.500000 179.900000\n"
                      "        23:59:59 -0.500000 -179.900000\n");
    QTest::newRow("a box holding everything")
        << QStringList {QStringLiteral("--bbox=-90,-180,90,180")}
        << QByteArray("  2011\n    Mar\n      12\n"
                      "        7:00:00 10.000000 20.000000\n"
                      "      13\n"
                      "        0:00:00 10.008993 20.000000\n"
                      "        1:59:59 10.008993 20.000000\n"
                      "        3:00:00 0.500000 179.900000\n"
                      "        23:59:59 -0.500000 -179.900000\n"
                      "      14\n"
                      "        0:00:00 0.000000 0.500000\n");
}

void TestFilters::tree()
{
    QFETCH(QStringList, filters);
    QFETCH(QByteArray, expected);
    const Run r = run(QStringList {QStringLiteral("tree")} + filters);
    QCOMPARE(r.status, 0);
    // The 6 is the number of fixes in the backup, not of those kept, so the first line is the same
    // for each row.
    QCOMPARE(r.out, backupName_ + ", 6\n" + expected);
}

void TestFilters::exportDocuments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("expected"); // NAME stands for the backup's name

    // Everything before the first folder, the same in both KML rows. As a QByteArray it can be
    // joined with + to the literals that follow.
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n"
                            "<Document>\n"
                            "<Style id=\"white_arrow\">\n"
                            "<IconStyle><scale>0.5</scale><Icon>\n"
                            "<href>https://maps.google.com/mapfiles/kml/shapes/arrow.png</href>\n"
                            "<hotSpot x=\"32\" y = \"1\" xunits=\"pixels\" yunits=\"pixels\"/>"
                            "</Icon></IconStyle></Style>\n";
    // KML puts the longitude first, so the pairs are the other way round than in the tree. Days 12
    // and 14 have no fix in the box and get no folder; the four closing tags belong to day, month,
    // year and backup.
    QTest::newRow("KML keeps the groups that hold a fix")
        << QStringList {QStringLiteral("--format=kml"), QStringLiteral("--bbox=-1,179,1,-179")}
        << head
            + "<Folder><name>NAME</name>\n<Folder><name>2011</name>\n"
              "<Folder><name>Mar</name>\n<Folder><name>13</name>\n"
              "<Placemark><name>3:00:00</name><styleUrl>#white_arrow</styleUrl>\n"
              "<Point><coordinates>179.900000,0.500000,0</coordinates></Point></Placemark>\n"
              "<Placemark><name>23:59:59</name><styleUrl>#white_arrow</styleUrl>\n"
              "<Point><coordinates>-179.900000,-0.500000,0</coordinates></Point></Placemark>\n"
              "</Folder>\n</Folder>\n</Folder>\n</Folder>\n</Document>\n</kml>";
    QTest::newRow("KML of a backup with no fix left")
        << QStringList {QStringLiteral("--format=kml"), QStringLiteral("--since=2012-01-01")}
        << head + "<Folder><name>NAME</name>\n</Folder>\n</Document>\n</kml>";
    // Half a degree of longitude at the equator is about 55.6 km, within the 60 km. Rows end in CR
    // LF, and the backup column holds "Phone", the device name without date or count.
    QTest::newRow("CSV")
        << QStringList {QStringLiteral("--format=csv"), QStringLiteral("--near=0,0,60000")}
        << QByteArray(
               "time_utc,local_date,local_time,latitude,longitude,backup,source,accuracy_m\r\n"
               "2011-03-14T04:00:00.000Z,2011-03-14,0:00:00,0.000000,0.500000,Phone,cell,"
               "1000\r\n");
}

void TestFilters::exportDocuments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, expected);
    // "--output=-" sends the document to standard output, where it can be compared. The final "1"
    // picks the backup, the only one in the root.
    const Run r = run(QStringList {QStringLiteral("export"), QStringLiteral("--output=-")}
        + arguments + QStringList {QStringLiteral("1")});
    QCOMPARE(r.status, 0);
    // The replacement works on a copy and respects case, so the lower-case name tags of the KML
    // are left alone. The CSV row has no NAME and passes through unchanged.
    QCOMPARE(r.out, QByteArray(expected).replace("NAME", backupName_ + ", 6"));
}

void TestFilters::badValues_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("message");
    // Each message is the option's name, the value as typed, and one of these endings. The value
    // is repeated in full, even where just one of its parts is wrong.
    const QString near = QStringLiteral(" (expected LAT,LON,METRES)");
    const QString box = QStringLiteral(" (expected SOUTH,WEST,NORTH,EAST)");
    const QString time = QStringLiteral(" (expected an ISO 8601 date, or date and time)");
    QTest::newRow("latitude beyond a pole") << "--near=91,0,10"
                                            << "bad --near value: 91,0,10" + near;
    QTest::newRow("longitude beyond the antimeridian") << "--near=0,180.5,10"
                                                       << "bad --near value: 0,180.5,10" + near;
    QTest::newRow("negative radius") << "--near=0,0,-1"
                                     << "bad --near value: 0,0,-1" + near;
    QTest::newRow("two numbers") << "--near=0,0"
                                 << "bad --near value: 0,0" + near;
    QTest::newRow("not a number") << "--near=a,0,1"
                                  << "bad --near value: a,0,1" + near;
    // South must not exceed north, unlike west and east, where the larger value first is a box
    // over the antimeridian.
    QTest::newRow("box south of north") << "--bbox=10,0,5,1"
                                        << "bad --bbox value: 10,0,5,1" + box;
    QTest::newRow("box longitude") << "--bbox=0,-181,1,1"
                                   << "bad --bbox value: 0,-181,1,1" + box;
    QTest::newRow("unparsable time") << "--since=yesterday"
                                     << "bad --since value: yesterday" + time;
    // The form is right but February has no such day, so the date has to be checked against the
    // calendar as well.
    QTest::newRow("no such day") << "--until=2011-02-30"
                                 << "bad --until value: 2011-02-30" + time;
    const QString sources = QStringLiteral(" (expected names from cell,cdma,wifi,photo,workout)");
    // One unknown name rejects the whole list, although cell is valid.
    QTest::newRow("unknown source") << "--source=cell,gps"
                                    << "bad --source value: cell,gps" + sources;
    // The value is empty, so the message has two spaces before the bracket: one after the colon
    // and one that starts the ending.
    QTest::newRow("no source") << "--source="
                               << "bad --source value: " + sources;
    QTest::newRow("no such hour") << "--since=2011-02-03T24:00"
                                  << "bad --since value: 2011-02-03T24:00" + time;
}

void TestFilters::badValues()
{
    QFETCH(QString, option);
    QFETCH(QString, message);
    QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("out.kml"));
    // Both commands must refuse the value in the same words. Just export is given a file, so the
    // last check has its weight there: a bad value has to be found before the output is created.
    for (const QString &command : {QStringLiteral("tree"), QStringLiteral("export")}) {
        QStringList arguments {command, option};
        if (command == QLatin1String("export"))
            arguments << QStringLiteral("--output") << file;
        const Run r = run(arguments);
        QCOMPARE(r.status, 2);
        // Compares the first line of standard error alone, so more text may follow it.
        QCOMPARE(QString::fromUtf8(r.err).section(QLatin1Char('\n'), 0, 0),
            QStringLiteral("location-export: ") + message);
        QVERIFY(r.out.isEmpty());
        QVERIFY(!QFile::exists(file));
    }
}

QTEST_GUILESS_MAIN(TestFilters)
#include "tst_filters.moc"
