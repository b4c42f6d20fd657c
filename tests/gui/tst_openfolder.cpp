// Opening other backup folders in the window: a folder of backups, one backup folder, an empty,
// a missing or an unlistable one; the empty state; the recent folders; and the desktop
// conventions that come with it (keys at launch, mnemonics, the About box, the window's place).

#include "GuiTestSupport.h"

#include "window/EmptyStateView.h"
#include "window/RecentFolders.h"
#include "window/RecentFoldersMenu.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QStatusBar>

#include <cerrno>
#include <cstring>

using namespace guitest;

class TestOpenFolder : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void openFolder_data();
    void openFolder();
    void missingDefaultFolderShowsTheEmptyState();
    void recentFolders();
    void recentMenuOffersWhatIsLeft();
    void recentFoldersFromStoredLists_data();
    void recentFoldersFromStoredLists();
    void firstKeySelectsTheFirstRow_data();
    void firstKeySelectsTheFirstRow();
    void endSelectsTheLastRow_data();
    void endSelectsTheLastRow();
    void menusHaveDistinctMnemonics();
    void aboutBoxAndDisplayName();
    void windowPlaceIsRemembered();

private:
    // Declared before delegate_, so that even without cleanup() the delegate is destroyed first
    // and the folders it shows outlive it.
    std::unique_ptr<TwinBackups> backups_;
    std::unique_ptr<AppDelegate> delegate_;
};

namespace {

// Reads the display text of the top-level rows only, in model order; children of a backup are not
// visited. An empty model gives an empty list.
QStringList rowNames(QAbstractItemModel *model)
{
    QStringList names;
    for (int row = 0; row < model->rowCount(); ++row)
        names.append(model->index(row, 0).data().toString());
    return names;
}

// Searches all descendants of the window and skips hidden boxes, since a box that was closed may
// still be a child. Returns null when none is showing, so callers check the result before using
// it.
QMessageBox *visibleBox(QWidget *window)
{
    for (QMessageBox *box : window->findChildren<QMessageBox *>()) {
        if (box->isVisible())
            return box;
    }
    return nullptr;
}

// Describes a backup by its device name plus four days of Wi-Fi rows. The name ends up in
// deviceName(), which is how openFolder() tells the backups apart.
fixtures::BackupSpec device(const char *name)
{
    fixtures::BackupSpec spec;
    spec.info = {{QStringLiteral("Device Name"), QString::fromLatin1(name)}};
    spec.wifiRows = fourDays();
    return spec;
}

} // namespace

void TestOpenFolder::init()
{
    // Must come before the delegate is built: recent folders and window geometry left by an
    // earlier test would otherwise be picked up at launch and change the expected lists and sizes.
    QSettings().clear();
    backups_ = std::make_unique<TwinBackups>();
    delegate_ = std::make_unique<AppDelegate>(backups_->root());
    delegate_->applicationDidFinishLaunching();
    delegate_->window()->show();
}

void TestOpenFolder::cleanup()
{
    // The delegate goes first, while the folders it has open still exist.
    delegate_.reset();
    backups_.reset();
}

// Rows with opens set to false expect a message and an unchanged window, so their device list is
// not looked at. The two empty rows still count as opened: they lead to the empty state, not to an
// error.
void TestOpenFolder::openFolder_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QStringList>("rows"); // device names, newest first

    QTest::newRow("folder of backups") << "backups" << true << QStringList {"Cleo", "Dora"};
    QTest::newRow("one backup folder") << "one backup" << true << QStringList {"Cleo"};
    QTest::newRow("empty folder") << "empty" << true << QStringList();
    QTest::newRow("folder without backups")
        << "no backups" << true << QStringList(); // entries, none of them a backup
    QTest::newRow("missing folder") << "missing" << false << QStringList();
    QTest::newRow("a file, not a folder") << "file" << false << QStringList();
}

