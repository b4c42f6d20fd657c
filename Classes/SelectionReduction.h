#pragma once

#include "TreeWalk.h"

#include <vector>

// One selected node and its row path from the catalogue.
struct SelectedNode {
    RowPath rows;
    LogTreeItem *node = nullptr;
};

// The selected nodes in tree order, leaving out every node that the nodes kept before it
// contain (the list containment): a node beneath a kept one, and a sample equal to a kept
// sample or to one beneath a kept group, wherever it lies. Nothing is loaded; a backup not yet
// loaded contains only itself. Linear in the selected nodes and the fixes beneath kept groups,
// which are gathered once and only when a selected sample follows them.
std::vector<SelectedNode> reduceSelectedNodes(std::vector<SelectedNode> selected);
// The same, the nodes alone.
NodeList reduceSelection(std::vector<SelectedNode> selected);
