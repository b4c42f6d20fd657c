/*
 * Puts a map's fixes in time order once, in the constructor, and answers later questions about
 * time ranges by binary search in that list. range() does the searching, and count(), fixesIn()
 * and counts() build on it. The end of a range is excluded throughout.
 */
#include "TimelineFixes.h"

#include "MapFixes.h"

#include <algorithm>
#include <cmath>

TimelineFixes::TimelineFixes(const MapFixes &fixes)
{
    const qsizetype n = fixes.size();
    entries_.resize(size_t(n));
    // The map keeps each backup's fixes in time order: runs to merge, not a sort.
    std::vector<size_t> runStarts;
    for (qsizetype i = 0; i < n; ++i) {
        entries_[size_t(i)] = {qint64(std::llround(fixes.time(i) * 1000.0)), qint32(i)};
        if (i == 0 || fixes.tracks()[i] != fixes.tracks()[i - 1])
            runStarts.push_back(size_t(i));
    }
    const auto before
        = [](const Entry &a, const Entry &b) { return a.ms != b.ms ? a.ms < b.ms : a.fix < b.fix; };
    runStarts.push_back(size_t(n));
    // Pairs of neighbouring runs, then pairs of those, until one is left.
    for (size_t width = 1; width + 1 < runStarts.size(); width *= 2) {
        // Each pass merges neighbouring groups of `width` runs. With starts 0, 4, 7 and the
        // closing 9, the first pass merges 0-4 with 4-7 and the second 0-7 with 7-9; a group
        // without a partner waits for a later pass.
        for (size_t r = 0; r + width + 1 < runStarts.size(); r += 2 * width) {
            const size_t end = runStarts[std::min(r + 2 * width, runStarts.size() - 1)];
            std::inplace_merge(entries_.begin() + qsizetype(runStarts[r]),
                entries_.begin() + qsizetype(runStarts[r + width]),
                entries_.begin() + qsizetype(end), before);
        }
    }
    // The merges rely on runs that are sorted already; input that breaks this is noticed here and
    // sorted in full.
    if (!std::is_sorted(entries_.begin(), entries_.end(), before))
        std::sort(entries_.begin(), entries_.end(), before);
}

std::pair<qsizetype, qsizetype> TimelineFixes::range(qint64 start, qint64 end) const
{
    const auto at = [this](qint64 ms) {
        return qsizetype(std::lower_bound(entries_.begin(), entries_.end(), ms,
                             [](const Entry &e, qint64 t) { return e.ms < t; })
            - entries_.begin());
    };
    const qsizetype lo = at(start);
    // An end before the start gives an empty range, not a negative one.
    return {lo, std::max(lo, at(end))};
}

qsizetype TimelineFixes::count(qint64 start, qint64 end) const
{
    const auto [lo, hi] = range(start, end);
    return hi - lo;
}

QList<qsizetype> TimelineFixes::fixesIn(qint64 start, qint64 end) const
{
    const auto [lo, hi] = range(start, end);
    QList<qsizetype> fixes;
    fixes.reserve(hi - lo);
    for (qsizetype k = lo; k < hi; ++k)
        fixes.append(entries_[size_t(k)].fix);
    return fixes;
}

std::vector<qsizetype> TimelineFixes::counts(const std::vector<qint64> &edges) const
{
    std::vector<qsizetype> result;
    if (edges.size() < 2)
        return result;
    result.reserve(edges.size() - 1);
    // Each edge is searched once, as one bin's end is the next one's start. Times 3, 10 and 12
    // with edges 0, 10 and 20 give 1 and 2.
    qsizetype lo = range(edges.front(), edges.front()).first;
    for (size_t i = 1; i < edges.size(); ++i) {
        const qsizetype hi = range(edges[i], edges[i]).first;
        result.push_back(hi - lo);
        lo = hi;
    }
    return result;
}
