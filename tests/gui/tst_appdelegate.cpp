// The controller of the main window: selection reduction, the export command's enabled state,
// menu validation, the help sheet and its texts.

#include "GuiTestSupport.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTranslator>

using namespace guitest;

// Drives a whole AppDelegate over small backup folders and checks what it answers, what its tree
// selects and what its window shows. Each test runs between init() and cleanup(), so it starts
// with a freshly launched delegate on the twin backups, with nothing selected. Rows are named by
// paths such as "0.1.0", which selectPaths() turns into a selection and nodeAt() into the nodes to
// compare with. Tests that need odd or oversized backups build a second folder and delegate of
// their own beside the shared pair.
class TestAppDelegate : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void selectedObjects_data();
    void selectedObjects();
    void collapsingDropsHiddenRowsFromTheSelection();
    void exportFollowsSelection();
    void validateMenuItem_data();
    void validateMenuItem();
    void menuAboutToShowValidates();
    void helpShowsTextsLiterally();
    void keyedTextsAreTranslated_data();
    void keyedTextsAreTranslated();
    void treeHasFocusAtStart();
    void currentUnreadableBackupSaysWhy_data();
    void currentUnreadableBackupSaysWhy();
    void skippedBackupsAreNotedAtLaunch();
    void desktopEntryAndIconShareTheId();

private:
    // Declared before the delegate, so that it is destroyed after it: the delegate works on a
    // folder this object built.
    std::unique_ptr<TwinBackups> backups_;
    std::unique_ptr<AppDelegate> delegate_;
};

void TestAppDelegate::init()
{
    backups_ = std::make_unique<TwinBackups>();
    delegate_ = std::make_unique<AppDelegate>(backups_->root());
    // Called by hand, as no test starts the application's event loop; the tests look for rows and
    // status messages only after it.
    delegate_->applicationDidFinishLaunching();
}

void TestAppDelegate::cleanup()
{
    // The delegate goes first, while the backups it was opened on still exist.
    delegate_.reset();
    backups_.reset();
}

// The rows state three rules: whatever lies beneath a selected row is dropped, a sample equal to
// one already covered is dropped even from the other backup, and the rest comes in tree order, not
// in the order of selecting. Groups are told apart by place, samples by value.
void TestAppDelegate::selectedObjects_data()
{
    // Paths are rows from the root: backup.year.month.day.sample. Both backups hold the same
    // fixes: 2010 (Nov: 5, 20; Dec: 10), 2011 (Jan: 15), two samples a day.
    QTest::addColumn<QStringList>("selected"); // in the order of selecting
    // Nothing selected must give no list at all, which is not the same as an empty list.
    QTest::addColumn<bool>("expectNull");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("nothing selected") << QStringList() << true << QStringList();
    QTest::newRow("year with one of its days")
        << QStringList {"0.0.0.1", "0.0"} << false << QStringList {"0.0"};
    QTest::newRow("backup with all its years")
        << QStringList {"0.1", "0", "0.0"} << false << QStringList {"0"};
    QTest::newRow("two days of different months, in row order")
        << QStringList {"0.0.1.0", "0.0.0.0"} << false << QStringList {"0.0.0.0", "0.0.1.0"};
    // Sample 1.0.0.0.0 has the same fix as 0.0.0.0.0, which the selected year 0.0 already covers,
    // so only the year is left.
    QTest::newRow("sample equal to one beneath an earlier year")
        << QStringList {"1.0.0.0.0", "0.0"} << false << QStringList {"0.0"};
    // Samples 1.1.0.0.1 and 0.1.0.0.1 are equal, and the one higher in the tree stays although it
    // was selected later.
    QTest::newRow("sample equal to an earlier sample") << QStringList {
        "1.1.0.0.1", "0.1.0.0.1", "0.1.0.0.0"} << false << QStringList {"0.1.0.0.0", "0.1.0.0.1"};
    QTest::newRow("groups of the same name are distinct")
        << QStringList {"1.0", "0.0"} << false << QStringList {"0.0", "1.0"};
    QTest::newRow("a day after a sample of another day")
        << QStringList {"0.0.0.1", "0.0.0.0.1"} << false << QStringList {"0.0.0.0.1", "0.0.0.1"};
    QTest::newRow("a year with days and samples of its own beneath")
        << QStringList {"0.0", "0.0.0.0", "0.0.0.1", "0.0.0.0.0", "0.0.1.0.1", "0.1.0.0.1"} << false
        << QStringList {"0.0", "0.1.0.0.1"};
    // 0.0.0.0.0 falls under its year and takes its twin 1.0.0.0.0 with it. 1.1.0.0.0 stays, since
    // its twin 0.1.0.0.0 is neither selected nor beneath a selected row.
    QTest::newRow("a sample equal to one under a year, itself selected beneath it") << QStringList {
        "0.0", "0.0.0.0.0", "1.0.0.0.0", "1.1.0.0.0"} << false << QStringList {"0.0", "1.1.0.0.0"};
    QTest::newRow("a sample between two months of one range") << QStringList {"0.0.1", "0.0.0.0.0",
        "0.0.0", "0.1.0.0.0"} << false << QStringList {"0.0.0", "0.0.1", "0.1.0.0.0"};
}

