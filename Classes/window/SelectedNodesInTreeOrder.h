#pragma once

#include "SelectedRows.h"
#include "SelectionReduction.h"

#include <vector>

class ConnectionFiles;

// The view's selected rows as nodes with their row paths, in tree order, leaving out the rows
// beneath a selected group (the reduction would drop them unread). Straight from the record's
// intervals and the tree: no model index per row, which at a million selected rows costs more
// than the reduction. Every selected row's parent is loaded.
std::vector<SelectedNode> selectedNodesInTreeOrder(
    const SelectedRows &record, const ConnectionFiles &catalogue);
