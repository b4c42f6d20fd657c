#include "MapAreaSelection.h"

#include "MapFixes.h"
#include "window/LogTreeModel.h"
#include "window/LogTreeView.h"

#include <QItemSelection>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Every ancestor of a shown fix is loaded, so none of these steps reads a database.
QModelIndex indexAtPath(LogTreeModel *model, const RowPath &path)
{
    QModelIndex index;
    for (int r : path) {
        // A lazily filled model has no child rows until they are fetched, so this must come before
        // index().
        if (model->canFetchMore(index))
            model->fetchMore(index);
        index = model->index(r, 0, index);
        // Going on with an invalid index would start again at the root and find an unrelated row.
        if (!index.isValid())
            return {};
    }
    // The caller looks up rows below the returned index, so its own children are fetched too.
    if (model->canFetchMore(index))
        model->fetchMore(index);
    return index;
}

int depthOf(QModelIndex index)
{
    // A top-level row has depth 1, the invisible root 0.
    int depth = 0;
    for (; index.isValid(); index = index.parent())
        ++depth;
    return depth;
}

// The rows selected now and `more`, as one range per run of rows under each parent.
QItemSelection united(LogTreeView *tree, LogTreeModel *model, const QItemSelection &more)
{
    SelectedRows::ByParent rows = tree->selectedRows().byParent();
    for (const QItemSelectionRange &range : more)
        rows[range.parent()].emplace_back(range.top(), range.bottom());
    const int lastColumn = std::max(0, model->columnCount() - 1);
    QItemSelection all;
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        std::vector<SelectedRows::Interval> &runs = it.value();
        std::sort(runs.begin(), runs.end());
        for (size_t k = 0; k < runs.size();) {
            const int top = runs[k].first;
            int bottom = runs[k].second;
            while (++k < runs.size() && runs[k].first <= bottom + 1)
                bottom = std::max(bottom, runs[k].second);
            const QModelIndex first = model->index(top, 0, it.key());
            const QModelIndex last = model->index(bottom, lastColumn, it.key());
            if (first.isValid() && last.isValid())
                all.append(QItemSelectionRange(first, last));
        }
    }
    return all;
}

} // namespace

QModelIndex MapAreaSelection::selectFixes(LogTreeView *tree, LogTreeModel *model,
    const MapFixes &fixes, const QList<qsizetype> &chosen, bool add)
{
    // (group, row), grouped and in row order.
    std::vector<std::pair<int, int>> rows;
    rows.reserve(size_t(chosen.size()));
    for (qsizetype i : chosen)
        rows.emplace_back(fixes.groupOf(i), fixes.rowOf(i));
    std::sort(rows.begin(), rows.end());

    const int lastColumn = std::max(0, model->columnCount() - 1);
    QItemSelection selection;
    std::vector<QModelIndex> groups;
    QModelIndex first;
    RowPath firstPath;
    for (size_t k = 0; k < rows.size();) {
        const int group = rows[k].first;
        const QModelIndex parent = indexAtPath(model, fixes.groupPath(group));
        size_t end = k;
        while (end < rows.size() && rows[end].first == group)
            ++end;
        if (parent.isValid()) {
            groups.push_back(parent);
            for (size_t run = k; run < end;) {
                size_t stop = run + 1;
                while (stop < end && rows[stop].second <= rows[stop - 1].second + 1)
                    ++stop;
                const QModelIndex top = model->index(rows[run].second, 0, parent);
                const QModelIndex bottom = model->index(rows[stop - 1].second, lastColumn, parent);
                if (top.isValid() && bottom.isValid())
                    selection.append(QItemSelectionRange(top, bottom));
                run = stop;
            }
            RowPath path = fixes.groupPath(group);
            path.append(rows[k].second);
            if (!first.isValid() || path < firstPath) {
                first = model->index(rows[k].second, 0, parent);
                firstPath = std::move(path);
            }
        }
        k = end;
    }

    // The groups and their ancestors, deepest first, each once.
    std::vector<std::pair<int, QModelIndex>> toExpand;
    for (const QModelIndex &group : groups) {
        for (QModelIndex p = group; p.isValid(); p = p.parent()) {
            if (!tree->isExpanded(p))
                toExpand.emplace_back(depthOf(p), p);
        }
    }
    std::sort(toExpand.begin(), toExpand.end(), [](const auto &a, const auto &b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    toExpand.erase(std::unique(toExpand.begin(), toExpand.end()), toExpand.end());
    for (const auto &entry : toExpand)
        tree->expand(entry.second);

    // The ranges already span their rows.
    tree->replaceSelection(add ? united(tree, model, selection) : selection);
    QItemSelectionModel *selectionModel = tree->selectionModel();
    if (first.isValid()) {
        selectionModel->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
        tree->scrollTo(first);
    }
    return first;
}
