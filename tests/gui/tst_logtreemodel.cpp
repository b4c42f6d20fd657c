// The tree model over the catalogue: Qt's model checks, lazy loading of backups, the data
// source's answers for the root, and an empty catalogue.

#include "GuiTestSupport.h"

#include "ConnectionBase.h"
#include "map/MapPane.h"
#include "map/MapView.h"

#include <QAbstractItemModelTester>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>

using namespace guitest;

// Drives the log tree's model through an application delegate launched over small backup folders,
// and checks what a view would see. A backup's rows exist only after fetchMore(), so the tests
// compare the model before and after that call, or fetch on the way down as walk() does. The
// failing and empty cases check that a fetch or search that finds nothing still leaves a
// consistent model and a message for the user. The last test writes one fix per data row and
// follows its description from the database to the row's tooltip and the map's hover text.
class TestLogTreeModel : public QObject {
    Q_OBJECT

private slots:
    void passesModelChecksDownToEverySample();
    void backupLoadsOnlyWhenFetched();
    void backupWithoutDatabaseEndsWithoutChildren();
    void dataSourceAnswersForTheRoot();
    void emptyCatalogue();
    void fixTellsItsRadioAndAccuracy_data();
    void fixTellsItsRadioAndAccuracy();
};

namespace {

// Visits every node, fetching as an expanding view does.
int walk(QAbstractItemModel *model, const QModelIndex &parent = {})
{
    // Must come before the row count: a backup not yet fetched reports 0 rows, and the walk would
    // end there.
    if (model->canFetchMore(parent))
        model->fetchMore(parent);
    int nodes = 0;
    for (int row = 0; row < model->rowCount(parent); ++row)
        nodes += 1 + walk(model, model->index(row, 0, parent));
    // Counts the descendants of parent, not parent itself.
    return nodes;
}

} // namespace

void TestLogTreeModel::passesModelChecksDownToEverySample()
{
    TwinBackups backups;
    AppDelegate delegate(backups.root());
    delegate.applicationDidFinishLaunching();
    // Attached before the walk, so each fetch and the rows it inserts are checked as they happen,
    // and a violation fails the test.
    QAbstractItemModelTester tester(
        modelOf(delegate), QAbstractItemModelTester::FailureReportingMode::QtTest);

    // Per backup: 2 years, 3 months, 4 days, 8 samples.
    QCOMPARE(walk(modelOf(delegate)), 2 * (1 + 2 + 3 + 4 + 8));
    // Second backup, first year, second month, first day, second sample.
    const QModelIndex sample = indexAt(modelOf(delegate), QStringLiteral("1.0.1.0.1"));
    QCOMPARE(sample.parent(), indexAt(modelOf(delegate), QStringLiteral("1.0.1.0")));
    // Four steps up from a sample pass day, month and year and end at the backup; a fifth reaches
    // the root, which is the invalid index.
    QCOMPARE(sample.parent().parent().parent().parent(), modelOf(delegate)->index(1, 0));
    QCOMPARE(sample.parent().parent().parent().parent().parent(), QModelIndex());
}

void TestLogTreeModel::backupLoadsOnlyWhenFetched()
{
    TwinBackups backups;
    AppDelegate delegate(backups.root());
    delegate.applicationDidFinishLaunching();
    LogTreeModel *model = modelOf(delegate);
    QCOMPARE(model->rowCount(), 2);

    const QModelIndex first = model->index(0, 0);
    auto *backup = dynamic_cast<ConnectionBase *>(LogTreeModel::itemOf(first));
    QVERIFY(backup);
    // Kept from before the fetch, because loading adds the fix count to the name.
    const QString unloadedName = backup->name();
    // The row sets the device name apart as an isolated run.
    QVERIFY(unloadedName.startsWith(QStringLiteral("Bert ")));
    // U+2068 and U+2069 open and close a directional isolate. "Bert" has four characters, so
    // mid(4) keeps the rest of the name from the space on.
    const QString shown
        = QChar(0x2068) + QStringLiteral("Bert") + QChar(0x2069) + unloadedName.mid(4);
    // Drawing the row and its expand arrow reads nothing.
    QVERIFY(model->hasChildren(first));
    QCOMPARE(model->data(first).toString(), shown);
    // No rows yet although hasChildren() is true: that pair lets a view draw the arrow without
    // loading the database.
    QCOMPARE(model->rowCount(first), 0);
    QVERIFY(!backup->isLoaded());
    QVERIFY(model->canFetchMore(first));

    // Both spies must exist before the fetch, or its signals would be missed.
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    model->fetchMore(first);
    QVERIFY(backup->isLoaded());
    QCOMPARE(inserted.size(), 1);
    // rowsInserted carries the parent, the first row and the last row, so 0 and 1 announce the two
    // years in a single insertion.
    QCOMPARE(inserted[0][1].toInt(), 0);
    QCOMPARE(inserted[0][2].toInt(), 1);
    QCOMPARE(model->rowCount(first), 2);
    QVERIFY(!model->canFetchMore(first));
    // The view is told that the backup's name gained its fix count.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed[0][0].toModelIndex(), first);
    // The count covers the samples of the whole backup, not the two rows just inserted.
    QCOMPARE(model->data(first).toString(), shown + QStringLiteral(", 8"));
    // A successful load leaves no note on the row or in the status bar, unlike the unreadable
    // backup in the next test.
    QVERIFY(!model->data(first, Qt::ToolTipRole).isValid());
    QVERIFY(delegate.window()->statusBar()->currentMessage().isEmpty());
    // The other backup is still untouched.
    QVERIFY(!dynamic_cast<ConnectionBase *>(LogTreeModel::itemOf(model->index(1, 0)))->isLoaded());
}

