#pragma once

#include "ConnectionFiles.h"
#include "SelectionReduction.h"
#include "export/ExportFormats.h"
#include "window/LogTreeModel.h"
#include "window/LogTreeView.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class BackupLoadGate;
class DateJump;
class EmptyStateView;
class FileOpener;
class MapPane;
class MapPlayback;
class TimelinePane;
class QAction;
class QFileDialog;
class QMainWindow;
class QMenu;
class QPushButton;
class RecentFoldersMenu;
class WorkIndicator;
namespace Ui {
class MainWindow;
}

// The one application controller: creates the main window from its interface file, owns the
// catalogue shown as the tree's invisible root, answers the tree's questions, keeps the export
// command in step with the selection, shows the help sheet and runs the export command with
// its two remembered settings; opens other backup folders and remembers the recent ones.
class AppDelegate final : public QObject, public LogTreeDataSource {
    Q_OBJECT
public:
    // `backupRoot`: null for the user's own backup folder; otherwise a folder to open at launch
    // as the open command does (a folder of backups or one backup folder).
    explicit AppDelegate(const QString &backupRoot = QString(), QObject *parent = nullptr);
    ~AppDelegate() override;

    // Organization and application names (they name the settings store) and the translations.
    static void configureApplication();

    // Outlets, set from the interface file.
    QMainWindow *window() const { return window_; }
    void setWindow(QMainWindow *window) { window_ = window; }
    LogTreeView *logView() const { return logView_; }
    void setLogView(LogTreeView *view) { logView_ = view; }
    QPushButton *exportButton() const { return exportButton_; }
    void setExportButton(QPushButton *button) { exportButton_ = button; }
    // The catalogue shown, the tree's invisible root. The window's other parts are found by
    // their object names: the interface file's, and "mapPane", "timelinePane",
    // "playback", "dateJump", "workIndicator".
    ConnectionFiles *catalogue() const { return m_.get(); }

    // Data source of the tree; a null node is the root, the catalogue.
    qint64 numberOfChildrenOfItem(LogTreeItem *item) override;
    LogTreeItem *childOfItem(qint64 index, LogTreeItem *item) override;
    bool isItemExpandable(LogTreeItem *item) override;
    qint64 numberOfBranchChildrenOfItem(LogTreeItem *item) override;
    QString objectValueForTableColumn(int column, LogTreeItem *item) override;
    QString toolTipForItem(LogTreeItem *item) override;

    // The nodes to export: the selected ones that lie beneath no other selected node, in row
    // order; nullopt when no row is selected.
    std::optional<NodeList> selectedObjects() const;
    // The same nodes with their row paths.
    std::optional<std::vector<SelectedNode>> selectedNodes() const;
    bool validateMenuItem(QAction *item);

    // Remembered export folder and file name, read lazily from the settings store.
    QString exportDir();
    void setExportDir(const QString &dir);
    QString exportName();
    void setExportName(const QString &name);
    // The file type last chosen in the save sheet ("exportFormat", by its command-line name);
    // the first format (KML) until one is stored.
    ExportFormats::Format exportFormat() const;
    void setExportFormat(ExportFormats::Format format);

    // Shows a new catalogue of `folder` (a folder of backups or one backup folder), scanned
    // once as at launch, and remembers it among the recent folders. A folder that cannot be
    // listed: a message names it and the system's reason, the catalogue shown stays, false.
    bool openBackupRoot(const QString &folder);

public slots:
    void applicationDidFinishLaunching();
    void applicationWillTerminate();
    void outlineViewSelectionDidChange();
    void showHelp();
    void showAbout();
    // The folder chooser of File › Open Backup Folder…
    void chooseBackupFolder();
    void doExport();
    // `code`: 1 when the user confirmed, anything else cancels.
    void savePanelDidEnd(QFileDialog *panel, int code, void *context);

private:
    void validateMenu(QMenu *menu);
    void currentRowDidChange(const QModelIndex &current);
    void showReadabilityNote(const ConnectionBase *backup);
    bool exportRuleAllows() const;
    // The selected rows in tree order, without those beneath a selected group.
    std::vector<SelectedNode> selectedTreeRows() const;
    // `opened`: the folder the user chose (named in the title), null for the default one.
    void showCatalogue(std::unique_ptr<ConnectionFiles> catalogue, const QString &opened);
    void restoreWindow();
    void saveWindow();

    std::optional<QString> exportDir_;
    std::optional<QString> exportName_;
    QPushButton *exportButton_ = nullptr;
    // Declared before the window so that it is destroyed after it: the tree view, its model
    // and the map hold pointers to the catalogue's nodes until the window is gone.
    std::unique_ptr<ConnectionFiles> m_;
    LogTreeView *logView_ = nullptr;
    QMainWindow *window_ = nullptr;

    QString backupRoot_;
    std::unique_ptr<Ui::MainWindow> ui_;
    std::unique_ptr<QMainWindow> ownedWindow_;
    LogTreeModel *model_ = nullptr;
    MapPane *mapPane_ = nullptr;
    BackupLoadGate *loadGate_ = nullptr;
    TimelinePane *timelinePane_ = nullptr;
    MapPlayback *playback_ = nullptr;
    DateJump *dateJump_ = nullptr;
    RecentFoldersMenu *recentMenu_ = nullptr;
    FileOpener *opener_ = nullptr;
    WorkIndicator *work_ = nullptr;
    // The last status-bar note about a backup that cannot be read, to take back once that
    // backup is no longer current.
    QString shownNote_;
};
