#pragma once

#include "ConnectionFiles.h"
#include "SelectionReduction.h"

#include <QObject>

#include <functional>
#include <optional>
#include <vector>

class LogTreeModel;
class MapView;
class QAction;
class QSplitter;
class QWidget;
class LogTreeView;

// Keeps the map pane in step with the tree: shows the fixes of the reduced selection (or of
// everything loaded when nothing is selected) whenever the selection changes or a backup
// finishes loading, never loading one itself; makes a clicked dot's row current; shows and
// hides the pane with its menu command and remembers that and the splitter in the settings;
// a rectangle drawn on the map selects the rows of the fixes inside it.
class MapPane final : public QObject {
    Q_OBJECT
public:
    // The reduced selection's nodes with their row paths.
    using Selection = std::function<std::optional<std::vector<SelectedNode>>()>;
    using Catalogue = std::function<ConnectionFiles *()>;

    MapPane(MapView *map, QSplitter *splitter, QAction *toggle, LogTreeView *tree,
        LogTreeModel *model, Selection selection, Catalogue catalogue, QObject *parent = nullptr);

    MapView *map() const { return map_; }
    bool isShown() const;
    // The menu command that turns the street tiles on and off; on as the settings say.
    void setStreetMapAction(QAction *toggle);
    // The command that turns the map's area tool on, also shown as a button on the map.
    void setSelectAreaAction(QAction *toggle);
    // The command that shows the heat map instead of dots and tracks; remembered.
    void setHeatMapAction(QAction *toggle);
    // While true (long work runs and lets the window repaint), refreshes wait; the one asked
    // for meanwhile runs once it is false again.
    void setHeld(bool held);

signals:
    // What an area selection did, or why street tiles are missing, for the status bar.
    void message(const QString &text);

public slots:
    // On the next turn of the event loop, once for every change before it: selecting many
    // rows changes the selection once per row.
    void scheduleRefresh();
    void refresh();
    void setShown(bool shown);
    // The first time, only once the user has confirmed the note about the tile server.
    void setStreetMap(bool on);
    // Makes the fix's sample row current in the tree, expanding its ancestors.
    void showFixInTree(qsizetype index);
    // Selects the rows of these fixes of the map, expanding their groups, in place of the
    // selection or (`add`) beside it; none leaves the selection as it was.
    void selectFixes(const QList<qsizetype> &fixes, bool add = false);

private:
    void treeChanged();
    // The splitter's pane that holds the map (and what sits under it).
    QWidget *paneWidget() const;
    void restoreSplitter();
    bool confirmStreetMap();
    void applyStreetMap(bool on);

    MapView *map_;
    QSplitter *splitter_;
    QAction *toggle_;
    QAction *streetToggle_ = nullptr;
    QAction *areaToggle_ = nullptr;
    LogTreeView *tree_;
    LogTreeModel *model_;
    Selection selection_;
    Catalogue catalogue_;
    bool scheduled_ = false;
    bool held_ = false;
    bool wanted_ = false; // asked for while held
    // What the map shows now, and whether the tree has loaded or renamed anything since: the
    // same nodes again (Select All after nothing selected) give the same fixes.
    std::optional<std::vector<SelectedNode>> shownNodes_;
    bool treeChanged_ = true;
};
