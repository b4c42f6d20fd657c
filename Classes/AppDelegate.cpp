/*
 * Builds the main window and joins its tree, map, timeline, playback and export parts around one
 * catalogue of backups, which it replaces whole whenever another folder is opened. The tree model
 * asks this object for rows, and a backup's database is first read when its children are counted,
 * by way of the load gate. Export runs in two halves: the save sheet opens without blocking, and
 * its finished signal leads to the writing. The constructor must run before a catalogue is shown,
 * since the views, the model and the gate have to exist by then; until that moment the catalogue
 * pointer is null and the tree has no rows.
 */
#include "AppDelegate.h"

#include "SelectionReduction.h"
#include "core/FolderAccess.h"
#include "core/Version.h"
#include "export/ExportFormats.h"
#include "map/MapPane.h"
#include "map/MapPlayback.h"
#include "map/MapView.h"
#include "map/TimelinePane.h"
#include "ui_MainWindow.h"
#include "window/BackupLoadGate.h"
#include "window/DateJump.h"
#include "window/EmptyStateView.h"
#include "window/ExportSavePanel.h"
#include "window/FileOpener.h"
#include "window/RecentFolders.h"
#include "window/RecentFoldersMenu.h"
#include "window/SelectedNodesInTreeOrder.h"
#include "window/Settings.h"
#include "window/WaitCursor.h"
#include "window/WindowFit.h"
#include "window/WorkIndicator.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTranslator>
#include <QTreeView>
#include <QUrl>

#include <utility>
#include <vector>