void TestOpenFolder::openFolder()
{
    QFETCH(QString, kind);
    QFETCH(bool, opens);
    QFETCH(QStringList, rows);

    fixtures::BackupRootBuilder builder;
    QString folder = builder.root();
    int error = 0;
    if (kind == QLatin1String("backups")) {
        builder.addBackup(QStringLiteral("c"), device("Cleo"));
        builder.addBackup(QStringLiteral("d"), device("Dora"));
    } else if (kind == QLatin1String("one backup")) {
        folder = builder.addBackup(QStringLiteral("c"), device("Cleo"));
        builder.addBackup(QStringLiteral("d"), device("Dora"));
    } else if (kind == QLatin1String("no backups")) {
        QVERIFY(fixtures::writeFile(folder + QStringLiteral("/notes.txt"), "text"));
        QVERIFY(QDir(folder).mkdir(QStringLiteral("photos")));
    } else if (kind == QLatin1String("missing")) {
        folder += QStringLiteral("/gone");
        error = ENOENT;
    } else if (kind == QLatin1String("file")) {
        folder += QStringLiteral("/Info.plist");
        QVERIFY(fixtures::writeFile(folder, "text"));
        error = ENOTDIR;
    }
    // Which backup of the same second comes first is not fixed: compare as sets.
    const auto sorted = [](QStringList names) {
        names.sort();
        return names;
    };
    LogTreeModel *model = modelOf(*delegate_);
    const QStringList before = rowNames(model);
    const QString titleBefore = delegate_->window()->windowTitle();
    QStatusBar *status = delegate_->window()->statusBar();
    auto *area = delegate_->window()->findChild<QStackedWidget *>(QStringLiteral("treeArea"));
    QVERIFY(area);
    selectPaths(*delegate_, {"0"});
    QVERIFY(delegate_->exportButton()->isEnabled());

    QCOMPARE(delegate_->openBackupRoot(folder), opens);

    if (!opens) {
        // A message names the folder and the system's reason; the catalogue shown stays.
        QMessageBox *box = visibleBox(delegate_->window());
        QVERIFY(box);
        QVERIFY2(box->text().contains(QDir::toNativeSeparators(folder)), qPrintable(box->text()));
        QCOMPARE(box->informativeText(), QString::fromLocal8Bit(std::strerror(error)));
        box->buttons().first()->click();
        QCOMPARE(rowNames(model), before);
        QCOMPARE(delegate_->window()->windowTitle(), titleBefore);
        QVERIFY(delegate_->exportButton()->isEnabled());
        QCOMPARE(area->currentWidget(), delegate_->logView());
        QVERIFY(RecentFolders::stored().isEmpty() == false); // the launch folder only
        QVERIFY(!RecentFolders::stored().contains(folder));
        return;
    }

    QStringList devices;
    for (quint64 i = 0; i < delegate_->catalogue()->count(); ++i)
        devices.append(delegate_->catalogue()->objectAtIndex(i)->deviceName());
    QCOMPARE(model->rowCount(), devices.size());
    QCOMPARE(sorted(devices), sorted(rows));
    // Scanned as at launch: the same names in the same order, nothing loaded yet.
    ConnectionFiles fresh(folder);
    fresh.fetchLogs();
    QCOMPARE(delegate_->catalogue()->count(), fresh.count());
    for (quint64 i = 0; i < fresh.count(); ++i) {
        QCOMPARE(delegate_->catalogue()->objectAtIndex(i)->name(), fresh.objectAtIndex(i)->name());
        QVERIFY(!delegate_->catalogue()->objectAtIndex(i)->isLoaded());
    }
    // The reset selection leaves nothing to export.
    QVERIFY(!delegate_->selectedObjects());
    QVERIFY(!delegate_->exportButton()->isEnabled());
    QVERIFY(!delegate_->logView()->currentIndex().isValid());
    QVERIFY2(delegate_->window()->windowTitle().contains(QFileInfo(folder).fileName()),
        qPrintable(delegate_->window()->windowTitle()));
    QCOMPARE(RecentFolders::stored().value(0), QDir::cleanPath(folder));

    const QString native = QDir::toNativeSeparators(folder);
    if (rows.isEmpty()) {
        QCOMPARE(area->currentWidget(), part<EmptyStateView>(*delegate_, "emptyState"));
        QVERIFY(part<EmptyStateView>(*delegate_, "emptyState")->text().contains(native));
        QVERIFY(status->currentMessage().contains(native));
    } else {
        QCOMPARE(area->currentWidget(), delegate_->logView());
        QCOMPARE(status->currentMessage(), QString());
    }
}

