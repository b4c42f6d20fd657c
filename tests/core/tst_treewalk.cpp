/*
 * Builds a folder of three small backups, loads two of them, and checks how nodes of the resulting
 * tree are walked, located and reduced to a minimal selection. Expected positions are written as
 * dotted row paths, which nodeAt() turns into live nodes and rowsText() turns back into text.
 * Walks report to small visitors: one writes each event down as text, the other gathers nodes with
 * their paths. Hand-written cases pin down single reduction rules, and random selections are then
 * compared with a plain list-based reduction. All node pointers belong to the catalogue, which is
 * rebuilt around every test.
 */
#include "BackupBuilder.h"
#include "ConnectionFiles.h"
#include "ListContainment.h"
#include "SelectionReduction.h"
#include "Timestamps.h"
#include "TreeWalk.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>

namespace {

using fixtures::LocationRow;
using fixtures::timestampAt;

// Two fixes on each of three days: 2010 (Nov 5, Dec 10) and 2011 (Jan 15).
QList<LocationRow> threeDays()
{
    QList<LocationRow> rows;
    const int days[][3] = {{2010, 11, 5}, {2010, 12, 10}, {2011, 1, 15}};
    // The latitude grows with each fix, so no two fixes within a backup are equal. It restarts at
    // 52.5 on every call, so two backups built from this list hold equal samples row for row.
    double lat = 52.5;
    for (const auto &d : days) {
        for (int minute : {0, 30}) {
            rows.append({lat, 13.4, timestampAt(d[0], d[1], d[2], 12, minute)});
            lat += 0.001;
        }
    }
    return rows;
}

// {0, 1, 0} becomes "0.1.0". An unknown, empty path becomes an empty string, which shows up in
// recorded lines as two spaces in a row.
QString rowsText(const RowPath &rows)
{
    QStringList parts;
    for (int r : rows)
        parts.append(QString::number(r));
    return parts.join(QLatin1Char('.'));
}

// Every event of a walk as a line: kind, row path, depth, backup's device name, groups above.
struct Recorder {
    QStringList lines;
    // Far deeper than this tree, whose fixes lie at depth 4 below a backup, so by default every
    // node is entered.
    int skipBelowDepth = 1000;
    bool enter(const LogTreeItem &, const TreePlace &place)
    {
        // Recorded before the answer is given, so a node that is refused still leaves an "enter"
        // line.
        record(QStringLiteral("enter"), place);
        return place.depth < skipBelowDepth;
    }
    void leave(const LogTreeItem &, const TreePlace &place)
    {
        record(QStringLiteral("leave"), place);
    }
    void fix(const LocationSample &, const TreePlace &place)
    {
        record(QStringLiteral("fix"), place);
    }
    void record(const QString &kind, const TreePlace &place)
    {
        lines.append(QStringLiteral("%1 %2 %3 %4 %5")
                         .arg(kind, rowsText(place.rows))
                         .arg(place.depth)
                         .arg(place.backup ? place.backup->deviceName() : QStringLiteral("-"))
                         .arg(place.groups.size()));
    }
};

// Every node of the loaded backups, with its row path.
struct Collector {
    std::vector<SelectedNode> nodes;
    bool enter(LogTreeItem &node, const TreePlace &place)
    {
        nodes.push_back({place.rows, &node});
        return true;
    }
    void leave(const LogTreeItem &, const TreePlace &) { }
    void fix(const LocationSample &sample, const TreePlace &place)
    {
        // The walk hands samples out as const, while the selection holds mutable pointers. The
        // sample is not changed through the pointer here.
        nodes.push_back({place.rows, const_cast<LocationSample *>(&sample)});
    }
};

// The reduction as the list containment states it: in tree order, each node the list so far
// does not contain is appended.
NodeList reducedByListContainment(std::vector<SelectedNode> selected)
{
    // Paths compare number by number and a prefix sorts before its extensions, so {0, 0} comes
    // ahead of {0, 0, 1, 0}. An ancestor is therefore already in the list when its descendants are
    // tested; without the sort a day could be kept before its year.
    std::stable_sort(selected.begin(), selected.end(),
        [](const SelectedNode &a, const SelectedNode &b) { return a.rows < b.rows; });
    NodeList kept;
    for (const SelectedNode &s : selected) {
        if (!indirectlyContains(kept, s.node))
            kept.append(s.node);
    }
    return kept;
}

} // namespace

