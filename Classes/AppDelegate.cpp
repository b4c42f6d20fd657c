#include "AppDelegate.h"

#include "BackupUnlocker.h"
#include "ExportFormats.h"
#include "MapPane.h"
#include "SelectionReduction.h"
#include "ui_MainWindow.h"

#include <QApplication>
#include <QDesktopServices>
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
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTranslator>
#include <QTreeView>
#include <QUrl>

#include <utility>
#include <vector>

namespace {

const QString kExportDirKey = QStringLiteral("exportDir");
const QString kExportNameKey = QStringLiteral("exportName");
const QString kDefaultExportName = QStringLiteral("iOS Locations.kml");
// The window writes the KML document.
constexpr ExportFormats::Format kWindowFormat = ExportFormats::Format::Kml;
const QString kKmlSuffix
    = QLatin1Char('.') + QLatin1String(ExportFormats::entry(kWindowFormat).extension);

class WaitCursor {
public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

QString withKmlSuffix(const QString &path)
{
    return path.endsWith(kKmlSuffix, Qt::CaseInsensitive) ? path : path + kKmlSuffix;
}

// Qt's own save dialog appends the default suffix only to a name without one; a name typed
// with another extension gets ".kml" too, before the dialog asks about overwriting.
class KmlSavePanel final : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

protected:
    void accept() override
    {
        const QStringList files = selectedFiles();
        if (files.size() == 1 && !files.first().isEmpty() && !QFileInfo(files.first()).isDir()
            && !files.first().endsWith(kKmlSuffix, Qt::CaseInsensitive))
            selectFile(withKmlSuffix(files.first()));
        QFileDialog::accept();
    }
};

// Texts shown as they stand: a "%" or markup in a translation is not interpreted.
void showPlainTextBox(
    QWidget *window, QMessageBox::Icon icon, const QString &text, const QString &informativeText)
{
    auto *box = new QMessageBox(window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(icon);
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    box->setInformativeText(informativeText);
    for (QLabel *label : box->findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);
    box->setDefaultButton(box->addButton(qtTrId("OK"), QMessageBox::AcceptRole));
    box->open();
}

// A setting as text; a value of another kind (a list, a number, bytes) counts as none.
std::optional<QString> storedText(const QString &key)
{
    const QVariant stored = QSettings().value(key);
    if (stored.typeId() != QMetaType::QString)
        return std::nullopt;
    return stored.toString();
}

// The very text already held (not merely an equal one) is not written again.
bool sameText(const std::optional<QString> &held, const QString &given)
{
    return held && held->constData() == given.constData() && held->size() == given.size();
}

} // namespace

AppDelegate::AppDelegate(const QString &backupRoot, QObject *parent)
    : QObject(parent)
    , backupRoot_(backupRoot)
    , ui_(std::make_unique<Ui::MainWindow>())
    , ownedWindow_(std::make_unique<QMainWindow>())
{
    ui_->setupUi(ownedWindow_.get());
    setWindow(ownedWindow_.get());
    setLogView(ui_->logView);
    setExportButton(ui_->exportButton);

    model_ = new LogTreeModel(this, window_);
    logView_->setModel(model_);
    connect(logView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &AppDelegate::outlineViewSelectionDidChange);
    connect(logView_, &QTreeView::collapsed, this, &AppDelegate::deselectBeneath);
    connect(logView_->selectionModel(), &QItemSelectionModel::currentChanged, this,
        &AppDelegate::currentRowDidChange);
    connect(exportButton_, &QPushButton::clicked, this, &AppDelegate::doExport);
    connect(ui_->doExport, &QAction::triggered, this, &AppDelegate::doExport);
    connect(ui_->showHelp, &QAction::triggered, this, &AppDelegate::showHelp);
    connect(ui_->quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    for (QMenu *menu : {ui_->menuFile, ui_->menuHelp})
        connect(menu, &QMenu::aboutToShow, this, [this, menu] { validateMenu(menu); });
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationWillTerminate);
    mapPane_ = new MapPane(
        ui_->mapView, ui_->mapSplitter, ui_->toggleMap, logView_, model_,
        [this] { return selectedObjects(); }, [this] { return m_.get(); }, this);
    mapPane_->setStreetMapAction(ui_->toggleStreetMap);

    unlocker_ = new BackupUnlocker(window_, window_->statusBar(), this);
    logView_->setFocus();
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::configureApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("LocationBrowser"));
    QCoreApplication::setApplicationName(QStringLiteral("location-browser"));
    QGuiApplication::setDesktopFileName(QStringLiteral(LB_APP_ID));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/" LB_APP_ID ".png")));

