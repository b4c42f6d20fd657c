// `days` against `tree`: the same fixes, days, names, notes, errors and exit status, in the
// zone and locale of the run.
#include "BackupBuilder.h"
#include "Timestamps.h"
#include "core/DateServices.h"

#include <QProcess>
#include <QTest>

using namespace fixtures;

namespace {

// The default status of -1 marks a run that did not finish, and run() also uses it for a crash. It
// equals none of the statuses 0, 1 and 2 that the tests expect, so such a run fails its status
// check.
struct Run {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// The days that a printed tree of whole backups shows: its backup lines as they are, then per
// day "  yyyy-MM-dd<TAB>COUNT<TAB>FIRST<TAB>LAST" from the year, month and day above its fixes.
QByteArray daysOfTree(const QByteArray &tree)
{
    // These names come from the locale of the test process, while the tree is printed by a child
    // process. The lookup works because run() hands its own environment on unchanged, so both see
    // one locale.
    const QStringList months = DateServices::shortMonthSymbols();
    QByteArray days;
    int year = 0, month = 0, day = 0, count = 0;
    QByteArray first, last;
    // Writes the pending day, if it has a fix, and clears just the count: first and last are
    // overwritten by the next day's fixes. With a count of zero it adds nothing, so it can be
    // called at any heading.
    auto flush = [&] {
        if (count)
            days += QStringLiteral("  %1-%2-%3\t%4\t")
                        .arg(year, 4, 10, QLatin1Char('0'))
                        .arg(month, 2, 10, QLatin1Char('0'))
                        .arg(day, 2, 10, QLatin1Char('0'))
                        .arg(count)
                        .toUtf8()
                + first + '\t' + last + '\n';
        count = 0;
    };
    for (const QByteArray &line : tree.split('\n')) {
        if (line.isEmpty())
            continue;
        // The indentation tells the level: "    Mar" has 7 bytes and 3 once trimmed, so depth 4, a
        // month. trimmed() cuts both ends, so a space at the end of a line would count as
        // indentation too.
        const qsizetype depth = line.size() - line.trimmed().size();
        const QByteArray text = line.mid(depth);
        switch (depth) {
        case 0:
            // The last day of the backup before must be written ahead of this line, or it would
            // land beneath the wrong backup.
            flush();
            days += line + '\n';
            break;
        case 2:
            // Flushed before the year changes, since the pending day is formatted from the current
            // year, month and day. The month and day cases keep the same order.
            flush();
            year = text.toInt();
            break;
        case 4:
            flush();
            // "Mar" is at index 2, which gives month 3. An unknown name gives -1 + 1 = 0, so the
            // day reads "00" for its month and the comparison shows it.
            month = int(months.indexOf(QString::fromUtf8(text))) + 1;
            break;
        case 6:
            flush();
            day = text.toInt();
            break;
        default:
            // Fix lines are indented by 8. Of "        7:00:00 10.000000 20.000000" the text up to
            // the first space is kept, so the time is "7:00:00", as printed and without padding.
            last = text.left(text.indexOf(' '));
            // The old count is tested, so just the first fix of a day sets first. A day with one
            // fix gets the same time in both columns.
            if (!count++)
                first = last;
        }
    }
    // No heading follows the last day, so it has to be written here.
    flush();
    return days;
}

} // namespace

// The expected text is derived from the program's own tree output or from another run of days, so
// no zone or locale is written into these tests. The backups are built once and shared by all test
// functions, which read them through child processes.
class TestDays : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void daysOfTheTree_data();
    void daysOfTheTree();
    void nodesBeneathABackup_data();
    void nodesBeneathABackup();
    void fixesOfADayShareItsLine();
    void errorsAsTree_data();
    void errorsAsTree();

private:
    Run run(const QStringList &arguments, const QString &output = {});
    BackupRootBuilder root_;
};

// Runs the program on the shared root and waits up to 60 seconds. A program that cannot start or
// does not finish in time gives a default Run, with status -1 and no output.
Run TestDays::run(const QStringList &arguments, const QString &output)
{
    QProcess p;
    // With a file named here the output goes there and not into the pipe, so Run::out stays empty.
    if (!output.isEmpty())
        p.setStandardOutputFile(output);
    p.start(QStringLiteral(LOCATION_EXPORT),
        QStringList {QStringLiteral("--backup-root"), root_.root()} + arguments);
    if (!p.waitForFinished(60000))
        return {};
    // exitCode() has a meaning only after a normal exit, so a crash is turned into -1.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
        p.readAllStandardError()};
}