namespace {

// The licence of LICENSE, named in the About box.
const char kLicence[] = "MIT";

// Texts shown as they stand: a "%" or markup in a translation is not interpreted.
void showPlainTextBox(
    QWidget *window, QMessageBox::Icon icon, const QString &text, const QString &informativeText)
{
    // The box is opened, not executed, so callers carry on at once while it is still on screen; it
    // therefore lives on the heap and deletes itself when closed.
    auto *box = new QMessageBox(window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(icon);
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    box->setInformativeText(informativeText);
    // The box's own text format does not reach the label that holds the informative text. That
    // label exists only once the text has been set, so this loop has to follow setInformativeText.
    for (QLabel *label : box->findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);
    box->setDefaultButton(box->addButton(qtTrId("OK"), QMessageBox::AcceptRole));
    box->open();
}

// The very text already held (not merely an equal one) is not written again.
bool sameText(const std::optional<QString> &held, const QString &given)
{
    // Compares the address of the characters, not the characters. A QString copied from the held
    // one shares its buffer and matches; the same name typed afresh has another buffer, does not
    // match, and is stored again. Nothing matches while no text is held yet.
    return held && held->constData() == given.constData() && held->size() == given.size();
}

} // namespace

AppDelegate::AppDelegate(const QString &backupRoot, QObject *parent)
    : QObject(parent)
    , backupRoot_(backupRoot)
    , ui_(std::make_unique<Ui::MainWindow>())
    , ownedWindow_(std::make_unique<QMainWindow>())
{
    // The widgets are created here, so the outlets below can be set only afterwards. window_ is a
    // plain pointer to the window that ownedWindow_ owns.
    ui_->setupUi(ownedWindow_.get());
    setWindow(ownedWindow_.get());
    setLogView(ui_->logView);
    setExportButton(ui_->exportButton);

    model_ = new LogTreeModel(this, window_);
    logView_->setModel(model_);
    // setModel gives the view a new selection model, so these connections must come after it; made
    // earlier, they would listen to an object the view no longer uses.
    connect(logView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &AppDelegate::outlineViewSelectionDidChange);
    connect(logView_->selectionModel(), &QItemSelectionModel::currentChanged, this,
        &AppDelegate::currentRowDidChange);
    connect(exportButton_, &QPushButton::clicked, this, &AppDelegate::doExport);
    connect(ui_->doExport, &QAction::triggered, this, &AppDelegate::doExport);
    connect(ui_->showHelp, &QAction::triggered, this, &AppDelegate::showHelp);
    connect(ui_->showAbout, &QAction::triggered, this, &AppDelegate::showAbout);
    connect(ui_->showAboutQt, &QAction::triggered, qApp, &QApplication::aboutQt);
    ui_->openFolder->setShortcuts(QKeySequence::Open);
    connect(ui_->openFolder, &QAction::triggered, this, &AppDelegate::chooseBackupFolder);
    recentMenu_ = new RecentFoldersMenu(ui_->menuRecent, this);
    connect(recentMenu_, &RecentFoldersMenu::folderChosen, this, &AppDelegate::openBackupRoot);
    // The empty state shows its own copy of the recent folders, so clearing the menu has to empty
    // that list as well.
    connect(recentMenu_, &RecentFoldersMenu::cleared, ui_->emptyState,
        [this] { ui_->emptyState->setRecentFolders({}); });
    connect(
        ui_->emptyState, &EmptyStateView::openRequested, this, &AppDelegate::chooseBackupFolder);
    connect(ui_->emptyState, &EmptyStateView::folderChosen, this, &AppDelegate::openBackupRoot);
    opener_ = new FileOpener(this);
    connect(opener_, &FileOpener::failed, this, [this](const QString &path) {
        window_->statusBar()->showMessage(
            qtTrId("ExportNotOpened").arg(QDir::toNativeSeparators(path)));
    });
    // Queued, so that quitting starts from the event loop after the menu action's own handling has
    // returned.
    connect(ui_->quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    // Enabled states are worked out anew each time one of these two menus is about to open.
    for (QMenu *menu : {ui_->menuFile, ui_->menuHelp})
        connect(menu, &QMenu::aboutToShow, this, [this, menu] { validateMenu(menu); });
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationWillTerminate);
    // The map gets functions instead of values: the catalogue is still null here and is replaced
    // with each folder opened, so the pane has to ask at the moment of use.
    mapPane_ = new MapPane(
        ui_->mapView, ui_->mapSplitter, ui_->toggleMap, logView_, model_,
        [this] { return selectedNodes(); }, [this] { return m_.get(); }, this);
    mapPane_->setObjectName(QStringLiteral("mapPane"));
    mapPane_->setStreetMapAction(ui_->toggleStreetMap);
    mapPane_->setSelectAreaAction(ui_->selectArea);
    mapPane_->setHeatMapAction(ui_->toggleHeatMap);
    connect(mapPane_, &MapPane::message, window_->statusBar(),
        [this](const QString &text) { window_->statusBar()->showMessage(text); });
    timelinePane_ = new TimelinePane(
        ui_->timelineView, ui_->mapView, ui_->toggleTimeline, logView_, model_, this);
    timelinePane_->setObjectName(QStringLiteral("timelinePane"));
    connect(timelinePane_, &TimelinePane::message, window_->statusBar(),
        [this](const QString &text) { window_->statusBar()->showMessage(text); });
    playback_
        = new MapPlayback(ui_->mapView, ui_->timelineView, ui_->play, ui_->menuPlaybackSpeed, this);
    playback_->setObjectName(QStringLiteral("playback"));

    dateJump_ = new DateJump(
        logView_, model_, [this] { return m_.get(); }, window_->statusBar(), this);
    dateJump_->setObjectName(QStringLiteral("dateJump"));
    connect(ui_->goToDate, &QAction::triggered, dateJump_, &DateJump::ask);
    restoreWindow();
    work_ = new WorkIndicator(window_->statusBar(), this);
    work_->setObjectName(QStringLiteral("workIndicator"));
    // Before the finished handler below: what waited for the work is fetched first.
    loadGate_ = new BackupLoadGate(window_, window_->statusBar(), work_, model_, this);
    connect(loadGate_, &BackupLoadGate::loaded, this, &AppDelegate::showReadabilityNote);
    connect(loadGate_, &BackupLoadGate::fetchedAfterPassword, this,
        [this] { currentRowDidChange(logView_->currentIndex()); });
    // While work runs, both the pane and its map tiles are held; the finished handler releases
    // them in the opposite order. A new kind of hold needs its release there too.
    connect(work_, &WorkIndicator::started, this, [this] {
        mapPane_->setHeld(true);
        mapPane_->map()->setTilesHeld(true);
    });
    connect(work_, &WorkIndicator::finished, this, [this] {
        mapPane_->map()->setTilesHeld(false);
        mapPane_->setHeld(false);
    });
    logView_->setFocus();
}

// Defined here because the header only forward-declares Ui::MainWindow, and a unique_ptr needs the
// complete type to delete it. Members go in reverse order of declaration: the window, then ui_,
// then the catalogue.
AppDelegate::~AppDelegate() = default;

// The names are set on each call, the translators only on the first. It needs the QApplication to
// exist, since the translators become its children, and it should run before any text or setting
// is looked up.
void AppDelegate::configureApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("LocationBrowser"));
    QCoreApplication::setApplicationName(QStringLiteral("location-browser"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LB_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(LB_APP_ID));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/" LB_APP_ID ".png")));

    // A second call in the same process would otherwise install the same translators again.
    static bool translationsInstalled = false;
    if (translationsInstalled)
        return;
    translationsInstalled = true;
    // English stands in for a language without its own file.
    auto *texts = new QTranslator(qApp);
    // The second load runs only when the first finds no file for the user's locale. If both fail,
    // nothing is installed and qtTrId returns the bare identifiers.
    if (texts->load(QLocale(), QStringLiteral("location-browser"), QStringLiteral("_"),
            QStringLiteral(":/i18n"))
        || texts->load(QStringLiteral(":/i18n/location-browser_en.qm")))
        QCoreApplication::installTranslator(texts);
    // Qt's own dialogs, when the system has their translations.
    auto *qtTexts = new QTranslator(qApp);
    if (qtTexts->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qtTexts);
    // Window titles and Qt's own boxes name the program, not the binary.
    QGuiApplication::setApplicationDisplayName(qtTrId("ProgramName"));
}

