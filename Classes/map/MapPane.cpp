#include "MapPane.h"

#include "MapAreaSelection.h"
#include "MapTiles.h"
#include "MapView.h"
#include "window/LogTreeModel.h"
#include "window/LogTreeView.h"
#include "window/Settings.h"
#include "window/WindowFit.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QToolButton>

#include <algorithm>
#include <climits>
#include <memory>

namespace {

QString tilePattern()
{
    return Settings::mapTileUrl.value();
}

} // namespace

MapPane::MapPane(MapView *map, QSplitter *splitter, QAction *toggle, LogTreeView *tree,
    LogTreeModel *model, Selection selection, Catalogue catalogue, QObject *parent)
    : QObject(parent)
    , map_(map)
    , splitter_(splitter)
    , toggle_(toggle)
    , tree_(tree)
    , model_(model)
    , selection_(std::move(selection))
    , catalogue_(std::move(catalogue))
{
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    const bool shown = Settings::mapVisible.value();
    toggle_->setCheckable(true);
    toggle_->setChecked(shown);
    paneWidget()->setVisible(shown);
    restoreSplitter();

    connect(toggle_, &QAction::toggled, this, &MapPane::setShown);
    connect(splitter_, &QSplitter::splitterMoved, this,
        [this] { Settings::mapSplitter.setValue(splitter_->saveState()); });
    connect(map_, &MapView::fixActivated, this, &MapPane::showFixInTree);
    connect(tree_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &MapPane::scheduleRefresh);
    connect(map_, &MapView::areaSelected, this, &MapPane::selectFixes);
    connect(map_, &MapView::tileProblem, this, &MapPane::message);
    // A backup that finishes loading inserts its rows and renames itself; an export that
    // loads backups renames them too.
    connect(model_, &QAbstractItemModel::rowsInserted, this, &MapPane::treeChanged);
    connect(model_, &QAbstractItemModel::dataChanged, this, &MapPane::treeChanged);
    connect(model_, &QAbstractItemModel::modelReset, this, &MapPane::treeChanged);
}

QWidget *MapPane::paneWidget() const
{
    QWidget *pane = map_;
    while (pane->parentWidget() && pane->parentWidget() != splitter_)
        pane = pane->parentWidget();
    return pane;
}

bool MapPane::isShown() const
{
    return toggle_->isChecked();
}

void MapPane::setShown(bool shown)
{
    if (toggle_->isChecked() != shown)
        toggle_->setChecked(shown); // comes back here through toggled
    paneWidget()->setVisible(shown);
    Settings::mapVisible.setValue(shown);
    if (shown) {
        // A pane hidden since the start has no width of its own to come back to.
        restoreSplitter();
        refresh();
    }
}

void MapPane::setStreetMapAction(QAction *toggle)
{
    streetToggle_ = toggle;
    streetToggle_->setCheckable(true);
    const bool on = Settings::mapTiles.value();
    streetToggle_->setChecked(on);
    applyStreetMap(on);
    connect(streetToggle_, &QAction::toggled, this, &MapPane::setStreetMap);
}

void MapPane::setSelectAreaAction(QAction *toggle)
{
    areaToggle_ = toggle;
    areaToggle_->setCheckable(true);
    areaToggle_->setChecked(map_->areaTool());
    // The two connections form a loop that ends by itself, because QAction emits toggled only when
    // its state really changes.
    connect(areaToggle_, &QAction::toggled, map_, &MapView::setAreaTool);
    connect(map_, &MapView::areaToolChanged, areaToggle_, &QAction::setChecked);
    // On the map's top left corner, for a mouse without a keyboard at hand.
    auto *button = new QToolButton(map_);
    button->setDefaultAction(areaToggle_);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->move(8, 8);
    // A child widget made after its parent is on screen stays hidden until it is shown explicitly.
    button->show();
}

void MapPane::setHeatMapAction(QAction *toggle)
{
    toggle->setCheckable(true);
    const bool on = Settings::mapHeat.value();
    toggle->setChecked(on);
    map_->setHeatMap(on);
    connect(toggle, &QAction::toggled, this, [this](bool on) {
        map_->setHeatMap(on);
        Settings::mapHeat.setValue(on);
    });
}

void MapPane::setStreetMap(bool on)
{
    const bool asked = on && !Settings::mapTiles.stored();
    if (asked && !confirmStreetMap())
        on = false;
    if (streetToggle_ && streetToggle_->isChecked() != on) {
        const QSignalBlocker quiet(streetToggle_);
        streetToggle_->setChecked(on);
    }
    // A note turned down is shown again next time.
    if (on || Settings::mapTiles.stored())
        Settings::mapTiles.setValue(on);
    applyStreetMap(on);
}

bool MapPane::confirmStreetMap()
{
    const QString host = QUrl(tilePattern()).host();
    QMessageBox box(QMessageBox::Question, qtTrId("StreetMapTitle"),
        qtTrId("StreetMapNote").arg(host.isEmpty() ? tilePattern() : host), QMessageBox::NoButton,
        map_->window());
    QPushButton *turnOn = box.addButton(qtTrId("StreetMapTurnOn"), QMessageBox::AcceptRole);
    // Cancel is the default, so pressing Enter does not turn the tiles on; only a click that ends
    // on the other button counts as consent.
    box.setDefaultButton(box.addButton(qtTrId("StreetMapCancel"), QMessageBox::RejectRole));
    box.exec();
    return box.clickedButton() == turnOn;
}

