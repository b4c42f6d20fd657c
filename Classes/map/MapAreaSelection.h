#pragma once

#include <QList>
#include <QModelIndex>

class LogTreeModel;
class MapFixes;
class LogTreeView;

// Selects the tree rows of some of the map's fixes, replacing the selection (or, with `add`,
// adding to it). Rows that follow
// one another under one group become one range, and all ranges go to the selection model in
// one call; groups are expanded deepest first, so that one under a collapsed parent is only
// marked and the parent lays them out together. Gives the first row in tree order (invalid
// when there is none); it is made current and scrolled into view.
namespace MapAreaSelection {

QModelIndex selectFixes(LogTreeView *tree, LogTreeModel *model, const MapFixes &fixes,
    const QList<qsizetype> &chosen, bool add = false);

} // namespace MapAreaSelection
