/*
 * Carries fixes from the map to the timeline, and chosen ranges from the timeline to the tree. A
 * range arrives in selectRange, which selects rows; the tree's selection signal then records in
 * ownSelection_ whether the timeline caused the change. When the map next announces other fixes,
 * that flag decides whether they become a highlight or replace the timeline's own.
 */
#include "TimelinePane.h"

#include "MapAreaSelection.h"
#include "MapFixes.h"
#include "MapView.h"
#include "TimelineView.h"
#include "window/LogTreeModel.h"
#include "window/LogTreeView.h"
#include "window/Settings.h"

#include <QAction>
#include <QItemSelectionModel>

#include <algorithm>
#include <climits>

TimelinePane::TimelinePane(TimelineView *timeline, MapView *map, QAction *toggle, LogTreeView *tree,
    LogTreeModel *model, QObject *parent)
    : QObject(parent)
    , timeline_(timeline)
    , map_(map)
    , toggle_(toggle)
    , tree_(tree)
    , model_(model)
{
    const bool shown = Settings::timelineVisible.value();
    toggle_->setCheckable(true);
    toggle_->setChecked(shown);
    timeline_->setVisible(shown);
    timeline_->setFixes(map_->sharedFixes());
    // Connected after the saved state is applied, so that restoring it does not run setShown.
    connect(toggle_, &QAction::toggled, this, &TimelinePane::setShown);
    connect(map_, &MapView::fixesChanged, this, &TimelinePane::mapFixesChanged);
    connect(timeline_, &TimelineView::rangeChosen, this, &TimelinePane::selectRange);
    connect(tree_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        [this] { ownSelection_ = selecting_; });
    // Another catalogue: the fixes kept for the faint bars are no longer in the tree.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { ownSelection_ = false; });
}

bool TimelinePane::isShown() const
{
    return toggle_->isChecked();
}

void TimelinePane::setShown(bool shown)
{
    if (toggle_->isChecked() != shown)
        toggle_->setChecked(shown); // comes back here through toggled
    timeline_->setVisible(shown);
    Settings::timelineVisible.setValue(shown);
}

void TimelinePane::mapFixesChanged()
{
    std::shared_ptr<const MapFixes> fixes = map_->sharedFixes();
    // The same shared object means there is nothing new, so the span and the highlight stay.
    if (fixes == timeline_->sharedFixes())
        return;
    if (ownSelection_ && timeline_->sharedFixes())
        timeline_->setHighlight(std::move(fixes));
    else
        timeline_->setFixes(std::move(fixes));
}

void TimelinePane::selectRange(qint64 start, qint64 end, bool add)
{
    // Holds the fixes until the rows are selected, even if the timeline lets go of them meanwhile.
    const std::shared_ptr<const MapFixes> shown = timeline_->sharedFixes();
    if (!shown)
        return;
    const QList<qsizetype> fixes = timeline_->timeFixes().fixesIn(start, end);
    if (fixes.isEmpty()) {
        emit message(qtTrId("TimelineSelectedNone"));
        return;
    }
    const int count = int(std::min<qsizetype>(fixes.size(), INT_MAX));
    // Up only during this call, so that selection changes made inside it count as the timeline's
    // own; a later one clears ownSelection_.
    selecting_ = true;
    MapAreaSelection::selectFixes(tree_, model_, *shown, fixes, add);
    selecting_ = false;
    emit message(qtTrId("AreaSelectedFixes", count));
}