// Without a folder given at launch, the default one is scanned. With one, the usual opening is
// tried first, and only its failure leads on to the lines below.
void AppDelegate::applicationDidFinishLaunching()
{
    // Null, not empty, means that no folder was given; an empty but non-null string is still tried
    // as a folder.
    if (!backupRoot_.isNull() && openBackupRoot(backupRoot_))
        return;
    // The default folder; or a folder given at launch that cannot be listed (it has said why),
    // so that the empty state names it.
    auto catalogue = backupRoot_.isNull() ? std::make_unique<ConnectionFiles>()
                                          : std::make_unique<ConnectionFiles>(backupRoot_);
    // This path does not add the folder to the recent ones, and the null second argument leaves
    // the window title as the program name alone.
    catalogue->fetchLogs();
    showCatalogue(std::move(catalogue), QString());
}

bool AppDelegate::openBackupRoot(const QString &folder)
{
    // Checked before anything is replaced, so a refusal leaves the present catalogue, title and
    // recent folders as they were.
    if (const std::optional<FolderAccess::Problem> problem = FolderAccess::listingProblem(folder)) {
        showPlainTextBox(window_, QMessageBox::Warning,
            qtTrId("FolderCannotOpen").arg(QDir::toNativeSeparators(folder)), problem->reason);
        return false;
    }
    auto catalogue = std::make_unique<ConnectionFiles>(folder);
    {
        // The wait cursor covers only the scan and is gone before the views are rebuilt.
        WaitCursor wait;
        catalogue->fetchLogs();
    }
    // A folder that can be listed is remembered even when the scan finds no backup in it.
    RecentFolders::add(folder);
    showCatalogue(std::move(catalogue), folder);
    return true;
}

void AppDelegate::showCatalogue(std::unique_ptr<ConnectionFiles> catalogue, const QString &opened)
{
    // The old catalogue lives until the views have let go of its nodes.
    std::unique_ptr<ConnectionFiles> previous = std::move(m_);
    // The new catalogue must be in place before the model reloads, because the model's questions
    // are answered from m_. The old one is freed only after that reload.
    m_ = std::move(catalogue);
    // The note belonged to a backup of the old catalogue, so it must not be matched against later
    // messages.
    shownNote_.clear();
    if (previous)
        loadGate_->forgetBackups();
    model_->reloadData();
    previous.reset();
    // A reset empties the selection without telling.
    outlineViewSelectionDidChange();

    const bool empty = m_->count() == 0;
    const QString root = QDir::toNativeSeparators(m_->backupRoot());
    // What the scan left out is said as the command line says it.
    QStringList notes = m_->scanNotes();
    if (empty) {
        EmptyStateView *state = ui_->emptyState;
        state->setSearched(root);
        QStringList recent = RecentFolders::existing();
        // The folder just searched is not offered again as a way out. Its path is made absolute
        // and tidied before the comparison: "/data/x/../phones" becomes "/data/phones".
        recent.removeAll(QDir::cleanPath(QFileInfo(m_->backupRoot()).absoluteFilePath()));
        state->setRecentFolders(recent);
        // Put first, so that the status bar opens with the main finding and the scan's notes
        // follow, parted by semicolons.
        notes.prepend(qtTrId("NoBackupsFound").arg(root));
    }
    if (notes.isEmpty())
        window_->statusBar()->clearMessage();
    else
        window_->statusBar()->showMessage(notes.join(QStringLiteral("; ")));
    ui_->treeArea->setCurrentWidget(empty ? static_cast<QWidget *>(ui_->emptyState) : logView_);
    if (empty)
        ui_->emptyState->openButton()->setFocus();
    else
        logView_->setFocus();
    // The title uses the absolute path, so a folder given as "phones" while working in "/data" is
    // named from "/data/phones".
    window_->setWindowTitle(opened.isNull()
            ? qtTrId("ProgramName")
            : RecentFoldersMenu::displayPath(QDir::cleanPath(QFileInfo(opened).absoluteFilePath()))
                + QStringLiteral(" \u2014 ") + qtTrId("ProgramName"));
}