void TestLogTreeModel::backupWithoutDatabaseEndsWithoutChildren()
{
    fixtures::BackupRootBuilder builder;
    fixtures::BackupSpec contents;
    contents.writeDatabase = false;
    builder.addBackup(QStringLiteral("lost"), contents);
    AppDelegate delegate(builder.root());
    delegate.applicationDidFinishLaunching();
    LogTreeModel *model = modelOf(delegate);

    const QModelIndex backup = model->index(0, 0);
    const QString name = model->data(backup).toString();
    // Before the fetch, this backup looks like any other: that it has nothing to show is found out
    // only by loading it.
    QVERIFY(model->hasChildren(backup));
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    model->fetchMore(backup);
    // A fetch that finds nothing must announce no insertion, as there is no valid row range for
    // zero rows.
    QCOMPARE(inserted.size(), 0);
    QCOMPARE(model->rowCount(backup), 0);
    // The arrow goes away and no further fetch is offered, so a view does not keep trying to load
    // the backup.
    QVERIFY(!model->hasChildren(backup));
    QVERIFY(!model->canFetchMore(backup));
    QCOMPARE(model->data(backup).toString(), name);
    // The row and the status bar say why.
    const QString note = QStringLiteral("not a readable database");
    QCOMPARE(model->data(backup, Qt::ToolTipRole).toString(), note);
    QCOMPARE(delegate.window()->statusBar()->currentMessage(), name + QStringLiteral(": ") + note);
    // Created only now, to check the model in the state that the failed fetch left behind.
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
}

void TestLogTreeModel::dataSourceAnswersForTheRoot()
{
    TwinBackups backups;
    AppDelegate delegate(backups.root());
    delegate.applicationDidFinishLaunching();

    // A null item stands for the root in these calls.
    QVERIFY(!delegate.isItemExpandable(nullptr));
    QCOMPARE(delegate.numberOfChildrenOfItem(nullptr), 2);
    for (int i = 0; i < 2; ++i)
        QCOMPARE(delegate.childOfItem(i, nullptr), delegate.catalogue()->objectAtIndex(i));
    // Every column shows the node's name.
    LogTreeItem *day = nodeAt(modelOf(delegate), QStringLiteral("0.0.0.1"));
    QCOMPARE(day->name(), QStringLiteral("20"));
    for (int column : {0, 1, 3})
        QCOMPARE(delegate.objectValueForTableColumn(column, day), QStringLiteral("20"));
}

void TestLogTreeModel::emptyCatalogue()
{
    QTemporaryDir nowhere;
    // The temporary directory exists but its Backup folder was never made, so the search finds no
    // folder at all.
    const QString root = nowhere.path() + QStringLiteral("/Backup");
    AppDelegate delegate(root);
    delegate.applicationDidFinishLaunching();
    QAbstractItemModelTester tester(
        modelOf(delegate), QAbstractItemModelTester::FailureReportingMode::QtTest);

    QCOMPARE(delegate.numberOfChildrenOfItem(nullptr), 0);
    QCOMPARE(modelOf(delegate)->rowCount(), 0);
    QVERIFY(!modelOf(delegate)->hasChildren());
    // The status bar names the folder searched.
    QVERIFY(delegate.window()->statusBar()->currentMessage().contains(root));
    // Enabled by hand first, so that finding it disabled below shows that validateMenuItem()
    // itself updates the button.
    delegate.exportButton()->setEnabled(true);
    QVERIFY(!delegate.validateMenuItem(action(delegate, "doExport")));
    QVERIFY(!delegate.exportButton()->isEnabled());
}

