#include "SelectedNodesInTreeOrder.h"

#include "ConnectionFiles.h"
#include "LogTreeModel.h"

#include <algorithm>

std::vector<SelectedNode> selectedNodesInTreeOrder(
    const SelectedRows &record, const ConnectionFiles &catalogue)
{
    struct Range {
        RowPath first; // the row path of the range's first row
        LogTreeItem *parent = nullptr; // null: the catalogue's own rows
        int bottom = 0;
    };
    std::vector<Range> ranges;
    size_t rows = 0;
    // The view's record: each parent's rows as merged intervals, its path found once.
    const SelectedRows::ByParent &byParent = record.byParent();
    for (auto it = byParent.cbegin(); it != byParent.cend(); ++it) {
        const RowPath parentPath = LogTreeModel::rowPath(it.key());
        // The children straight from the tree: a selected row's parent is loaded.
        LogTreeItem *parent = LogTreeModel::itemOf(it.key());
        for (const auto &[top, bottom] : it.value()) {
            RowPath first = parentPath;
            first.append(top);
            ranges.push_back({std::move(first), parent, bottom});
            rows += size_t(bottom - top + 1);
        }
    }

    // The rows in tree order without sorting them: the ranges in the order of their first
    // rows, and after each row the ranges beneath it.
    std::sort(ranges.begin(), ranges.end(),
        [](const Range &a, const Range &b) { return a.first < b.first; });
    const auto beneath = [](const RowPath &path, const RowPath &above) {
        return path.size() > above.size() && std::equal(above.begin(), above.end(), path.begin());
    };
    std::vector<SelectedNode> selected;
    selected.reserve(rows);
    for (size_t i = 0; i < ranges.size();) {
        const Range &range = ranges[i++];
        for (int row = range.first.last(); row <= range.bottom; ++row) {
            RowPath path = range.first;
            path.last() = row;
            LogTreeItem *node = range.parent ? range.parent->objectAtIndex(quint64(row))
                                             : catalogue.objectAtIndex(quint64(row));
            // The reduction keeps nothing beneath a selected group (a sample elsewhere is
            // compared with the group's own fixes), so the ranges beneath it go unread. A
            // sample has nothing beneath it.
            if (!node->asLocationSample()) {
                while (i < ranges.size() && beneath(ranges[i].first, path))
                    ++i;
            }
            selected.push_back({std::move(path), node});
        }
    }
    return selected;
}