void TestOpenFolder::missingDefaultFolderShowsTheEmptyState()
{
    // The home of this test has no backup folder, as on a fresh Linux desktop.
    fixtures::BackupRootBuilder other;
    other.addBackup(QStringLiteral("c"), device("Cleo"));
    RecentFolders::clear();
    RecentFolders::add(other.root());
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    delegate.window()->show();

    const QString searched = QDir::toNativeSeparators(ConnectionFiles::defaultBackupRoot());
    EmptyStateView *state = part<EmptyStateView>(delegate, "emptyState");
    QVERIFY(state->isVisible());
    QVERIFY(!delegate.logView()->isVisible());
    QVERIFY(state->text().contains(searched));
    QVERIFY(delegate.window()->statusBar()->currentMessage().contains(searched));
    QCOMPARE(delegate.window()->windowTitle(), qtTrId("ProgramName"));

    // A recent folder is one click away.
    QCOMPARE(state->recentButtons().size(), 1);
    state->recentButtons().first()->click();
    QCOMPARE(delegate.catalogue()->count(), quint64(1));
    QVERIFY(delegate.logView()->isVisible());
    QCOMPARE(delegate.window()->statusBar()->currentMessage(), QString());
    // The button starts the folder chooser.
    QVERIFY(state->openButton()->text().contains(QLatin1Char('&')));
}

void TestOpenFolder::recentFolders()
{
    // Opening a folder puts it first; the list keeps the newest eight.
    QList<std::shared_ptr<fixtures::BackupRootBuilder>> folders;
    QStringList opened;
    for (int i = 0; i < 10; ++i) {
        folders.append(std::make_shared<fixtures::BackupRootBuilder>());
        // Prepending keeps the expected list newest first, in the cleaned form in which paths are
        // stored. After ten rounds, folder 9 is at the front and folder 0 at the end.
        opened.prepend(QDir::cleanPath(folders.last()->root()));
        QVERIFY(delegate_->openBackupRoot(folders.last()->root()));
    }
    QCOMPARE(RecentFolders::stored(), opened.mid(0, RecentFolders::kLimit));
    // Again an older one: it moves to the front, no duplicate.
    QVERIFY(delegate_->openBackupRoot(opened.at(4) + QLatin1Char('/')));
    QStringList expected = opened.mid(0, RecentFolders::kLimit);
    expected.move(4, 0);
    QCOMPARE(RecentFolders::stored(), expected);
    // A folder that is gone is no longer offered.
    QVERIFY(QDir(expected.at(2)).removeRecursively());
    QStringList left = expected;
    left.removeAt(2);
    QCOMPARE(RecentFolders::existing(), left);
}

void TestOpenFolder::recentMenuOffersWhatIsLeft()
{
    fixtures::BackupRootBuilder first, second;
    second.addBackup(QStringLiteral("c"), device("Cleo"));
    QVERIFY(delegate_->openBackupRoot(first.root()));
    QVERIFY(delegate_->openBackupRoot(second.root()));
    QVERIFY(QDir(first.root()).removeRecursively());

    QMenu *menu = part<QMenu>(*delegate_, "menuRecent");
    emit menu->aboutToShow();
    QStringList entries;
    QAction *clear = nullptr;
    for (QAction *action : menu->actions()) {
        if (action->objectName() == QLatin1String("clearRecent"))
            clear = action;
        else if (!action->isSeparator())
            entries.append(action->data().toString());
    }
    // Newest first, the vanished folder left out, the launch folder last.
    QCOMPARE(
        entries, (QStringList {QDir::cleanPath(second.root()), QDir::cleanPath(backups_->root())}));
    QVERIFY(menu->actions().first()->text().startsWith(QLatin1String("&1 ")));

    // Choosing an entry opens it.
    menu->actions().first()->trigger();
    QCOMPARE(delegate_->catalogue()->backupRoot(), QDir::cleanPath(second.root()));

    QVERIFY(clear && clear->isEnabled());
    fixtures::BackupRootBuilder empty;
    QVERIFY(delegate_->openBackupRoot(empty.root()));
    QVERIFY(!part<EmptyStateView>(*delegate_, "emptyState")->recentButtons().isEmpty());
    clear->trigger();
    QVERIFY(RecentFolders::stored().isEmpty());
    QVERIFY(part<EmptyStateView>(*delegate_, "emptyState")->recentButtons().isEmpty());
    emit menu->aboutToShow();
    QCOMPARE(menu->actions().size(), 1);
    QVERIFY(!menu->actions().first()->isEnabled());
}

