#include "BackupBuilder.h"
#include "ConnectionFiles.h"
#include "ListContainment.h"
#include "LocationSample.h"
#include "TimeZoneGuard.h"
#include "Timestamps.h"
#include "core/DateServices.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <limits>

using namespace fixtures;
using Rows = QList<LocationRow>;

// Lets QVariant carry a LocationRow, and with it the list type Rows, which the data functions use
// as a column type.
Q_DECLARE_METATYPE(LocationRow)

namespace {

// The values are QVariants so that a test can store NULL, text or bytes where a number belongs.
// Accuracy and confidence keep the defaults of LocationRow.
LocationRow row(QVariant lat, QVariant lon, QVariant time)
{
    return {std::move(lat), std::move(lon), std::move(time)};
}

LocationRow row(QVariant lat, QVariant lon, QVariant time, QVariant accuracy, QVariant confidence)
{
    return {std::move(lat), std::move(lon), std::move(time), std::move(accuracy),
        std::move(confidence)};
}

// Collects the samples in tree order. The first count() loads the backup if that hasn't happened
// yet. The pointers belong to the tree, so they are good only while the backup lives, and a leaf
// of another type would appear as a null pointer.
QList<LocationSample *> samplesOf(ConnectionBase &backup)
{
    QList<LocationSample *> samples;
    for (quint64 y = 0; y < backup.count(); ++y) {
        LogTreeItem *year = backup.objectAtIndex(y);
        for (quint64 m = 0; m < year->count(); ++m) {
            LogTreeItem *month = year->objectAtIndex(m);
            for (quint64 d = 0; d < month->count(); ++d) {
                LogTreeItem *day = month->objectAtIndex(d);
                for (quint64 s = 0; s < day->count(); ++s)
                    samples << dynamic_cast<LocationSample *>(day->objectAtIndex(s));
            }
        }
    }
    return samples;
}

// One line per sample: its name and its table.
QStringList sourcesOf(ConnectionBase &backup)
{
    QStringList lines;
    for (const LocationSample *s : samplesOf(backup))
        lines << s->name() + QLatin1Char(' ') + QLatin1String(fixSourceKey(s->source()));
    return lines;
}

// The KML of a backup's years, without the backup's own folder (whose name holds the date the
// backup was made).
QByteArray yearsDocument(ConnectionBase &backup)
{
    // Each year is selected as a root of its own, so the year folders stand at the top level of
    // the document.
    NodeList years;
    for (quint64 y = 0; y < backup.count(); ++y)
        years << backup.objectAtIndex(y);
    return ConnectionFiles::kmlDocument(years);
}

// One line per sample: "year/month number/day time lat lon".
QStringList dump(ConnectionBase &backup)
{
    const QStringList months = DateServices::shortMonthSymbols();
    QStringList lines;
    for (quint64 y = 0; y < backup.count(); ++y) {
        LogTreeItem *year = backup.objectAtIndex(y);
        for (quint64 m = 0; m < year->count(); ++m) {
            LogTreeItem *month = year->objectAtIndex(m);
            // Turns the month's name back into a number by its place in the list: the third name
            // gives 3. A name that isn't in the list has index -1 and so gives 0, which matches no
            // expected line.
            const QString monthNumber = QString::number(months.indexOf(month->name()) + 1);
            for (quint64 d = 0; d < month->count(); ++d) {
                LogTreeItem *day = month->objectAtIndex(d);
                // A day without samples would otherwise leave no trace in the output; this line
                // makes the comparison fail instead.
                if (day->count() == 0)
                    lines << QStringLiteral("empty day node");
                for (quint64 s = 0; s < day->count(); ++s) {
                    lines << year->name() + QLatin1Char('/') + monthNumber + QLatin1Char('/')
                            + day->name() + QLatin1Char(' ') + day->objectAtIndex(s)->name();
                }
            }
        }
    }
    return lines;
}

// Node counts per level: "years,months,days".
QString shape(ConnectionBase &backup)
{
    // Year, month and day nodes are counted apart from their samples, so two nodes made for the
    // same day would show here even if dump() printed the right lines.
    quint64 months = 0, days = 0;
    for (quint64 y = 0; y < backup.count(); ++y) {
        LogTreeItem *year = backup.objectAtIndex(y);
        months += year->count();
        for (quint64 m = 0; m < year->count(); ++m)
            days += year->objectAtIndex(m)->count();
    }
    return QStringLiteral("%1,%2,%3").arg(backup.count()).arg(months).arg(days);
}

// Members are destroyed in reverse order, so the catalogue goes before the folder it reads from.
// "backup" points into the catalogue and must not be used after it.
struct Loaded {
    BackupRootBuilder root;
    std::unique_ptr<ConnectionFiles> catalogue;
    ConnectionBase *backup = nullptr;
    QString initialName;
};

// Builds a root with one backup, fetches the catalogue and returns both without loading any rows.
// The catalogue reads from the builder's folder, which is why they are kept together.
std::unique_ptr<Loaded> makeBackup(
    const Rows &cell, const Rows &wifi, LocationDbOptions options = {}, const Rows &cdma = {})
{
    auto l = std::make_unique<Loaded>();
    BackupSpec contents;
    contents.cellRows = cell;
    contents.wifiRows = wifi;
    contents.cdmaRows = cdma;
    contents.dbOptions = options;
    l->root.addBackup(QStringLiteral("b"), contents);
    l->catalogue = std::make_unique<ConnectionFiles>(l->root.root());
    l->catalogue->fetchLogs();
    // With any other number of entries "backup" stays null, which grouping() checks before it uses
    // the pointer.
    if (l->catalogue->count() == 1) {
        l->backup = l->catalogue->objectAtIndex(0);
        // Taken before loading, so a test can tell exactly what loading added to the name.
        l->initialName = l->backup->name();
    }
    return l;
}

} // namespace

