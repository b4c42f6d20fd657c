#pragma once

#include <QList>
#include <QtGlobal>

#include <utility>
#include <vector>

class MapFixes;

// The map's fixes in time order, each by its time to the nearest millisecond (as --since and
// --until compare it), so that the fixes of a time range are one run found by two binary
// searches.
class TimelineFixes {
public:
    TimelineFixes() = default;
    explicit TimelineFixes(const MapFixes &fixes);

    bool isEmpty() const { return entries_.empty(); }
    qsizetype size() const { return qsizetype(entries_.size()); }
    // Of the k-th fix in time order: its time and its index among the map's fixes.
    qint64 time(qsizetype k) const { return entries_[size_t(k)].ms; }
    qsizetype fixIndex(qsizetype k) const { return entries_[size_t(k)].fix; }
    qint64 firstTime() const { return entries_.front().ms; }
    qint64 lastTime() const { return entries_.back().ms; }

    // The positions in time order of the fixes from `start` up to but not including `end`.
    std::pair<qsizetype, qsizetype> range(qint64 start, qint64 end) const;
    qsizetype count(qint64 start, qint64 end) const;
    // The map's indices of those fixes.
    QList<qsizetype> fixesIn(qint64 start, qint64 end) const;
    // The number of fixes in each bin of rising `edges` (one fewer than the edges).
    std::vector<qsizetype> counts(const std::vector<qint64> &edges) const;

private:
    struct Entry {
        qint64 ms;
        qint32 fix;
    };
    std::vector<Entry> entries_;
};
