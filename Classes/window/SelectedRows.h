#pragma once

#include <QHash>
#include <QModelIndex>

#include <utility>
#include <vector>

class QItemSelection;

// The rows of one column that a selection holds, as sorted row intervals under each parent.
// Whether a row is selected then costs a lookup and a binary search, where the selection
// model asks each of its ranges in turn (and the model for each range's parent).
class SelectedRows {
public:
    using Interval = std::pair<int, int>; // first and last row
    // Each parent with its rows' intervals, sorted, neither overlapping nor touching.
    using ByParent = QHash<QModelIndex, std::vector<Interval>>;

    void clear() { rows_.clear(); }
    // The ranges as QItemSelectionModel::selection() gives them: valid ones.
    void assign(const QItemSelection &selection, int column);
    bool contains(const QModelIndex &parent, int row) const;
    const ByParent &byParent() const { return rows_; }

private:
    ByParent rows_;
};