void TestDays::initTestCase()
{
    // New York's spring change (2011-03-13 07:00 UTC) and Lord Howe's autumn one (2011-04-02
    // 15:00 UTC, half an hour back), local midnights on either side, a fraction of a second
    // that is cut, and a name with a control character that is escaped.
    BackupSpec phone;
    phone.info[QStringLiteral("Device Name")] = QStringLiteral("Phone\x1b[31m");
    // In New York the first pairs fall around midnight: 04:59:59 UTC is 23:59:59 on 12 March,
    // 05:00 is 0:00:00 on the 13th. In Lord Howe's summer time, UTC+11, midnight lies between
    // 12:59:59 and 13:00 UTC instead.
    phone.cellRows = {
        {52.50, 13.40, timestampAt(2011, 3, 12, 12)},
        {52.51, 13.41, timestampAt(2011, 3, 13, 4, 59, 59)},
        {52.52, 13.42, timestampAt(2011, 3, 13, 5)},
        {52.53, 13.43, timestampAt(2011, 3, 13, 6, 59, 59)},
        {10.00, 20.00, timestampAt(2011, 3, 13, 7)},
        {10.01, 20.01, timestampAt(2011, 3, 13, 12, 59, 59)},
        {10.02, 20.02, timestampAt(2011, 3, 13, 13)},
        {10.03, 20.03, timestampAt(2011, 3, 14, 3, 59, 59, 900)},
        {10.04, 20.04, timestampAt(2011, 3, 14, 4)},
    };
    // 13:00 UTC on 2 April is midnight at UTC+11. After the change the offset is 10:30, so the
    // next midnight is at 13:30 UTC, and the last two rows lie on either side of it.
    phone.wifiRows = {
        {-31.55, 159.08, timestampAt(2011, 4, 2, 12, 59, 59)},
        {-31.56, 159.09, timestampAt(2011, 4, 2, 13)},
        {-31.57, 159.10, timestampAt(2011, 4, 2, 14, 59, 59)},
        {-31.58, 159.11, timestampAt(2011, 4, 2, 15)},
        {-31.59, 159.12, timestampAt(2011, 4, 3, 13, 29, 59)},
        {-31.60, 159.13, timestampAt(2011, 4, 3, 13, 30)},
    };
    root_.addBackup(QStringLiteral("phone"), phone);
    BackupSpec tablet;
    tablet.info[QStringLiteral("Device Name")] = QStringLiteral("Tablet");
    // Twelve fixes from 00:00 to 22:11 UTC, two hours and a minute apart. In a zone away from UTC
    // they spread over two local days: in New York the first two belong to 14 June.
    for (int i = 0; i < 12; ++i)
        tablet.wifiRows.append({48.1 + i * 1e-3, 11.5, timestampAt(2013, 6, 15, 2 * i, i)});
    root_.addBackup(QStringLiteral("tablet"), tablet);
    // Keeps its line and has its note, in days as in tree.
    BackupSpec garbled;
    garbled.info[QStringLiteral("Device Name")] = QStringLiteral("Garbled");
    // The length is given because the text holds a NUL, at which a plain conversion would stop.
    // The 34 bytes are 15 characters, that NUL, 17 more characters and the literal's own
    // terminator.
    garbled.databaseBytes = QByteArray("SQLite format 2\0 and then nothing", 34);
    root_.addBackup(QStringLiteral("garbled"), garbled);
}

void TestDays::daysOfTheTree_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("every backup") << QStringList {};
    QTest::newRow("backups named, one twice") << QStringList {QStringLiteral("tablet"),
        QStringLiteral("garbled"), QStringLiteral("phone"), QStringLiteral("tablet")};
    QTest::newRow("a local day") << QStringList {
        QStringLiteral("--since=2011-03-13"), QStringLiteral("--until=2011-03-13")};
    QTest::newRow("an instant on") << QStringList {QStringLiteral("--since=2011-04-02T15:00:00Z")};
    // The northern edge of -31.565 falls between two wifi rows: -31.56 is out, -31.57 to -31.60
    // are in.
    QTest::newRow("a box") << QStringList {QStringLiteral("--bbox=-32,159,-31.565,160")};
    // The second cell row is about 1.3 km from the centre and stays. The third is over 2.2 km to
    // the north and goes.
    QTest::newRow("a radius") << QStringList {QStringLiteral("--near=52.5,13.4,2000")};
    QTest::newRow("a source") << QStringList {QStringLiteral("--source=wifi")};
    QTest::newRow("nothing kept") << QStringList {QStringLiteral("--since=2030-01-01")};
}