void MapPane::applyStreetMap(bool on)
{
    const bool already = map_->hasStreetTiles();
    if (on == already)
        return;
    const QString pattern = on ? tilePattern() : QString();
    map_->setStreetTiles(pattern, Settings::mapTileAttribution.value());
    const QStringList unfilled = MapTiles::unfilledPlaceholders(pattern);
    if (!unfilled.isEmpty()) {
        // After the window's first messages, which are set once this returns.
        QMetaObject::invokeMethod(
            this,
            [this, unfilled] {
                emit message(qtTrId("TilePatternUnfilled").arg(unfilled.join(u' ')));
            },
            Qt::QueuedConnection);
    }
}

void MapPane::restoreSplitter()
{
    const QByteArray state = Settings::mapSplitter.value();
    if (state.isEmpty() || !splitter_->restoreState(state))
        splitter_->setSizes({340, 620});
    WindowFit::fitSplitter(splitter_);
}

void MapPane::scheduleRefresh()
{
    if (scheduled_)
        return;
    // Selecting 500 rows makes 500 calls but queues one refresh. The flag is cleared at the start
    // of refresh, so a later change can queue another.
    scheduled_ = true;
    QMetaObject::invokeMethod(this, &MapPane::refresh, Qt::QueuedConnection);
}

void MapPane::treeChanged()
{
    // A backup that has loaded may keep its node and row, so comparing nodes alone would miss its
    // new fixes; this flag forces them to be gathered again.
    treeChanged_ = true;
    scheduleRefresh();
}

void MapPane::setHeld(bool held)
{
    held_ = held;
    // Runs at once rather than queued, and only if a refresh was turned away during the hold.
    if (!held_ && wanted_)
        refresh();
}

void MapPane::refresh()
{
    scheduled_ = false;
    if (held_) {
        wanted_ = true;
        return;
    }
    wanted_ = false;
    if (!isShown())
        return;
    // No value means nothing is selected, and the whole catalogue is used; an empty vector is a
    // selection without nodes and empties the map.
    std::optional<std::vector<SelectedNode>> selected = selection_();
    const bool fromSelection = selected.has_value();
    std::vector<SelectedNode> nodes;
    if (selected) {
        nodes = std::move(*selected);
    } else if (ConnectionFiles *catalogue = catalogue_()) {
        for (quint64 row = 0; row < catalogue->count(); ++row)
            nodes.push_back({{int(row)}, catalogue->objectAtIndex(row)});
    }
    // Compares pointers and row paths without following the pointers. The form of std::equal with
    // both ends also handles lists of different lengths.
    const auto same = [](const std::vector<SelectedNode> &a, const std::vector<SelectedNode> &b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(),
            [](const SelectedNode &x, const SelectedNode &y) {
                return x.node == y.node && x.rows == y.rows;
            });
    };
    // Only a selection hints at a backup not loaded when it shows some fixes.
    const auto hintFor = [fromSelection](const MapFixes &fixes) {
        // One loaded and one unloaded backup: selected together they give the hint; with nothing
        // selected they do not, because the loaded one already shows fixes. If neither has any
        // fixes to show, the hint appears in both cases.
        const bool hint = fixes.hasUnloadedBackup() && (fromSelection || fixes.isEmpty());
        return hint ? qtTrId("MapExpandHint") : QString();
    };
    if (!treeChanged_ && shownNodes_ && same(*shownNodes_, nodes)) {
        // The same fixes: at most the hint changes (everything selected after nothing).
        std::shared_ptr<const MapFixes> fixes = map_->sharedFixes();
        const QString hint = hintFor(*fixes);
        if (hint != map_->hint())
            map_->setFixes(std::move(fixes), hint);
        return;
    }
    auto fixes = std::make_shared<MapFixes>();
    for (const SelectedNode &s : nodes)
        fixes->addNode(s.node, s.rows);
    fixes->finish();
    // Must come before the next line, which moves the pointer away.
    const QString hint = hintFor(*fixes);
    map_->setFixes(std::move(fixes), hint);
    shownNodes_ = std::move(nodes);
    treeChanged_ = false;
}

void MapPane::showFixInTree(qsizetype index)
{
    // The index is checked against the fixes shown now, before it is used to look up a path.
    if (index < 0 || index >= map_->fixes().size())
        return;
    const MapFixes::RowPath path = map_->fixes().pathOf(index);
    // Every ancestor of a shown fix is loaded, so none of these steps reads a database.
    QModelIndex row;
    for (int r : path) {
        // A lazy model has no index for children it has not yet fetched, so each level is fetched
        // before stepping down. A path {0, 3, 12} goes to top row 0, its child 3, then that node's
        // child 12.
        if (model_->canFetchMore(row))
            model_->fetchMore(row);
        row = model_->index(r, 0, row);
        if (!row.isValid())
            return;
    }
    for (QModelIndex p = row.parent(); p.isValid(); p = p.parent())
        tree_->expand(p);
    // NoUpdate moves the current row but leaves the selection alone, so the click does not narrow
    // the map to this one fix.
    tree_->selectionModel()->setCurrentIndex(row, QItemSelectionModel::NoUpdate);
    tree_->scrollTo(row);
}

void MapPane::selectFixes(const QList<qsizetype> &fixes, bool add)
{
    if (fixes.isEmpty()) {
        emit message(qtTrId("AreaSelectedNone"));
        return;
    }
    // The map follows the new selection, so the count is taken first.
    const int count = int(std::min<qsizetype>(fixes.size(), INT_MAX));
    const std::shared_ptr<const MapFixes> shown = map_->sharedFixes();
    MapAreaSelection::selectFixes(tree_, model_, *shown, fixes, add);
    emit message(qtTrId("AreaSelectedFixes", count));
}