class TestTreeWalk : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs init() and cleanup() around each test function and each data row, so a backup
    // loaded by one test is unloaded again for the next.
    void init();
    void cleanup();
    void walkGivesEveryNodeItsPlace();
    void enterFalseSkipsWhatLiesBeneath();
    void neverLoadsUnlessAsked();
    void locateFindsBackupGroupsAndRows();
    void reduction_data();
    void reduction();
    void reductionAgreesWithListContainment();

private:
    // Anna and Bert hold the same fixes; Carl's backup is never loaded.
    std::unique_ptr<fixtures::BackupRootBuilder> builder_;
    // Reads the folder made by builder_. Being declared after it, the catalogue is also destroyed
    // first when the members go.
    std::unique_ptr<ConnectionFiles> catalogue_;
    LogTreeItem *nodeAt(const QString &path);
};

void TestTreeWalk::init()
{
    builder_ = std::make_unique<fixtures::BackupRootBuilder>();
    for (const char *name : {"Anna", "Bert", "Carl"}) {
        fixtures::BackupSpec contents;
        contents.info = {{QStringLiteral("Device Name"), QString::fromLatin1(name)}};
        contents.wifiRows = threeDays();
        builder_->addBackup(QString::fromLatin1(name).toLower(), contents);
    }
    catalogue_ = std::make_unique<ConnectionFiles>(builder_->root());
    catalogue_->fetchLogs();
    QCOMPARE(catalogue_->count(), quint64(3));
    // Loading goes by index, so 0 and 1 are loaded and 2 is not, whichever names they carry. Tests
    // that need a name ask the backup for it.
    for (quint64 i = 0; i < 2; ++i)
        catalogue_->objectAtIndex(i)->fetchIfNeeded();
}

void TestTreeWalk::cleanup()
{
    // The catalogue goes first, while the folder's builder still exists.
    catalogue_.reset();
    builder_.reset();
}

LogTreeItem *TestTreeWalk::nodeAt(const QString &path)
{
    const QStringList rows = path.split(QLatin1Char('.'));
    LogTreeItem *node = catalogue_->objectAtIndex(rows[0].toULongLong());
    for (qsizetype i = 1; i < rows.size(); ++i)
        node = node->objectAtIndex(rows[i].toULongLong());
    return node;
}

void TestTreeWalk::walkGivesEveryNodeItsPlace()
{
    ConnectionBase *backup = catalogue_->objectAtIndex(0);
    const QString device = backup->deviceName();
    Recorder recorder;
    TreePlace place;
    // The walk appends child rows to the path it is given, so the start has to carry the backup's
    // own row for full paths to come out.
    place.rows = {0};
    walkTree(*backup, place, TreeLoad::Never, recorder);
    QStringList expected;
    // The last number counts the groups above a node, leaving out the node itself and the backup.
    // Beneath the backup it is thus depth minus one: a month at depth 2 has one group, its year,
    // and a fix at depth 4 has three.
    auto line = [&](const char *kind, const char *rows, int depth, int groups) {
        expected.append(QStringLiteral("%1 %2 %3 %4 %5")
                            .arg(QLatin1String(kind), QLatin1String(rows))
                            .arg(depth)
                            .arg(device)
                            .arg(groups));
    };
    line("enter", "0", 0, 0);
    line("enter", "0.0", 1, 0); // 2010
    line("enter", "0.0.0", 2, 1); // Nov
    line("enter", "0.0.0.0", 3, 2); // 5
    line("fix", "0.0.0.0.0", 4, 3);
    line("fix", "0.0.0.0.1", 4, 3);
    line("leave", "0.0.0.0", 3, 2);
    line("leave", "0.0.0", 2, 1);
    line("enter", "0.0.1", 2, 1); // Dec
    line("enter", "0.0.1.0", 3, 2); // 10
    line("fix", "0.0.1.0.0", 4, 3);
    line("fix", "0.0.1.0.1", 4, 3);
    line("leave", "0.0.1.0", 3, 2);
    line("leave", "0.0.1", 2, 1);
    line("leave", "0.0", 1, 0);
    line("enter", "0.1", 1, 0); // 2011
    line("enter", "0.1.0", 2, 1); // Jan
    line("enter", "0.1.0.0", 3, 2); // 15
    line("fix", "0.1.0.0.0", 4, 3);
    line("fix", "0.1.0.0.1", 4, 3);
    line("leave", "0.1.0.0", 3, 2);
    line("leave", "0.1.0", 2, 1);
    line("leave", "0.1", 1, 0);
    line("leave", "0", 0, 0);
    QCOMPARE(recorder.lines, expected);
    // Given back as it was.
    QCOMPARE(place.rows, RowPath {0});
    QVERIFY(!place.backup);
    QVERIFY(place.groups.empty());

    // From a group whose place is not known: rows stay unknown, the groups start with it.
    Recorder fromDay;
    TreePlace unknown;
    walkTree(*nodeAt(QStringLiteral("0.1.0.0")), unknown, TreeLoad::Never, fromDay);
    // Depth counts from the starting node, so the day is at 0 although it lies three levels below
    // its backup. No backup was passed on the way, hence the "-".
    QCOMPARE(fromDay.lines,
        QStringList({QStringLiteral("enter  0 - 0"), QStringLiteral("fix  1 - 1"),
            QStringLiteral("fix  1 - 1"), QStringLiteral("leave  0 - 0")}));
}