void TestDays::daysOfTheTree()
{
    QFETCH(QStringList, arguments);
    const Run tree = run(QStringList {QStringLiteral("tree")} + arguments);
    const Run days = run(QStringList {QStringLiteral("days")} + arguments);
    QCOMPARE(tree.status, 0);
    QCOMPARE(days.status, 0);
    // Holds for each row of the table, as does the check for "Garbled" below, so a new row that
    // names backups has to include both phone and garbled.
    QVERIFY(tree.out.contains("Phone\\x1b[31m"));
    QCOMPARE(days.out, daysOfTree(tree.out));
    QCOMPARE(days.err, tree.err);
    QVERIFY(days.err.contains("Garbled"));
}

// A node beneath a backup gives the backup's line and the days of its fixes, the same as the
// whole backup kept to that node's local days.
void TestDays::nodesBeneathABackup_data()
{
    QTest::addColumn<QStringList>("nodes");
    QTest::addColumn<QStringList>("filters");
    QTest::newRow("a year") << QStringList {QStringLiteral("tablet/2013")} << QStringList {};
    QTest::newRow("a month") << QStringList {QStringLiteral("phone/2011/3")}
                             << QStringList {QStringLiteral("--until=2011-03-31")};
    QTest::newRow("a day") << QStringList {QStringLiteral("phone/2011/3/13")}
                           << QStringList {QStringLiteral("--since=2011-03-13"),
                                  QStringLiteral("--until=2011-03-13")};
    // Phone has fixes in these two months and no others, so the whole backup needs no filter. The
    // equal output also demands one backup line and the days in date order, whichever node is
    // named first.
    QTest::newRow("two months, the later first") << QStringList {QStringLiteral("phone/2011/4"),
        QStringLiteral("phone/2011/3")} << QStringList {};
}

void TestDays::nodesBeneathABackup()
{
    QFETCH(QStringList, nodes);
    QFETCH(QStringList, filters);
    // "phone/2011/3/13" gives "phone". Only the first node is looked at, so the nodes of one row
    // must belong to one backup.
    const QString backup = nodes.first().section(QLatin1Char('/'), 0, 0);
    const Run part = run(QStringList {QStringLiteral("days")} + nodes);
    const Run whole = run(QStringList {QStringLiteral("days"), backup} + filters);
    QCOMPARE(part.status, 0);
    QCOMPARE(part.out, whole.out);
    // Asks for the backup's line and at least one day, so that two outputs without days do not
    // pass as equal.
    QVERIFY(part.out.count('\n') > 1);
}

// Two fixes named one by one, the later first: one line for their day, with both.
void TestDays::fixesOfADayShareItsLine()
{
    const Run day = run({QStringLiteral("days"), QStringLiteral("phone/2011/3/13")});
    QCOMPARE(day.status, 0);
    const QList<QByteArray> fields = day.out.split('\n').value(1).split('\t');
    QCOMPARE(fields.size(), 4);
    const QString node = QStringLiteral("phone/2011/3/13/");
    // The times printed for the day serve as node names, so this holds in any zone. The day's last
    // time, field 3, is passed before its first, field 2.
    const Run two = run({QStringLiteral("days"), node + QString::fromLatin1(fields[3]),
        node + QString::fromLatin1(fields[2])});
    QCOMPARE(two.status, 0);
    QCOMPARE(two.out,
        day.out.split('\n').first() + '\n' + fields[0] + "\t2\t" + fields[2] + '\t' + fields[3]
            + '\n');
}

void TestDays::errorsAsTree_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("output"); // standard output's file; empty: a pipe
    QTest::addColumn<int>("status");
    QTest::newRow("no such node") << QStringList {QStringLiteral("9")} << QString() << 2;
    QTest::newRow("no such day") << QStringList {QStringLiteral("phone/2011/3/40")} << QString()
                                 << 2;
    QTest::newRow("a bad time") << QStringList {QStringLiteral("--since=yesterday")} << QString()
                                << 2;
    QTest::newRow("an option of export")
        << QStringList {QStringLiteral("--format=gpx")} << QString() << 2;
    // On Linux each write to /dev/full fails for want of space. That is a failure while running,
    // with status 1, where the bad arguments above give 2.
    QTest::newRow("a full device") << QStringList {} << QStringLiteral("/dev/full") << 1;
}

void TestDays::errorsAsTree()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, output);
    QFETCH(int, status);
    const Run tree = run(QStringList {QStringLiteral("tree")} + arguments, output);
    const Run days = run(QStringList {QStringLiteral("days")} + arguments, output);
    // Both are held to the expected status and not just to each other, so a change that breaks the
    // two commands alike is still noticed.
    QCOMPARE(tree.status, status);
    QCOMPARE(days.status, status);
    QCOMPARE(days.err, tree.err);
    QVERIFY(days.out.isEmpty());
}

QTEST_GUILESS_MAIN(TestDays)
#include "tst_days.moc"