    static bool translationsInstalled = false;
    if (translationsInstalled)
        return;
    translationsInstalled = true;
    // English stands in for a language without its own file.
    auto *texts = new QTranslator(qApp);
    if (texts->load(QLocale(), QStringLiteral("location-browser"), QStringLiteral("_"),
            QStringLiteral(":/i18n"))
        || texts->load(QStringLiteral(":/i18n/location-browser_en.qm")))
        QCoreApplication::installTranslator(texts);
    // Qt's own dialogs, when the system has their translations.
    auto *qtTexts = new QTranslator(qApp);
    if (qtTexts->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qtTexts);
}

QAction *AppDelegate::exportAction() const
{
    return ui_->doExport;
}

QAction *AppDelegate::helpAction() const
{
    return ui_->showHelp;
}

QAction *AppDelegate::quitAction() const
{
    return ui_->quit;
}

QAction *AppDelegate::mapAction() const
{
    return ui_->toggleMap;
}

void AppDelegate::applicationDidFinishLaunching()
{
    m_ = backupRoot_.isNull() ? std::make_unique<ConnectionFiles>()
                              : std::make_unique<ConnectionFiles>(backupRoot_);
    m_->fetchLogs();
    model_->reloadData();
    // What the scan left out is said as the command line says it.
    QStringList notes = m_->scanNotes();
    if (m_->count() == 0)
        notes.prepend(qtTrId("NoBackupsFound").arg(QDir::toNativeSeparators(m_->backupRoot())));
    if (!notes.isEmpty())
        window_->statusBar()->showMessage(notes.join(QStringLiteral("; ")));
}

void AppDelegate::applicationWillTerminate()
{
    QSettings().sync();
}

qint64 AppDelegate::numberOfChildrenOfItem(LogTreeItem *item)
{
    if (!item)
        return m_ ? qint64(m_->count()) : 0;
    // A backup's first count reads its database.
    ConnectionBase *backup = item->asConnectionBase();
    if (backup && !backup->isLoaded()) {
        // Its password is asked outside the view's question; the load follows the answer.
        if (unlocker_->wantsPassword(backup)) {
            unlocker_->askLater(backup, [this, backup] {
                model_->fetchAgain(backup);
                currentRowDidChange(logView_->currentIndex());
            });
            return 0;
        }
        quint64 count = 0;
        {
            WaitCursor wait;
            count = item->count();
        }
        showReadabilityNote(backup);
        return qint64(count);
    }
    return qint64(item->count());
}

LogTreeItem *AppDelegate::childOfItem(qint64 index, LogTreeItem *item)
{
    if (item)
        return item->objectAtIndex(quint64(index));
    return m_ ? m_->objectAtIndex(quint64(index)) : nullptr;
}

bool AppDelegate::isItemExpandable(LogTreeItem *item)
{
    return item && item->isItemExpandable();
}

QString AppDelegate::objectValueForTableColumn(int column, LogTreeItem *item)
{
    Q_UNUSED(column); // every column shows the name
    if (!item)
        return QString();
    const ConnectionBase *backup = item->asConnectionBase();
    return backup ? backup->isolatedName() : item->name();
}

QString AppDelegate::toolTipForItem(LogTreeItem *item)
{
    const auto *backup = item ? item->asConnectionBase() : nullptr;
    return backup ? backup->readabilityNote() : QString();
}

std::optional<NodeList> AppDelegate::selectedObjects() const
{
    const QModelIndexList rows = logView_->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return std::nullopt;

    std::vector<SelectedNode> selected;
    selected.reserve(size_t(rows.size()));
    for (const QModelIndex &row : rows)
        selected.push_back({LogTreeModel::rowPath(row), LogTreeModel::itemOf(row)});
    return reduceSelection(std::move(selected));
}

bool AppDelegate::exportRuleAllows() const
{
    return logView_->selectionModel()->hasSelection();
}