class TestLoader : public QObject {
    Q_OBJECT

private slots:
    void grouping_data();
    void grouping();
    void nameGainsCountOnlyWhenRowsWereRead_data();
    void nameGainsCountOnlyWhenRowsWereRead();
    void missingDatabase();
    void missingWifiTable();
    void loadsOnceAndOnlyWhenAsked();
    void containment();
    void walDatabaseLeavesFolderUnchanged();
    void cdmaTable_data();
    void cdmaTable();
    void detailsOfTheKeptRow_data();
    void detailsOfTheKeptRow();
    void detailColumnsFollowEachTablesSchema();
};

void TestLoader::grouping_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<Rows>("cell");
    QTest::addColumn<Rows>("wifi");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("shape");

    // 9:05:03 in UTC. The rows below add seconds to it, so t + 20 reads 9:05:23.
    const qint64 t = qint64(timestampAt(2011, 3, 5, 9, 5, 3));
    QTest::newRow("one fix") << QByteArray("UTC") << Rows {row(37.33, -122.03, t)} << Rows {}
                             << QStringList {"2011/3/5 9:05:03 37.330000 -122.030000"}
                             << QStringLiteral("1,1,1");
    // The order is by time alone: the Wi-Fi row at t + 10 lands between two cell rows that were
    // stored in reverse.
    QTest::newRow("rows sorted across tables")
        << QByteArray("UTC") << Rows {row(1, 1, t + 20), row(2, 2, t)} << Rows {row(3, 3, t + 10)}
        << QStringList {"2011/3/5 9:05:03 2.000000 2.000000", "2011/3/5 9:05:13 3.000000 3.000000",
               "2011/3/5 9:05:23 1.000000 1.000000"}
        << QStringLiteral("1,1,1");
    // Rows of equal time give one sample, and the cell table goes first.
    QTest::newRow("same time in both tables: one sample, the cell fix")
        << QByteArray("UTC") << Rows {row(1.5, 2.5, t)} << Rows {row(3.5, 4.5, t)}
        << QStringList {"2011/3/5 9:05:03 1.500000 2.500000"} << QStringLiteral("1,1,1");
    // An integer 300 and a real 300.0 are the same time, five minutes after midnight on 1 January
    // 2001, so they tie like any other pair.
    QTest::newRow("integer and real times of equal value")
        << QByteArray("UTC") << Rows {row(1, 2, qint64(300))} << Rows {row(3, 4, 300.0)}
        << QStringList {"2001/1/1 0:05:00 1.000000 2.000000"} << QStringLiteral("1,1,1");
    // A row is dropped only when both coordinates are zero, with -0.0 counting as zero. One zero
    // alone is a real position on the equator or the prime meridian, so the rows at t + 1 and t +
    // 2 stay.
    QTest::newRow("zero positions")
        << QByteArray("UTC")
        << Rows {row(0, 0, t), row(0.0, 5, t + 1), row(5, 0.0, t + 2), row(-0.0, 0, t + 3)}
        << Rows {}
        << QStringList {"2011/3/5 9:05:04 0.000000 5.000000", "2011/3/5 9:05:05 5.000000 0.000000"}
        << QStringLiteral("1,1,1");
    // The tie is settled before the position is looked at: the cell row at t wins, gives no
    // sample, and still shuts out the Wi-Fi row at t. Dropping zero positions first would let (1,
    // 1) through.
    QTest::newRow("a zero position suppresses a later fix at the same time")
        << QByteArray("UTC") << Rows {row(0, 0, t)} << Rows {row(1, 1, t), row(2, 2, t + 1)}
        << QStringList {"2011/3/5 9:05:04 2.000000 2.000000"} << QStringLiteral("1,1,1");
    // A missing latitude, longitude or time each costs the row its sample; the complete row at t +
    // 3 shows that the rest still load.
    QTest::newRow("NULLs give no sample")
        << QByteArray("UTC")
        << Rows {row(QVariant(), 1, t), row(1, QVariant(), t + 1), row(1, 1, QVariant()),
               row(4, 4, t + 3)}
        << Rows {} << QStringList {"2011/3/5 9:05:06 4.000000 4.000000"} << QStringLiteral("1,1,1");
    // Text is not converted, even when it reads as a number like "12.5".
    QTest::newRow("text and bytes count as no value")
        << QByteArray("UTC")
        << Rows {row(QStringLiteral("12.5"), 1, t), row(1, QByteArray("\x01\x02"), t + 1),
               row(1, 1, QStringLiteral("now")), row(4, 4, t + 3)}
        << Rows {} << QStringList {"2011/3/5 9:05:06 4.000000 4.000000"} << QStringLiteral("1,1,1");
    // Infinities, NaN and a time as far off as 1e300 must neither stop the load nor disturb the
    // sorting of the good row.
    QTest::newRow("times no calendar holds give no sample")
        << QByteArray("UTC")
        << Rows {row(1, 1, std::numeric_limits<double>::infinity()),
               row(1, 1, -std::numeric_limits<double>::infinity()), row(1, 1, 1e300),
               row(1, 1, std::numeric_limits<double>::quiet_NaN()), row(2, 2, t)}
        << Rows {} << QStringList {"2011/3/5 9:05:03 2.000000 2.000000"} << QStringLiteral("1,1,1");
    // 4:30 UTC on 1 January is 23:30 the evening before in New York, five hours behind. Grouping
    // by UTC would put both fixes into one day of 2012.
    QTest::newRow("year boundary in local time")
        << QByteArray("America/New_York")
        << Rows {row(1, 1, qint64(timestampAt(2012, 1, 1, 4, 30))),
               row(2, 2, qint64(timestampAt(2012, 1, 1, 5, 30)))}
        << Rows {}
        << QStringList {"2011/12/31 23:30:00 1.000000 1.000000",
               "2012/1/1 0:30:00 2.000000 2.000000"}
        << QStringLiteral("2,2,2");
    // Day 5 of March and day 5 of April must not merge. timestampAt without a time of day means
    // noon UTC, shown as 13:00 in winter and 14:00 in summer time.
    QTest::newRow("same day number in two months")
        << QByteArray("Europe/Berlin")
        << Rows {row(1, 1, qint64(timestampAt(2011, 3, 5))),
               row(2, 2, qint64(timestampAt(2011, 4, 5)))}
        << Rows {}
        << QStringList {"2011/3/5 13:00:00 1.000000 1.000000",
               "2011/4/5 14:00:00 2.000000 2.000000"}
        << QStringLiteral("1,2,2");
    // In March this zone is on summer time, 11 hours ahead, so 13:00 UTC is exactly midnight and
    // the fix belongs to the next day.
    QTest::newRow("day in Lord Howe's half-hour zone")
        << QByteArray("Australia/Lord_Howe")
        << Rows {row(1, 1, qint64(timestampAt(2011, 3, 5, 13, 0)))} << Rows {}
        << QStringList {"2011/3/6 0:00:00 1.000000 1.000000"} << QStringLiteral("1,1,1");
    // Times are rounded towards the past, not towards zero: -0.5 becomes -1, the last second of
    // 2000, and 59.9 becomes 59. Cutting towards zero would move the first fix into 2001.
    QTest::newRow("fractions cut downwards")
        << QByteArray("UTC") << Rows {row(1, 1, -0.5), row(2, 2, 59.9)} << Rows {}
        << QStringList {"2000/12/31 23:59:59 1.000000 1.000000",
               "2001/1/1 0:00:59 2.000000 2.000000"}
        << QStringLiteral("2,2,2");
}