void TestAppDelegate::selectedObjects()
{
    QFETCH(QStringList, selected);
    QFETCH(bool, expectNull);
    QFETCH(QStringList, expected);

    selectPaths(*delegate_, selected);
    const std::optional<NodeList> result = delegate_->selectedObjects();
    // Checked before the early return, so that the list is read further down only when there is
    // one.
    QCOMPARE(result.has_value(), !expectNull);
    if (expectNull)
        return;
    NodeList nodes;
    for (const QString &path : expected)
        nodes.append(nodeAt(modelOf(*delegate_), path));
    QCOMPARE(*result, nodes);
}

// The selection is read straight after each collapse(), without settle(), so the hidden rows must
// leave it within that call.
void TestAppDelegate::collapsingDropsHiddenRowsFromTheSelection()
{
    // One row in each backup: the day Dec 10 beneath year 0.0, which the first collapse hides, and
    // year 1.0, which stays visible until its backup is collapsed.
    selectPaths(*delegate_, {"0.0.1.0", "1.0"});
    QTreeView *view = delegate_->logView();
    view->collapse(indexAt(view->model(), QStringLiteral("0.0")));
    const NodeList visible {nodeAt(view->model(), QStringLiteral("1.0"))};
    QCOMPARE(delegate_->selectedObjects(), std::optional<NodeList>(visible));
    view->collapse(indexAt(view->model(), QStringLiteral("1")));
    QVERIFY(!delegate_->selectedObjects());
    QVERIFY(!delegate_->exportButton()->isEnabled());
}

void TestAppDelegate::exportFollowsSelection()
{
    QPushButton *button = delegate_->exportButton();
    QAction *exportAction = action(*delegate_, "doExport");
    QVERIFY(!button->isEnabled());
    QVERIFY(!exportAction->isEnabled());

    selectPaths(*delegate_, {"1"});
    QVERIFY(button->isEnabled());
    QVERIFY(exportAction->isEnabled());
    // selectPaths() adds to the selection, so both backups are selected from here on and export
    // must stay enabled for more than one row.
    selectPaths(*delegate_, {"0"});
    QVERIFY(button->isEnabled());
    QVERIFY(exportAction->isEnabled());

    // Again no settle(): button and action must follow the selection at once.
    delegate_->logView()->selectionModel()->clearSelection();
    QVERIFY(!button->isEnabled());
    QVERIFY(!exportAction->isEnabled());
}

// In the export rows the button starts in the state opposite to the expected one, so they pass
// only if validation sets it. In the other rows it starts as it should end, once on and once off,
// to show that it is left alone.
void TestAppDelegate::validateMenuItem_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("rowSelected");
    QTest::addColumn<bool>("buttonBefore");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("buttonAfter");

    QTest::newRow("export, nothing selected") << "doExport" << false << true << false << false;
    QTest::newRow("export, row selected") << "doExport" << true << false << true << true;
    QTest::newRow("help leaves the button") << "showHelp" << false << true << true << true;
    QTest::newRow("quit leaves the button") << "quit" << true << false << true << false;
    QTest::newRow("foreign action") << "other" << false << false << true << false;
}

void TestAppDelegate::validateMenuItem()
{
    QFETCH(QString, action);
    QFETCH(bool, rowSelected);
    QFETCH(bool, buttonBefore);
    QFETCH(bool, answer);
    QFETCH(bool, buttonAfter);

    if (rowSelected)
        selectPaths(*delegate_, {"0.1"});
    // Has to come after the selecting, which itself enables the button and would hide whether
    // validation did anything.
    delegate_->exportButton()->setEnabled(buttonBefore);
    QAction other(QStringLiteral("Other"));
    // The fetched column named action hides the helper function of that name, hence the direct
    // search by object name.
    QAction *item = action == QLatin1String("other")
        ? &other
        : delegate_->window()->findChild<QAction *>(action);
    QVERIFY(item);
    QCOMPARE(delegate_->validateMenuItem(item), answer);
    QCOMPARE(delegate_->exportButton()->isEnabled(), buttonAfter);
}