void AppDelegate::chooseBackupFolder()
{
    auto *dialog = new QFileDialog(window_, qtTrId("OpenFolderTitle"));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // The chooser starts in the folder now shown; with no catalogue yet, or when that folder has
    // gone, it starts in the home folder.
    const QString current = m_ ? m_->backupRoot() : QString();
    dialog->setDirectory(QFileInfo(current).isDir() ? current : QDir::homePath());
    dialog->setWindowModality(Qt::WindowModal);
    // Runs when the sheet closes, long after this method has returned. The selection is copied
    // first, and the dialog is deleted later rather than at once because it is still emitting this
    // signal.
    connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
        const QStringList chosen = dialog->selectedFiles();
        dialog->deleteLater();
        if (result == QDialog::Accepted && !chosen.isEmpty() && !chosen.first().isEmpty())
            openBackupRoot(chosen.first());
    });
    dialog->open();
}

// Called on aboutToQuit, while the window still exists and its geometry can be read. The flush
// comes last so that it covers the values just set.
void AppDelegate::applicationWillTerminate()
{
    saveWindow();
    Settings::flush();
}

void AppDelegate::restoreWindow()
{
    window_->restoreGeometry(Settings::windowGeometry.value());
    window_->restoreState(Settings::windowState.value());
    // Comes last, so that it acts on the restored geometry and not on the one from the interface
    // file.
    WindowFit::fitToScreen(window_);
}

void AppDelegate::saveWindow()
{
    Settings::windowGeometry.setValue(window_->saveGeometry());
    Settings::windowState.setValue(window_->saveState());
}

qint64 AppDelegate::numberOfChildrenOfItem(LogTreeItem *item)
{
    // The model is attached in the constructor, before there is a catalogue, so the root has to
    // answer 0 until one is shown.
    if (!item)
        return m_ ? qint64(m_->count()) : 0;
    // A backup's first count reads its database, when the gate lets it.
    ConnectionBase *backup = item->asConnectionBase();
    // Calling count() on an unloaded backup would read its database on the spot, bypassing the
    // gate. Once loaded, even with no rows, the backup is counted directly below.
    if (backup && !backup->isLoaded())
        return loadGate_->count(backup);
    return qint64(item->count());
}

// The index is passed on unchecked, so it must lie below the count given for the same item: a
// count of 3 allows 0 to 2. Ask for the count first, too, since objectAtIndex on an unloaded
// backup reads its database without the gate.
LogTreeItem *AppDelegate::childOfItem(qint64 index, LogTreeItem *item)
{
    if (item)
        return item->objectAtIndex(quint64(index));
    return m_ ? m_->objectAtIndex(quint64(index)) : nullptr;
}

// A backup not yet loaded answers true, so it can be expanded without its database having been
// read; one that loads with no years answers false from then on.
bool AppDelegate::isItemExpandable(LogTreeItem *item)
{
    return item && item->isItemExpandable();
}

// For a group, only the groups directly beneath it count: one with 3 groups and 500 samples gives
// 3. Other items get their full count, which for an unloaded backup goes through the gate.
qint64 AppDelegate::numberOfBranchChildrenOfItem(LogTreeItem *item)
{
    // A group's block of samples follows the groups beneath it.
    if (const SampleInterval *group = item ? item->asSampleInterval() : nullptr)
        return qint64(group->groupCount());
    return numberOfChildrenOfItem(item);
}