void TestTreeWalk::enterFalseSkipsWhatLiesBeneath()
{
    Recorder recorder;
    recorder.skipBelowDepth = 1; // enter the backup and its years, nothing deeper
    TreePlace place;
    place.rows = {1};
    walkTree(*catalogue_->objectAtIndex(1), place, TreeLoad::Never, recorder);
    const QString device = catalogue_->objectAtIndex(1)->deviceName();
    // The years answer false at depth 1, so they get neither children nor a "leave" line. The
    // backup was entered and gets both events.
    QCOMPARE(recorder.lines,
        QStringList({QStringLiteral("enter 1 0 %1 0").arg(device),
            QStringLiteral("enter 1.0 1 %1 0").arg(device),
            QStringLiteral("enter 1.1 1 %1 0").arg(device),
            QStringLiteral("leave 1 0 %1 0").arg(device)}));
}

void TestTreeWalk::neverLoadsUnlessAsked()
{
    ConnectionBase *carl = catalogue_->objectAtIndex(2);
    Recorder never;
    TreePlace place;
    walkTree(*carl, place, TreeLoad::Never, never);
    QVERIFY(!carl->isLoaded());
    QCOMPARE(never.lines.size(), 2); // enter and leave, nothing beneath

    Recorder asNeeded;
    // The same place serves again, which works because a walk restores it on return.
    walkTree(*carl, place, TreeLoad::AsNeeded, asNeeded);
    QVERIFY(carl->isLoaded());
    QCOMPARE(asNeeded.lines.filter(QRegularExpression(QStringLiteral("^fix "))).size(), 6);
}

void TestTreeWalk::locateFindsBackupGroupsAndRows()
{
    LogTreeItem *day = nodeAt(QStringLiteral("1.0.1.0"));
    LogTreeItem *sample = nodeAt(QStringLiteral("0.1.0.0.1"));
    SampleInterval stray;
    const QHash<const LogTreeItem *, TreePlace> found
        = locateInTree(*catalogue_, NodeList {catalogue_->objectAtIndex(0), day, sample, &stray});
    QCOMPARE(found.size(), 2); // not the backup, which is its own place, nor the stray group

    // Indexing a const hash returns a copy, and binding it to a const reference keeps that copy
    // alive to the end of the function. A missing key would give a default place.
    const TreePlace &ofDay = found[day];
    QCOMPARE(ofDay.backup, catalogue_->objectAtIndex(1));
    QCOMPARE(ofDay.rows, RowPath({1, 0, 1, 0}));
    // A located node is the start of its own place, so depth is 0 however deep it lies.
    QCOMPARE(ofDay.depth, 0);
    QCOMPARE(ofDay.groups.size(), size_t(2));
    // Groups run from the outermost inwards, year then month, and the day itself is not among
    // them.
    QCOMPARE(ofDay.groups[0], nodeAt(QStringLiteral("1.0"))->asSampleInterval());
    QCOMPARE(ofDay.groups[1], nodeAt(QStringLiteral("1.0.1"))->asSampleInterval());

    const TreePlace &ofSample = found[sample];
    QCOMPARE(ofSample.backup, catalogue_->objectAtIndex(0));
    QCOMPARE(ofSample.rows, RowPath({0, 1, 0, 0, 1}));
    QCOMPARE(ofSample.groups.size(), size_t(3));
    QCOMPARE(ofSample.groups[2], nodeAt(QStringLiteral("0.1.0.0"))->asSampleInterval());
}