void TestAppDelegate::menuAboutToShowValidates()
{
    auto *file = delegate_->window()->findChild<QMenu *>(QStringLiteral("menuFile"));
    QVERIFY(file);
    // Both are put in a wrong state by hand, as nothing is selected. Emitting the signal must
    // correct them without a menu being opened.
    action(*delegate_, "doExport")->setEnabled(true);
    delegate_->exportButton()->setEnabled(true);
    emit file->aboutToShow();
    QVERIFY(!action(*delegate_, "doExport")->isEnabled());
    QVERIFY(!delegate_->exportButton()->isEnabled());
    QVERIFY(action(*delegate_, "quit")->isEnabled());
}

namespace {

// Stands in for the translations, with texts that a format or markup would change.
class LiteralTexts final : public QTranslator {
public:
    // A translator with no file loaded calls itself empty, and installTranslator() then reports
    // failure and announces no language change.
    bool isEmpty() const override { return false; }
    // Texts looked up with qtTrId() arrive with their id in the place of the source text, so the
    // second argument is the one to compare.
    QString translate(const char *, const char *id, const char *, int) const override
    {
        if (qstrcmp(id, "ProgramName") == 0)
            return QStringLiteral("Name <i>with</i> %1");
        if (qstrcmp(id, "ProgramDescription") == 0)
            return QStringLiteral("100% <b>plain</b> %@ %d &amp;");
        if (qstrcmp(id, "OK") == 0)
            return QStringLiteral("Fine");
        // A null string, unlike an empty one, makes Qt go on to the translators installed earlier,
        // so other texts keep their usual wording.
        return {};
    }
};

} // namespace

void TestAppDelegate::helpShowsTextsLiterally()
{
    LiteralTexts texts;
    // The translator installed last is asked first, so these texts win over any others while the
    // sheet is built.
    QCoreApplication::installTranslator(&texts);
    delegate_->window()->show();
    // Must return with the sheet still open: a call that waited for an answer would never reach
    // the click at the end.
    delegate_->showHelp();
    // Removed before the first check, since a failing check leaves the function at once. The sheet
    // keeps the strings it was given.
    QCoreApplication::removeTranslator(&texts);

    auto *box = delegate_->window()->findChild<QMessageBox *>();
    QVERIFY(box);
    QVERIFY(box->isVisible());
    QCOMPARE(box->windowModality(), Qt::WindowModal);
    QCOMPARE(box->text(), QStringLiteral("Name <i>with</i> %1"));
    QCOMPARE(box->informativeText(), QStringLiteral("100% <b>plain</b> %@ %d &amp;"));
    QCOMPARE(box->buttons().size(), 1);
    QCOMPARE(box->buttons().first()->text(), QStringLiteral("Fine"));
    // What the labels draw: the texts as they stand, not as markup.
    int literal = 0;
    for (QLabel *label : box->findChildren<QLabel *>()) {
        // Labels without text, such as one that only holds an icon, draw nothing that could be
        // read as markup.
        if (label->text().isEmpty())
            continue;
        QCOMPARE(label->textFormat(), Qt::PlainText);
        ++literal;
    }
    // The main and the informative text; without the count, the loop would also pass if it found
    // no label.
    QCOMPARE(literal, 2);
    box->buttons().first()->click();
}

void TestAppDelegate::keyedTextsAreTranslated_data()
{
    QTest::addColumn<QByteArray>("id");
    for (const char *id : {"ProgramName", "ProgramDescription", "ActionExport", "MenuFile",
             "KmlFileType", "NoBackupsFound"})
        QTest::newRow(id) << QByteArray(id);
}

void TestAppDelegate::keyedTextsAreTranslated()
{
    QFETCH(QByteArray, id);
    // Both languages carry every key; an unknown key would come back as itself ("OK" reads
    // the same as its key, so it is not among these).
    const QString text = qtTrId(id.constData());
    QVERIFY(!text.isEmpty());
    QVERIFY2(text != QLatin1String(id), id.constData());
}

void TestAppDelegate::treeHasFocusAtStart()
{
    delegate_->window()->show();
    // Qt reports no focus widget until one of the application's windows is active.
    QVERIFY(QTest::qWaitForWindowActive(delegate_->window()));
    QCOMPARE(QApplication::focusWidget(), delegate_->logView());
}

void TestAppDelegate::currentUnreadableBackupSaysWhy_data()
{
    QTest::addColumn<QVariantMap>("manifestPlist");
    QTest::addColumn<QByteArray>("databaseBytes"); // empty: a real database
    QTest::addColumn<QString>("note");

    // These bytes are no database either, so the row also shows that encryption is the reason
    // given, not the unreadable file.
    QTest::newRow("encrypted") << QVariantMap {{QStringLiteral("IsEncrypted"), true},
        {QStringLiteral("BackupKeyBag"), fixtures::encryptFile({}, {}).keyBag}}
                               << QByteArray(4096, '\x9c')
                               << QStringLiteral("the backup is encrypted; its location data "
                                                 "cannot be read without the backup password");
    // The explicit length of 40 keeps the zero byte and what follows it. The first 16 bytes differ
    // from a real SQLite header only in the digit, 2 for 3.
    QTest::newRow("not a database") << QVariantMap {{QStringLiteral("IsEncrypted"), false}}
                                    << QByteArray("SQLite format 2\0 and then nothing useful", 40)
                                    << QStringLiteral("not a readable database");
    QTest::newRow("readable") << QVariantMap() << QByteArray() << QString();
}