QString AppDelegate::objectValueForTableColumn(int column, LogTreeItem *item)
{
    Q_UNUSED(column); // every column shows the name
    if (!item)
        return QString();
    const ConnectionBase *backup = item->asConnectionBase();
    // A backup's name starts with a device name taken from the backup, so that part is isolated
    // from the date and fix count that follow it. Other nodes show their name as it is.
    return backup ? backup->isolatedName() : item->name();
}

QString AppDelegate::toolTipForItem(LogTreeItem *item)
{
    // A null string means no tooltip. Asking for the note may open the backup's file once to check
    // its header; the backup keeps that answer.
    const auto *backup = item ? item->asConnectionBase() : nullptr;
    return backup ? backup->readabilityNote() : QString();
}

std::optional<NodeList> AppDelegate::selectedObjects() const
{
    std::vector<SelectedNode> rows = selectedTreeRows();
    // "Nothing selected" is kept apart from a list of nodes: callers get nullopt, never an empty
    // list, when there are no rows.
    if (rows.empty())
        return std::nullopt;
    return reduceSelection(std::move(rows));
}

std::optional<std::vector<SelectedNode>> AppDelegate::selectedNodes() const
{
    std::vector<SelectedNode> rows = selectedTreeRows();
    if (rows.empty())
        return std::nullopt;
    return reduceSelectedNodes(std::move(rows));
}

// Shared by both selection queries above. Without a catalogue the result is empty, which they turn
// into nullopt.
std::vector<SelectedNode> AppDelegate::selectedTreeRows() const
{
    return m_ ? selectedNodesInTreeOrder(logView_->selectedRows(), *m_)
              : std::vector<SelectedNode>();
}

bool AppDelegate::exportRuleAllows() const
{
    // Asks the selection model directly, so enabling the command does not need the selected rows
    // to be gathered and reduced.
    return logView_->selectionModel()->hasSelection();
}

// Runs on each selection change, and is also called by showCatalogue after a model reset.
void AppDelegate::outlineViewSelectionDidChange()
{
    const bool enabled = exportRuleAllows();
    exportButton_->setEnabled(enabled);
    // A disabled action's shortcut does not fire, so the action follows too.
    ui_->doExport->setEnabled(enabled);
}

// Only the export action has a rule; the others are reported as enabled. An action in these menus
// that must be disabled at times needs its own case here, or the next opening of its menu enables
// it again.
bool AppDelegate::validateMenuItem(QAction *item)
{
    if (item != ui_->doExport)
        return true;
    const bool enabled = exportRuleAllows();
    exportButton_->setEnabled(enabled);
    return enabled;
}

void AppDelegate::validateMenu(QMenu *menu)
{
    for (QAction *action : menu->actions()) {
        // The entry that opens a submenu is left alone, so its state stays with whatever else sets
        // it.
        if (!action->isSeparator() && !action->menu())
            action->setEnabled(validateMenuItem(action));
    }
}

// While a backup that cannot be read is the current row, the status bar says why; the note
// goes once another row is current (other messages stay).
void AppDelegate::currentRowDidChange(const QModelIndex &current)
{
    const LogTreeItem *item = LogTreeModel::itemOf(current);
    const ConnectionBase *backup = item ? item->asConnectionBase() : nullptr;
    if (backup && !backup->readabilityNote().isEmpty()) {
        showReadabilityNote(backup);
        return;
    }
    // The bar may have been given another message since the note was shown. If it now reads
    // "Saved", say, that text stays and only the remembered note is dropped.
    if (!shownNote_.isEmpty() && window_->statusBar()->currentMessage() == shownNote_)
        window_->statusBar()->clearMessage();
    shownNote_.clear();
}

// Reached both when a row becomes current and when the gate has loaded a backup, as some notes,
// such as that of an unread log, are known only after loading. The text is kept word for word so
// that it can later be recognised in the status bar.
void AppDelegate::showReadabilityNote(const ConnectionBase *backup)
{
    const QString note = backup->readabilityNote();
    if (note.isEmpty())
        return;
    shownNote_ = backup->isolatedName() + QStringLiteral(": ") + note;
    window_->statusBar()->showMessage(shownNote_);
}

void AppDelegate::showHelp()
{
    showPlainTextBox(
        window_, QMessageBox::Information, qtTrId("ProgramName"), qtTrId("ProgramDescription"));
}

void AppDelegate::showAbout()
{
    showPlainTextBox(window_, QMessageBox::Information,
        qtTrId("AboutTitle").arg(QCoreApplication::applicationVersion()),
        qtTrId("AboutText").arg(QString::fromUtf8(kLicence)));
}