void TestLoader::grouping()
{
    QFETCH(QByteArray, zone);
    QFETCH(Rows, cell);
    QFETCH(Rows, wifi);
    QFETCH(QStringList, expected);
    QFETCH(QString, shape);

    // Set before the backup is made and alive until the end, because both the grouping and the
    // printed times depend on the zone.
    TimeZoneGuard tz(zone.constData());
    auto l = makeBackup(cell, wifi);
    QVERIFY(l->backup);
    QCOMPARE(dump(*l->backup), expected);
    // The column fetched above hides the function of the same name, hence the leading colons.
    QCOMPARE(::shape(*l->backup), shape);
    // The name counts the samples kept, not the rows stored: three of the five rows of one case
    // may go, and the suffix follows the two that stay.
    QCOMPARE(l->backup->name(), l->initialName + QStringLiteral(", %1").arg(expected.size()));
}

void TestLoader::nameGainsCountOnlyWhenRowsWereRead_data()
{
    QTest::addColumn<Rows>("cell");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("no rows: name unchanged") << Rows {} << QString();
    // Rows were read here, though none gave a sample, so the name does gain a count, and the count
    // is 0.
    QTest::newRow("all rows skipped: ', 0'") << Rows {row(0, 0, 10), row(1, 1, QVariant()),
        row(QVariant(), 1, 11)} << QStringLiteral(", 0");
}