void TestOpenFolder::recentFoldersFromStoredLists_data()
{
    // "eN": a folder that exists, "gN": one that is gone, "long": an existing folder 3,600
    // characters long; anything else is stored as it stands.
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("offered");
    const auto names = [](const char *prefix, int count) {
        QStringList list;
        for (int i = 0; i < count; ++i)
            list.append(QString::fromLatin1(prefix) + QString::number(i));
        return list;
    };
    QTest::newRow("eight gone before one that exists")
        << names("g", 8) + QStringList {"e0"} << QStringList {"e0"};
    QTest::newRow("more than eight that exist") << names("e", 10) << names("e", 8);
    QTest::newRow("one folder written three ways")
        << QStringList {"e0", "e0/", "e0/sub/.."} << QStringList {"e0"};
    QTest::newRow("relative entries")
        << QStringList {"..", "", "x", "./e0", "e1"} << QStringList {"e1"};
    QTest::newRow("only folders that are gone") << names("g", 3) << QStringList();
    QTest::newRow("a very long path") << QStringList {"long", "e0"} << QStringList {"long", "e0"};
}

// What the menu offers from the stored list, and what opening another folder keeps of it.
void TestOpenFolder::recentFoldersFromStoredLists()
{
    QFETCH(QStringList, stored);
    QFETCH(QStringList, offered);
    QTemporaryDir base;
    QString longPath = base.path();
    while (longPath.size() < 3600)
        longPath += QLatin1Char('/') + QString(200, QLatin1Char('d'));
    QVERIFY(QDir().mkpath(longPath));
    const auto path = [&](const QString &name) {
        if (name == QLatin1String("long"))
            return longPath;
        if (name.size() > 1
            && (name.front() == QLatin1Char('e') || name.front() == QLatin1Char('g'))
            && name.at(1).isDigit()) {
            const qsizetype cut = name.indexOf(QLatin1Char('/'));
            const QString folder = base.filePath(name.left(cut < 0 ? name.size() : cut));
            if (name.front() == QLatin1Char('e'))
                QDir().mkpath(folder + QStringLiteral("/sub"));
            return cut < 0 ? folder : folder + name.mid(cut);
        }
        return name;
    };
    QStringList list, expected;
    for (const QString &name : stored)
        list.append(path(name));
    for (const QString &name : offered)
        expected.append(path(name));
    QSettings().setValue(QStringLiteral("recentBackupRoots"), list);

    QMenu *menu = part<QMenu>(*delegate_, "menuRecent");
    emit menu->aboutToShow();
    QStringList entries;
    bool clearEnabled = false;
    for (QAction *action : menu->actions()) {
        if (action->objectName() == QLatin1String("clearRecent")) {
            clearEnabled = action->isEnabled();
        } else if (!action->isSeparator()) {
            entries.append(action->data().toString());
            // Elided in the middle, the whole path in the tooltip.
            QVERIFY2(action->text().size() < 100, qPrintable(action->text()));
            QCOMPARE(action->toolTip(), RecentFoldersMenu::displayPath(action->data().toString()));
        }
    }
    QCOMPARE(entries, expected);
    QCOMPARE(clearEnabled, !expected.isEmpty());

    // Opening another: first, and those gone do not push out the ones offered.
    const QString another = base.filePath(QStringLiteral("another"));
    QVERIFY(QDir().mkpath(another));
    RecentFolders::add(another);
    expected.prepend(another);
    QCOMPARE(RecentFolders::existing(), expected.mid(0, RecentFolders::kLimit));
}

void TestOpenFolder::firstKeySelectsTheFirstRow_data()
{
    QTest::addColumn<int>("backups");
    // The key travels as an int through the data table and is cast back to Qt::Key when pressed.
    QTest::addColumn<int>("key");
    QTest::newRow("one backup, Down") << 1 << int(Qt::Key_Down);
    QTest::newRow("one backup, Home") << 1 << int(Qt::Key_Home);
    QTest::newRow("two backups, Down") << 2 << int(Qt::Key_Down);
}

void TestOpenFolder::firstKeySelectsTheFirstRow()
{
    QFETCH(int, backups);
    QFETCH(int, key);
    fixtures::BackupRootBuilder builder;
    for (int i = 0; i < backups; ++i)
        builder.addBackup(QString::number(i), device("Cleo"));
    AppDelegate delegate(builder.root());
    delegate.applicationDidFinishLaunching();
    delegate.window()->show();
    // Focus is only given to a widget in an active window; without this wait focusWidget() could
    // still be null.
    QVERIFY(QTest::qWaitForWindowActive(delegate.window()));
    QCOMPARE(QApplication::focusWidget(), delegate.logView());
    // No row is current before the key press, so the selection checked below can only come from
    // the key itself.
    QVERIFY(!delegate.logView()->currentIndex().isValid());

    QTest::keyClick(delegate.logView(), Qt::Key(key));
    // Expects exactly the first backup to be selected. With two backups, Down must not skip to the
    // second.
    const NodeList first {delegate.catalogue()->objectAtIndex(0)};
    QCOMPARE(delegate.selectedObjects(), std::optional<NodeList>(first));
    QVERIFY(delegate.exportButton()->isEnabled());
}