void AppDelegate::doExport()
{
    // No save sheet is opened while other work runs.
    if (work_->isBusy())
        return;
    auto *panel = new ExportSavePanel(window_);
    // The type before the name: choosing a type rewrites the extension of the name shown.
    panel->chooseFormat(exportFormat());
    const QString name = exportName();
    panel->setDirectory(ExportSavePanel::startFolder(exportDir()));
    panel->selectFile(name);
    panel->setWindowModality(Qt::WindowModal);
    // The panel must outlive savePanelDidEnd, which reads the chosen file and format from it, so
    // its deletion is only scheduled afterwards.
    connect(panel, &QDialog::finished, this, [this, panel](int result) {
        savePanelDidEnd(panel, result == QDialog::Accepted ? 1 : 0, nullptr);
        panel->deleteLater();
    });
    panel->open();
}

void AppDelegate::savePanelDidEnd(QFileDialog *panel, int code, void *context)
{
    Q_UNUSED(context);
    // Busy is checked again because work may have begun while the sheet was open.
    if (code != 1 || !panel || work_->isBusy())
        return;
    const QStringList files = panel->selectedFiles();
    if (files.isEmpty() || files.first().isEmpty())
        return;
    const ExportFormats::Format format = ExportSavePanel::chosenFormat(panel);
    // The completed path is used for both remembering and writing: "/home/trips/may.kml" is stored
    // as folder "/home/trips" and name "may.kml".
    const QString path = ExportSavePanel::withSuffix(files.first(), format);
    const QFileInfo chosen(path);

    // Remembered before the export, whatever its outcome.
    setExportDir(chosen.path());
    setExportName(chosen.fileName());
    setExportFormat(format);

    // An encrypted backup that the export loads first asks for its password.
    loadGate_->askPasswords(selectedObjects());

    WriteError error;
    bool written = false;
    {
        // The block ends the wait cursor and the work before the outcome is shown, so a message
        // box does not appear while the window still counts as busy.
        WaitCursor wait;
        WorkIndicator::Work work(*work_);
        // The selection is read afresh here, after the password step. With no catalogue, written
        // stays false.
        written = m_
            && ExportFormats::exportSelection(
                format, selectedObjects(), m_.get(), QUrl::fromLocalFile(path), &error);
    }
    // Writing may load a backup for the first time, and loading appends the number of fixes to its
    // name, for example ", 1520"; the tree has to show the new name.
    model_->backupNamesMayHaveChanged();
    // The outcome replaces what the status bar said about an earlier one ("Saved …, but no
    // application could open it"); the current row's note stays.
    if (window_->statusBar()->currentMessage() != shownNote_)
        window_->statusBar()->clearMessage();
    // Success opens the written file, and a failure to open it is reported in the status bar; a
    // failed export gets a box with the error's text.
    if (written)
        opener_->open(path);
    else
        showPlainTextBox(window_, QMessageBox::Warning, error.text(), QString());
}

QString AppDelegate::exportDir()
{
    if (exportDir_)
        return *exportDir_;
    // Read from the store once; later calls return the held copy. The setter then also writes this
    // first value back, so a default becomes a stored setting.
    const QString value = Settings::exportDir.value();
    // No Documents folder and nothing stored: stay unread, try again next time.
    if (value.isNull())
        return QString();
    setExportDir(value);
    return *exportDir_;
}

void AppDelegate::setExportDir(const QString &dir)
{
    // Skips the write when a caller hands back the held string itself. While nothing is held this
    // is false, so after the first call exportDir_ has a value, which exportDir relies on when it
    // dereferences it.
    if (sameText(exportDir_, dir))
        return;
    exportDir_ = dir;
    Settings::exportDir.setValue(dir);
}

ExportFormats::Format AppDelegate::exportFormat() const
{
    // Unlike the folder and the name, the format is not held here: each call asks the settings.
    return Settings::exportFormat.value();
}

void AppDelegate::setExportFormat(ExportFormats::Format format)
{
    Settings::exportFormat.setValue(format);
}

QString AppDelegate::exportName()
{
    if (exportName_)
        return *exportName_;
    // There is no null check as for the folder: whatever the settings return is held from now on,
    // so the dereference below has a value.
    setExportName(Settings::exportName.value());
    return *exportName_;
}

void AppDelegate::setExportName(const QString &name)
{
    if (sameText(exportName_, name))
        return;
    exportName_ = name;
    Settings::exportName.setValue(name);
}