void TestLoader::nameGainsCountOnlyWhenRowsWereRead()
{
    QFETCH(Rows, cell);
    QFETCH(QString, suffix);
    auto l = makeBackup(cell, {});
    // Before loading, a backup claims to have children because nobody has looked yet. count() does
    // the reading, and after that an empty backup no longer offers to expand.
    QVERIFY(l->backup->isItemExpandable());
    QCOMPARE(l->backup->count(), 0u);
    QVERIFY(!l->backup->isItemExpandable());
    QCOMPARE(l->backup->name(), l->initialName + suffix);
}

void TestLoader::missingDatabase()
{
    BackupRootBuilder root;
    BackupSpec contents;
    contents.writeDatabase = false;
    const QString folder = root.addBackup(QStringLiteral("b"), contents);
    ConnectionFiles catalogue(root.root());
    catalogue.fetchLogs();
    ConnectionBase *b = catalogue.objectAtIndex(0);
    const QString name = b->name();
    // Listed before the first attempt to open the database, so whatever that attempt adds to the
    // folder shows up at the end.
    const QStringList before = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden);

    QVERIFY(b->isItemExpandable());
    // Must be announced before the call that logs it; the test fails if the message doesn't come.
    // The error number is left open.
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(QStringLiteral("^error opening!: \\d+$")));
    QCOMPARE(b->count(), 0u);
    QVERIFY(!b->isItemExpandable());
    QCOMPARE(b->count(), 0u); // not tried again: no second log line
    QCOMPARE(b->name(), name);
    // SQLite's plain open creates a missing file, so this tells whether the backup was opened in a
    // way that doesn't.
    QVERIFY(!QFile::exists(b->dbFilePath()));
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden), before);
}