void AppDelegate::outlineViewSelectionDidChange()
{
    const bool enabled = exportRuleAllows();
    exportButton_->setEnabled(enabled);
    // A disabled action's shortcut does not fire, so the action follows too.
    ui_->doExport->setEnabled(enabled);
}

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
        if (!action->isSeparator() && !action->menu())
            action->setEnabled(validateMenuItem(action));
    }
}

// Rows hidden by collapsing leave the selection, so that nothing unseen is exported.
void AppDelegate::deselectBeneath(const QModelIndex &collapsed)
{
    QItemSelectionModel *selection = logView_->selectionModel();
    QItemSelection hidden;
    for (const QItemSelectionRange &range : selection->selection()) {
        for (QModelIndex p = range.parent(); p.isValid(); p = p.parent()) {
            if (p == collapsed) {
                hidden.append(range);
                break;
            }
        }
    }
    if (!hidden.isEmpty())
        selection->select(hidden, QItemSelectionModel::Deselect);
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
    if (!shownNote_.isEmpty() && window_->statusBar()->currentMessage() == shownNote_)
        window_->statusBar()->clearMessage();
    shownNote_.clear();
}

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

void AppDelegate::doExport()
{
    auto *panel = new KmlSavePanel(window_);
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setNameFilter(ExportFormats::fileDialogFilter(kWindowFormat));
    panel->setDefaultSuffix(QLatin1String(ExportFormats::entry(kWindowFormat).extension));
    const QString name = exportName();
    const QString dir = exportDir();
    if (!dir.isEmpty())
        panel->setDirectory(dir);
    panel->selectFile(name);
    panel->setWindowModality(Qt::WindowModal);
    connect(panel, &QDialog::finished, this, [this, panel](int result) {
        savePanelDidEnd(panel, result == QDialog::Accepted ? 1 : 0, nullptr);
        panel->deleteLater();
    });
    panel->open();
}

void AppDelegate::savePanelDidEnd(QFileDialog *panel, int code, void *context)
{
    Q_UNUSED(context);
    if (code != 1 || !panel)
        return;
    const QStringList files = panel->selectedFiles();
    if (files.isEmpty() || files.first().isEmpty())
        return;
    const QString path = withKmlSuffix(files.first());
    const QFileInfo chosen(path);

    // Remembered before the export, whatever its outcome.
    setExportDir(chosen.path());
    setExportName(chosen.fileName());

    // An encrypted backup that the export loads first asks for its password.
    if (const std::optional<NodeList> nodes = selectedObjects()) {
        for (LogTreeItem *node : *nodes)
            unlocker_->ask(node->asConnectionBase());
    }

    WriteError error;
    bool written = false;
    {
        WaitCursor wait;
        written = m_ && m_->exportSelection(selectedObjects(), QUrl::fromLocalFile(path), &error);
    }
    model_->backupNamesMayHaveChanged();
    if (written)
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    else
        showPlainTextBox(window_, QMessageBox::Warning, error.text(), QString());
}

QString AppDelegate::exportDir()
{
    if (exportDir_)
        return *exportDir_;
    const std::optional<QString> stored = storedText(kExportDirKey);
    const QStringList documents
        = QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation);
    const QString value = stored ? *stored : documents.value(documents.size() - 1);
    // No Documents folder and nothing stored: stay unread, try again next time.
    if (value.isNull())
        return QString();
    setExportDir(value);
    return *exportDir_;
}

void AppDelegate::setExportDir(const QString &dir)
{
    if (sameText(exportDir_, dir))
        return;
    exportDir_ = dir;
    QSettings().setValue(kExportDirKey, dir);
}

QString AppDelegate::exportName()
{
    if (exportName_)
        return *exportName_;
    // Only the file name: a stored path ("../../x.kml") would write outside the folder shown.
    std::optional<QString> stored = storedText(kExportNameKey);
    if (stored)
        stored = QFileInfo(*stored).fileName();
    if (stored
        && (stored->isEmpty() || *stored == QLatin1String(".") || *stored == QLatin1String("..")))
        stored.reset();
    setExportName(stored ? *stored : kDefaultExportName);
    return *exportName_;
}

void AppDelegate::setExportName(const QString &name)
{
    if (sameText(exportName_, name))
        return;
    exportName_ = name;
    QSettings().setValue(kExportNameKey, name);
}
