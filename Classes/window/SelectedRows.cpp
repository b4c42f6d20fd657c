/*
 * Collects, sorts and merges a selection's ranges into intervals per parent; contains relies on
 * their order for its binary search.
 */
#include "SelectedRows.h"

#include <QItemSelection>

#include <algorithm>

void SelectedRows::assign(const QItemSelection &selection, int column)
{
    rows_.clear();
    for (const QItemSelectionRange &range : selection) {
        if (range.left() <= column && column <= range.right())
            rows_[range.parent()].emplace_back(range.top(), range.bottom());
    }
    // Ranges may overlap or touch (a row selected twice, neighbours selected one by one).
    for (std::vector<Interval> &intervals : rows_) {
        // Merged in place: [5,7], [1,2], [3,3] sort to [1,2], [3,3], [5,7]; 3 is within 2 + 1,
        // giving [1,3], while 5 lies beyond 3 + 1 and stays apart.
        std::sort(intervals.begin(), intervals.end());
        size_t kept = 0;
        for (size_t i = 1; i < intervals.size(); ++i) {
            if (intervals[i].first <= intervals[kept].second + 1)
                intervals[kept].second = std::max(intervals[kept].second, intervals[i].second);
            else
                intervals[++kept] = intervals[i];
        }
        // A parent's list exists only once a range was added to it, so at least one interval is
        // kept.
        intervals.resize(kept + 1);
    }
}

bool SelectedRows::contains(const QModelIndex &parent, int row) const
{
    const auto found = rows_.constFind(parent);
    if (found == rows_.cend())
        return false;
    const std::vector<Interval> &intervals = *found;
    // The first interval that ends at or after the row.
    const auto at = std::lower_bound(intervals.begin(), intervals.end(), row,
        [](const Interval &interval, int r) { return interval.second < r; });
    return at != intervals.end() && at->first <= row;
}