void TestLoader::missingWifiTable()
{
    LocationDbOptions options;
    options.wifiTable = false;
    auto l = makeBackup({row(1, 2, qint64(timestampAt(2011, 3, 5)))}, {}, options);
    // Both messages are expected from the one failed query. Its column list has no accuracy or
    // confidence, since there is no table whose schema could show them.
    QTest::ignoreMessage(QtWarningMsg, "DB Error: 1 \"no such table: WifiLocation\"");
    QTest::ignoreMessage(
        QtWarningMsg, "DB Query: SELECT latitude,longitude,timestamp FROM WifiLocation;");
    // The cell row survives the failed Wi-Fi query, and the name still gains its count.
    QCOMPARE(l->backup->count(), 1u);
    QCOMPARE(l->backup->name(), l->initialName + QStringLiteral(", 1"));
}

void TestLoader::loadsOnceAndOnlyWhenAsked()
{
    auto l = makeBackup(
        {row(1, 2, qint64(timestampAt(2011, 3, 5))), row(1, 2, qint64(timestampAt(2012, 3, 5)))},
        {});
    ConnectionBase *b = l->backup;
    // None of the calls up to isLoaded() may read the database. A backup contains itself, which
    // can be answered without children, and a sample it has never seen is simply not contained.
    QVERIFY(b->indirectlyContains(b));
    LocationSample stranger;
    QVERIFY(!b->indirectlyContains(&stranger));
    QVERIFY(b->isItemExpandable());
    QCOMPARE(b->name(), l->initialName);
    QVERIFY(!b->isLoaded());

    // The two fixes lie in different years, hence two children. Repeated calls and fetchIfNeeded()
    // must not load again, which would show as a second suffix on the name.
    QCOMPARE(b->count(), 2u);
    QCOMPARE(b->count(), 2u);
    b->fetchIfNeeded();
    QCOMPARE(b->name(), l->initialName + QStringLiteral(", 2"));
}

void TestLoader::containment()
{
    const qint64 t = qint64(timestampAt(2011, 3, 5));
    // Forty days after 5 March is 14 April, so the year has two months to tell apart.
    auto l = makeBackup({row(1, 2, t), row(3, 4, t + 86400 * 40)}, {});
    ConnectionBase *b = l->backup;
    LogTreeItem *year = b->objectAtIndex(0);
    LogTreeItem *firstDay = year->objectAtIndex(0)->objectAtIndex(0);
    LogTreeItem *sample = firstDay->objectAtIndex(0);
    LogTreeItem *otherMonth = year->objectAtIndex(1);

    QVERIFY(b->indirectlyContains(sample));
    QVERIFY(year->indirectlyContains(sample));
    QVERIFY(!otherMonth->indirectlyContains(sample));
    // Containment runs downwards only: a day doesn't contain the year above it.
    QVERIFY(!firstDay->indirectlyContains(year));

    // An equal sample from another backup of the same device counts as contained.
    auto twin = makeBackup({row(1, 2, t)}, {});
    LogTreeItem *twinSample
        = twin->backup->objectAtIndex(0)->objectAtIndex(0)->objectAtIndex(0)->objectAtIndex(0);
    QVERIFY(b->indirectlyContains(twinSample));
    // For a list it is enough that one entry contains the node; here the first doesn't and the
    // second does.
    const NodeList list {otherMonth, year};
    QVERIFY(indirectlyContains(list, twinSample));
}

void TestLoader::walDatabaseLeavesFolderUnchanged()
{
    LocationDbOptions options;
    // Reading a database in write-ahead mode normally makes SQLite put helper files beside it, so
    // the folder is listed before and after loading.
    options.wal = true;
    auto l = makeBackup({row(1, 2, qint64(timestampAt(2011, 3, 5)))},
        {row(3, 4, qint64(timestampAt(2011, 3, 6)))}, options);
    const QString folder = l->backup->childPath();
    const auto listing
        = [&] { return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System); };
    const QStringList before = listing();
    // Both fixes are in the same year, so there is one child; the ", 2" in the name shows that
    // both tables were read.
    QCOMPARE(l->backup->count(), 1u);
    QCOMPARE(l->backup->name(), l->initialName + QStringLiteral(", 2"));
    QCOMPARE(listing(), before);
}