void TestOpenFolder::endSelectsTheLastRow_data()
{
    QTest::addColumn<QString>("open"); // a backup expanded first, or none
    QTest::addColumn<QString>("last");
    QTest::newRow("backups closed") << QString() << QStringLiteral("1");
    QTest::newRow("the last backup open") << QStringLiteral("1") << QStringLiteral("1.1");
    QTest::newRow("the first backup open") << QStringLiteral("0") << QStringLiteral("1");
}

// With no row current, as after launch.
void TestOpenFolder::endSelectsTheLastRow()
{
    QFETCH(QString, open);
    QFETCH(QString, last);
    delegate_->window()->show();
    QVERIFY(QTest::qWaitForWindowActive(delegate_->window()));
    LogTreeView *view = delegate_->logView();
    if (!open.isEmpty())
        view->expand(indexAt(modelOf(*delegate_), open + QStringLiteral(".0")).parent());
    view->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::Clear);

    QTest::keyClick(view, Qt::Key_End);
    const NodeList lastRow {nodeAt(modelOf(*delegate_), last)};
    QCOMPARE(delegate_->selectedObjects(), std::optional<NodeList>(lastRow));
}

void TestOpenFolder::menusHaveDistinctMnemonics()
{
    // In the language the test runs in (English or German).
    const auto mnemonic = [](const QString &text) {
        const qsizetype at = text.indexOf(QRegularExpression(QStringLiteral("&[^&]")));
        return at < 0 ? QChar() : text.at(at + 1).toLower();
    };
    QMenuBar *bar = delegate_->window()->menuBar();
    QSet<QChar> titles;
    for (QAction *top : bar->actions()) {
        const QChar key = mnemonic(top->text());
        QVERIFY2(!key.isNull() && !titles.contains(key), qPrintable(top->text()));
        titles.insert(key);
        QSet<QChar> items;
        for (QAction *item : top->menu()->actions()) {
            if (item->isSeparator())
                continue;
            const QChar k = mnemonic(item->text());
            QVERIFY2(!k.isNull() && !items.contains(k), qPrintable(item->text()));
            items.insert(k);
        }
    }
    QVERIFY(titles.size() >= 3);
    QVERIFY(mnemonic(delegate_->exportButton()->text()) != QChar());
    QCOMPARE(action(*delegate_, "openFolder")->shortcut(), QKeySequence(QKeySequence::Open));
}

void TestOpenFolder::aboutBoxAndDisplayName()
{
    QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("Location Browser"));
    auto *about = delegate_->window()->findChild<QAction *>(QStringLiteral("showAbout"));
    QVERIFY(about);
    // The box is looked up right after this returns, so the action must show it without blocking;
    // a box run with exec() would hold the test here.
    about->trigger();
    QMessageBox *box = visibleBox(delegate_->window());
    QVERIFY(box);
    QVERIFY(box->text().contains(QStringLiteral("Location Browser")));
    QVERIFY(box->text().contains(QCoreApplication::applicationVersion()));
    // Needed for the line above to mean anything, since contains() is true for an empty string.
    QVERIFY(!QCoreApplication::applicationVersion().isEmpty());
    QVERIFY(box->informativeText().contains(QStringLiteral("Natural Earth")));
    QVERIFY(box->informativeText().contains(QStringLiteral("KML")));
    box->buttons().first()->click();
    QVERIFY(delegate_->window()->findChild<QAction *>(QStringLiteral("showAboutQt")));
}

// Saves the geometry by ending one delegate and reads it back through another. The second is not
// launched, so the size must already be restored when its window is first asked for.
void TestOpenFolder::windowPlaceIsRemembered()
{
    delegate_->window()->setGeometry(40, 50, 700, 420);
    delegate_->applicationWillTerminate();
    QVERIFY(!QSettings().value(QStringLiteral("windowGeometry")).toByteArray().isEmpty());
    QVERIFY(QSettings().contains(QStringLiteral("windowState")));

    AppDelegate again(backups_->root());
    QCOMPARE(again.window()->size(), QSize(700, 420));
}

LB_GUI_TEST_MAIN(TestOpenFolder)
#include "tst_openfolder.moc"