void TestAppDelegate::currentUnreadableBackupSaysWhy()
{
    QFETCH(QVariantMap, manifestPlist);
    QFETCH(QByteArray, databaseBytes);
    QFETCH(QString, note);

    fixtures::BackupRootBuilder builder;
    fixtures::BackupSpec odd;
    odd.info = {{QStringLiteral("Device Name"), QStringLiteral("Odd")}};
    odd.manifestPlist = manifestPlist;
    odd.wifiRows = fourDays();
    if (!databaseBytes.isEmpty())
        odd.databaseBytes = databaseBytes;
    builder.addBackup(QStringLiteral("odd"), odd);
    fixtures::BackupSpec fine;
    fine.wifiRows = fourDays();
    builder.addBackup(QStringLiteral("fine"), fine);
    AppDelegate delegate(builder.root());
    delegate.applicationDidFinishLaunching();

    LogTreeModel *model = modelOf(delegate);
    // The row shows the device name as an isolated run.
    const QString oddRow = QChar(0x2068) + QStringLiteral("Odd") + QChar(0x2069);
    // The order of the two backups is not assumed: the odd one is found by the start of its label,
    // and 1 - row is then the other.
    const int row = model->data(model->index(0, 0)).toString().startsWith(oddRow) ? 0 : 1;
    const QModelIndex backup = model->index(row, 0);
    const QString name = model->data(backup).toString();
    QStatusBar *status = delegate.window()->statusBar();
    // A marker that tells an untouched status bar from a cleared one, which the readable case
    // depends on.
    status->showMessage(QStringLiteral("earlier"));

    delegate.logView()->setCurrentIndex(backup);
    QCOMPARE(model->data(backup, Qt::ToolTipRole).toString(), note);
    QCOMPARE(status->currentMessage(),
        note.isEmpty() ? QStringLiteral("earlier") : name + QStringLiteral(": ") + note);
    // Being current reads no fixes.
    QVERIFY(!delegate.catalogue()->objectAtIndex(quint64(row))->isLoaded());
    // The label taken before the row became current must still hold: the reason goes to the
    // tooltip and the status bar, not into the name.
    QCOMPARE(model->data(backup).toString(), name);

    // Another row current: the note goes, another message would have stayed.
    delegate.logView()->setCurrentIndex(model->index(1 - row, 0));
    QCOMPARE(status->currentMessage(), note.isEmpty() ? QStringLiteral("earlier") : QString());
}

// What the scan left out shows in the status bar in the command line's words.
void TestAppDelegate::skippedBackupsAreNotedAtLaunch()
{
    fixtures::BackupRootBuilder builder;
    fixtures::BackupSpec fine;
    fine.wifiRows = fourDays();
    builder.addBackup(QStringLiteral("fine"), fine);
    const QString big = builder.addBackup(QStringLiteral("big"), fine);
    QFile mbdb(big + QStringLiteral("/Manifest.mbdb"));
    QVERIFY(mbdb.open(QIODevice::ReadWrite));
    // 6 GiB is 6442450944 bytes, more than a 32-bit int holds, so the cast has to come before the
    // shift.
    QVERIFY(mbdb.resize(qint64(6) << 30)); // sparse: no room on disk
    mbdb.close();
    AppDelegate delegate(builder.root());
    delegate.applicationDidFinishLaunching();
    // The skipped backup gets no row at all; the status bar names it by its folder.
    QCOMPARE(modelOf(delegate)->rowCount(), 1);
    QCOMPARE(delegate.window()->statusBar()->currentMessage(),
        QStringLiteral("skipped big: manifest too large"));
}

// The desktop matches a window to its desktop file (and so to its icon) by this name; the
// installed files and the embedded icon carry the same one.
void TestAppDelegate::desktopEntryAndIconShareTheId()
{
    const QString id = QGuiApplication::desktopFileName();
    // Two dots or more mean at least three parts, the reverse-domain form usual for desktop file
    // names.
    QVERIFY(id.count(QLatin1Char('.')) >= 2);
    // The path begins with a colon, so the icon is looked up among the resources built into the
    // program, not on disk.
    QVERIFY(QFile::exists(QStringLiteral(":/icons/") + id + QStringLiteral(".png")));
    QVERIFY(!QGuiApplication::windowIcon().isNull());
}

LB_GUI_TEST_MAIN(TestAppDelegate)
#include "tst_appdelegate.moc"