void TestLoader::cdmaTable_data()
{
    QTest::addColumn<Rows>("cell");
    QTest::addColumn<Rows>("wifi");
    QTest::addColumn<bool>("cdmaTable");
    QTest::addColumn<Rows>("cdma");
    QTest::addColumn<QStringList>("expected"); // sample names and tables, in tree order
    // The same document comes from a database without the CDMA table whose cell table holds
    // these rows.
    QTest::addColumn<Rows>("sameAsCells");

    const qint64 t = qint64(timestampAt(2011, 3, 5, 9, 5, 3));
    const Rows cell {row(1, 1, t + 20)};
    const Rows wifi {row(2, 2, t + 10)};
    const Rows cdma {row(3, 3, t), row(4, 4, t + 30)};
    // Sorted by time, the tables alternate: CDMA at t, Wi-Fi at t + 10, cell at t + 20, CDMA at t
    // + 30.
    QTest::newRow("CDMA rows join the sort")
        << cell << wifi << true << cdma
        << QStringList {"9:05:03 3.000000 3.000000 cdma", "9:05:13 2.000000 2.000000 wifi",
               "9:05:23 1.000000 1.000000 cell", "9:05:33 4.000000 4.000000 cdma"}
        << Rows {row(1, 1, t + 20), row(2, 2, t + 10), row(3, 3, t), row(4, 4, t + 30)};
    const QStringList twoTables {
        "9:05:13 2.000000 2.000000 wifi", "9:05:23 1.000000 1.000000 cell"};
    QTest::newRow("an empty CDMA table")
        << cell << wifi << true << Rows {} << twoTables << (cell + wifi);
    // Must give the same result as an empty table.
    QTest::newRow("no CDMA table")
        << cell << wifi << false << Rows {} << twoTables << (cell + wifi);
    QTest::newRow("only CDMA rows")
        << Rows {} << Rows {} << true << cdma
        << QStringList {"9:05:03 3.000000 3.000000 cdma", "9:05:33 4.000000 4.000000 cdma"} << cdma;
    // Together with the next case this fixes the rank of the tables in a tie: cell, then Wi-Fi,
    // then CDMA.
    QTest::newRow("a CDMA row tying with a cell row: the cell row")
        << Rows {row(1, 1, t)} << Rows {} << true << Rows {row(3, 3, t)}
        << QStringList {"9:05:03 1.000000 1.000000 cell"} << Rows {row(1, 1, t)};
    QTest::newRow("a CDMA row tying with a Wi-Fi row: the Wi-Fi row")
        << Rows {} << Rows {row(2, 2, t)} << true << Rows {row(3, 3, t)}
        << QStringList {"9:05:03 2.000000 2.000000 wifi"} << Rows {row(2, 2, t)};
    // As with Wi-Fi, a winning row without a position gives no sample and still takes the time
    // from the CDMA row.
    QTest::newRow("a cell row without a position suppresses a CDMA fix at its time")
        << Rows {row(0, 0, t)} << Rows {} << true << Rows {row(3, 3, t), row(4, 4, t + 30)}
        << QStringList {"9:05:33 4.000000 4.000000 cdma"} << Rows {row(4, 4, t + 30)};
    // Within one table the first row of a tie wins too: (5, 5) stays and (6, 6) at the same time
    // goes.
    QTest::newRow("CDMA rows skipped like the others")
        << Rows {} << Rows {} << true
        << Rows {row(0, 0, t), row(QVariant(), 1, t + 1), row(1, 1, QVariant()), row(5, 5, t + 2),
               row(6, 6, t + 2)}
        << QStringList {"9:05:05 5.000000 5.000000 cdma"} << Rows {row(5, 5, t + 2)};
}