void TestLogTreeModel::fixTellsItsRadioAndAccuracy_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<bool>("fullColumns");
    QTest::addColumn<QVariant>("accuracy");
    QTest::addColumn<QVariant>("confidence");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("german");

    QTest::newRow("Wi-Fi") << QStringLiteral("wifi") << true << QVariant(65.0) << QVariant(70)
                           << QStringLiteral("Wi-Fi, ±65 m, confidence 70")
                           << QStringLiteral("WLAN, ±65 m, Konfidenz 70");
    QTest::newRow("cell, thousands grouped")
        << QStringLiteral("cell") << true << QVariant(1000.0) << QVariant(50)
        << QStringLiteral("Cell tower, ±1,000 m, confidence 50")
        << QStringLiteral("Funkzelle, ±1.000 m, Konfidenz 50");
    // 36.17 is shown as 36: from ten metres up the fraction is dropped. The empty QVariant leaves
    // the confidence out of the text.
    QTest::newRow("CDMA, whole metres, no confidence")
        << QStringLiteral("cdma") << true << QVariant(36.17) << QVariant()
        << QStringLiteral("CDMA cell tower, ±36 m") << QStringLiteral("CDMA-Funkzelle, ±36 m");
    // Below ten metres one decimal stays, with the locale's own decimal sign. A confidence of -1
    // is left out just like a missing one.
    QTest::newRow("a tenth below ten metres")
        << QStringLiteral("wifi") << true << QVariant(2.5) << QVariant(-1)
        << QStringLiteral("Wi-Fi, ±2.5 m") << QStringLiteral("WLAN, ±2,5 m");
    // A negative accuracy means unknown, so only the kind of radio remains.
    QTest::newRow("unknown accuracy")
        << QStringLiteral("cell") << true << QVariant(-1.0) << QVariant()
        << QStringLiteral("Cell tower") << QStringLiteral("Funkzelle");
    QTest::newRow("a table without the columns")
        << QStringLiteral("wifi") << false << QVariant() << QVariant() << QStringLiteral("Wi-Fi")
        << QStringLiteral("WLAN");
}

// The fix row's tooltip and the map's hover text say the same; the row's text stays its name.
void TestLogTreeModel::fixTellsItsRadioAndAccuracy()
{
    QFETCH(QString, table);
    QFETCH(bool, fullColumns);
    QFETCH(QVariant, accuracy);
    QFETCH(QVariant, confidence);
    QFETCH(QString, english);
    QFETCH(QString, german);
    // Any language other than German expects the English text.
    const QString expected = QLocale().language() == QLocale::German ? german : english;

    fixtures::BackupRootBuilder builder;
    fixtures::BackupSpec contents;
    // The conditional below picks the list this row is appended to; a table name other than cell
    // or wifi falls through to the CDMA rows.
    const fixtures::LocationRow row {
        52.5, 13.4, timestampAt(2011, 1, 15, 12, 0), accuracy, confidence};
    (table == QLatin1String("cell")          ? contents.cellRows
            : table == QLatin1String("wifi") ? contents.wifiRows
                                             : contents.cdmaRows)
        .append(row);
    contents.dbOptions.fullColumns = fullColumns;
    builder.addBackup(QStringLiteral("b"), contents);
    AppDelegate delegate(builder.root());
    delegate.applicationDidFinishLaunching();
    LogTreeModel *model = modelOf(delegate);

    // With one fix in the backup each level has a single row, so the path is all zeros.
    const QModelIndex fix = indexAt(model, QStringLiteral("0.0.0.0.0"));
    QVERIFY(fix.isValid());
    QCOMPARE(model->data(fix, Qt::ToolTipRole).toString(), expected);
    QCOMPARE(model->data(fix).toString(), LogTreeModel::itemOf(fix)->name());
    // Groups tell nothing of the kind.
    QVERIFY(!model->data(fix.parent(), Qt::ToolTipRole).isValid());

    selectPaths(delegate, {QStringLiteral("0.0.0.0.0")});
    MapView *map = mapOf(delegate);
    // Retried until it holds, since the map may take up the selection only after events have run.
    QTRY_COMPARE(map->fixes().size(), 1);
    const QStringList lines = map->fixDescription(0).split(QLatin1Char('\n'));
    // The radio and accuracy text is the last of three lines and must equal the tooltip word for
    // word.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.last(), expected);
}

LB_GUI_TEST_MAIN(TestLogTreeModel)
#include "tst_logtreemodel.moc"