void TestTreeWalk::reduction_data()
{
    // Paths are rows from the root: backup.year.month.day.sample. Backups 0 and 1 hold the
    // same fixes; backup 2 is not loaded.
    QTest::addColumn<QStringList>("selected"); // in any order
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("nothing") << QStringList() << QStringList();
    QTest::newRow("a year and one of its days")
        << QStringList {"0.0.0.0", "0.0"} << QStringList {"0.0"};
    QTest::newRow("a backup and all its years")
        << QStringList {"0.1", "0", "0.0"} << QStringList {"0"};
    QTest::newRow("the same node twice") << QStringList {"0.0.1", "0.0.1"} << QStringList {"0.0.1"};
    QTest::newRow("two days, in tree order")
        << QStringList {"0.1.0.0", "0.0.1.0"} << QStringList {"0.0.1.0", "0.1.0.0"};
    // Samples count as contained by value: 1.0.0.0.1 equals 0.0.0.0.1, which lies beneath the kept
    // year 0.0, so it is dropped although it belongs to another backup.
    QTest::newRow("a sample equal to one beneath an earlier year")
        << QStringList {"1.0.0.0.1", "0.0"} << QStringList {"0.0"};
    // Only what is already in the list counts. The sample comes first in tree order, when the list
    // is still empty, and the later year does not push it out.
    QTest::newRow("a sample equal to one beneath a later year")
        << QStringList {"1.0", "0.0.0.0.1"} << QStringList {"0.0.0.0.1", "1.0"};
    // In tree order 1.1.0.0.1 comes last and equals 0.1.0.0.1, already kept. Its sibling 0.1.0.0.0
    // has another time and latitude and stays.
    QTest::newRow("a sample equal to an earlier sample") << QStringList {
        "1.1.0.0.1", "0.1.0.0.1", "0.1.0.0.0"} << QStringList {"0.1.0.0.0", "0.1.0.0.1"};
    // Unlike samples, groups are not matched by content: both 2010 groups hold equal fixes, yet
    // both are kept.
    QTest::newRow("groups of one name are distinct")
        << QStringList {"1.0", "0.0"} << QStringList {"0.0", "1.0"};
    QTest::newRow("a day after a sample of another day")
        << QStringList {"0.0.1.0", "0.0.0.0.1"} << QStringList {"0.0.0.0.1", "0.0.1.0"};
    QTest::newRow("a backup not loaded holds only itself")
        << QStringList {"2", "1.1.0.0.0"} << QStringList {"1.1.0.0.0", "2"};
}

void TestTreeWalk::reduction()
{
    QFETCH(QStringList, selected);
    QFETCH(QStringList, expected);
    std::vector<SelectedNode> nodes;
    for (const QString &path : selected) {
        RowPath rows;
        for (const QString &r : path.split(QLatin1Char('.')))
            rows.append(r.toInt());
        nodes.push_back({rows, nodeAt(path)});
    }
    NodeList want;
    for (const QString &path : expected)
        want.append(nodeAt(path));
    QCOMPARE(reduceSelection(nodes), want);
    QVERIFY(!catalogue_->objectAtIndex(2)->isLoaded());
}

void TestTreeWalk::reductionAgreesWithListContainment()
{
    Collector all;
    for (quint64 i = 0; i < catalogue_->count(); ++i) {
        TreePlace place;
        // Each walk starts with its backup's row, so paths from different backups sort correctly
        // against one another.
        place.rows = {int(i)};
        walkTree(*catalogue_->objectAtIndex(i), place, TreeLoad::Never, all);
    }
    // A loaded backup has 1 backup, 2 years, 3 months, 3 days and 6 fixes, which makes 15; the
    // unloaded one adds only itself, for 31 in all.
    QCOMPARE(
        all.nodes.size(), size_t(2 * 15 + 1)); // two loaded backups of 15 nodes, one not loaded
    // The fixed seed repeats the same selections on each run, so a failing round can be
    // reproduced.
    QRandomGenerator random(20110420);
    for (int round = 0; round < 500; ++round) {
        std::vector<SelectedNode> selected;
        for (const SelectedNode &n : all.nodes) {
            // Each node is taken with a chance of one in four, about 8 of the 31 per round, which
            // mixes ancestors, descendants and equal samples.
            if (random.bounded(4) == 0)
                selected.push_back(n);
        }
        // The nodes were collected in tree order; shuffling makes both reductions find that order
        // themselves.
        std::shuffle(selected.begin(), selected.end(), random);
        QCOMPARE(reduceSelection(selected), reducedByListContainment(selected));
    }
}

// Needs only a core application, no display. The moc file is included below because the Q_OBJECT
// class is declared in this source file.
QTEST_GUILESS_MAIN(TestTreeWalk)
#include "tst_treewalk.moc"