void TestLoader::cdmaTable()
{
    QFETCH(Rows, cell);
    QFETCH(Rows, wifi);
    QFETCH(bool, cdmaTable);
    QFETCH(Rows, cdma);
    QFETCH(QStringList, expected);
    QFETCH(Rows, sameAsCells);
    // Nothing is logged, for a missing CDMA table least of all.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));

    // The expected lines hold clock times, so the zone must be fixed before they are read.
    TimeZoneGuard tz("UTC");
    LocationDbOptions options;
    options.cdmaTable = cdmaTable;
    auto l = makeBackup(cell, wifi, options, cdma);
    QCOMPARE(sourcesOf(*l->backup), expected);
    QCOMPARE(l->backup->name(), l->initialName + QStringLiteral(", %1").arg(expected.size()));

    // The document doesn't tell which table a fix came from, so the same fixes stored as cell rows
    // must give identical bytes.
    auto reference = makeBackup(sameAsCells, {});
    QCOMPARE(yearsDocument(*l->backup), yearsDocument(*reference->backup));
}

void TestLoader::detailsOfTheKeptRow_data()
{
    QTest::addColumn<bool>("fullColumns");
    QTest::addColumn<QVariant>("accuracy");
    QTest::addColumn<QVariant>("confidence");
    QTest::addColumn<float>("expectedAccuracy"); // negative: unknown
    QTest::addColumn<int>("expectedConfidence"); // negative: unknown

    // Known values pass through unchanged. Unknown ones are -1 in both fields, so zero metres and
    // a confidence of 0 remain real values.
    QTest::newRow("the device's values") << true << QVariant(65.0) << QVariant(70) << 65.0f << 70;
    QTest::newRow("a fraction of a metre, no confidence")
        << true << QVariant(36.17) << QVariant(0) << 36.17f << 0;
    QTest::newRow("zero metres") << true << QVariant(0.0) << QVariant(50) << 0.0f << 50;
    QTest::newRow("negative: unknown") << true << QVariant(-1.0) << QVariant(-1) << -1.0f << -1;
    QTest::newRow("NULL: unknown") << true << QVariant() << QVariant() << -1.0f << -1;
    // Text is not read as a number here either, even when it starts with one.
    QTest::newRow("text and bytes: unknown")
        << true << QVariant(QStringLiteral("65 m")) << QVariant(QByteArray("\x46")) << -1.0f << -1;
    // 1e300 doesn't fit a float, and 70.5 is not rounded; each counts as unknown.
    QTest::newRow("beyond a float, and a confidence of no whole number")
        << true << QVariant(1e300) << QVariant(70.5) << -1.0f << -1;
    // The storage type doesn't matter as long as the value fits: the integer 1000 is a valid
    // accuracy, and the real 80.0 a valid confidence.
    QTest::newRow("an integer accuracy, a real confidence of a whole number")
        << true << QVariant(qint64(1000)) << QVariant(80.0) << 1000.0f << 80;
    // The confidence is kept in 16 bits. 2 to the power of 40 must not be cut down to its low
    // bits, which are all zero and would read as a confidence of 0. The accuracy beside it is
    // kept.
    QTest::newRow("confidence beyond 16 bits: unknown")
        << true << QVariant(5.0) << QVariant(qint64(1) << 40) << 5.0f << -1;
    // The values are given but have no column to go to, so both details are unknown while the
    // samples still appear.
    QTest::newRow("tables without the columns keep their rows")
        << false << QVariant(65.0) << QVariant(70) << -1.0f << -1;
}

