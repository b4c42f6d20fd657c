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
    void clear() { rows_.clear(); }
    // The ranges as QItemSelectionModel::selection() gives them: valid ones.
    void assign(const QItemSelection &selection, int column);
    bool contains(const QModelIndex &parent, int row) const;

private:
    using Interval = std::pair<int, int>; // first and last row
    QHash<QModelIndex, std::vector<Interval>> rows_;
};