// The first row of a tie decides the sample's details, in every table.
void TestLoader::detailsOfTheKeptRow()
{
    QFETCH(bool, fullColumns);
    QFETCH(QVariant, accuracy);
    QFETCH(QVariant, confidence);
    QFETCH(float, expectedAccuracy);
    QFETCH(int, expectedConfidence);
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));

    const qint64 t = qint64(timestampAt(2011, 3, 5));
    LocationDbOptions options;
    options.fullColumns = fullColumns;
    // Tied rows of later tables, with other details, lose: cell before Wi-Fi before CDMA.
    auto l = makeBackup({row(1, 1, t, accuracy, confidence)},
        {row(2, 2, t + 1, accuracy, confidence), row(9, 9, t, 9.0, 9)}, options,
        {row(3, 3, t + 2, accuracy, confidence), row(9, 9, t, 9.0, 9), row(9, 9, t + 1, 9.0, 9),
            row(4, 4, t + 3, accuracy, confidence)});
    const QList<LocationSample *> samples = samplesOf(*l->backup);
    // Eight rows go in. The three at (9, 9) tie with earlier tables and lose, and the rest that
    // remain lie at t, t + 1, t + 2 and t + 3, or the order of "sources" below would not fit.
    QCOMPARE(samples.size(), 4);
    const FixSource sources[]
        = {FixSource::Cell, FixSource::Wifi, FixSource::Cdma, FixSource::Cdma};
    for (int i = 0; i < 4; ++i) {
        const LocationSample *s = samples[i];
        QCOMPARE(s->source(), sources[i]);
        QCOMPARE(s->horizontalAccuracy(), expectedAccuracy);
        QCOMPARE(s->confidence(), expectedConfidence);
        // Checks the combined record as well as the single getters. The expected confidences run
        // from -1 to 80, so the cast to 16 bits loses nothing.
        const FixDetails details {sources[i], expectedAccuracy, qint16(expectedConfidence)};
        QCOMPARE(s->details(), details);
    }
}

// Each table is asked for the detail columns its schema shows, whatever their letter case, and
// for no others; rows of a table without them are all kept.
void TestLoader::detailColumnsFollowEachTablesSchema()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    BackupRootBuilder root;
    BackupSpec contents;
    // The builder writes no database, so the test can create one with its own schemas at the path
    // the loader looks in.
    contents.writeDatabase = false;
    const QString folder = root.addBackup(QStringLiteral("b"), contents);
    const QString path = folder + QLatin1Char('/') + QLatin1String(kLocationFileId);
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    // One table has only accuracy, one only confidence in capitals, one neither. "Other" has both
    // but is no table the loader reads. Time comes first in these tables, so values have to be
    // found by column name, not by position.
    const int rc = sqlite3_exec(db,
        "CREATE TABLE cellLocation (Timestamp, Latitude, Longitude, HorizontalAccuracy);"
        "INSERT INTO cellLocation VALUES (321090303, 1, 1, 65.5);"
        "CREATE TABLE WifiLocation (Timestamp, Latitude, Longitude, CONFIDENCE);"
        "INSERT INTO WifiLocation VALUES (321090304, 2, 2, 70);"
        "CREATE TABLE CDMACELLLOCATION (Timestamp, Latitude, Longitude);"
        "INSERT INTO CDMACELLLOCATION VALUES (321090305, 3, 3);"
        "CREATE TABLE Other (Timestamp, Latitude, Longitude, HorizontalAccuracy, Confidence);"
        "INSERT INTO Other VALUES (321090306, 4, 4, 1, 1);",
        nullptr, nullptr, nullptr);
    // Closed before the result is checked, because a failing check returns from the function and
    // would leave the handle open.
    sqlite3_close(db);
    QCOMPARE(rc, SQLITE_OK);

    ConnectionFiles catalogue(root.root());
    catalogue.fetchLogs();
    const QList<LocationSample *> samples = samplesOf(*catalogue.objectAtIndex(0));
    // Three, not four: the row in "Other" must not appear. A query for a column that a table lacks
    // would log an error and fail the test through failOnWarning.
    QCOMPARE(samples.size(), 3);
    // The fixes are a second apart, so the samples come in table order, each with the one detail
    // its table has and -1 for the rest.
    QCOMPARE(samples[0]->details(), (FixDetails {FixSource::Cell, 65.5f, -1}));
    QCOMPARE(samples[1]->details(), (FixDetails {FixSource::Wifi, -1.0f, 70}));
    QCOMPARE(samples[2]->details(), (FixDetails {FixSource::Cdma, -1.0f, -1}));
}

QTEST_GUILESS_MAIN(TestLoader)
#include "tst_loader.moc"
