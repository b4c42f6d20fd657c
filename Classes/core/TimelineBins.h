#pragma once

#include <QDate>

#include <optional>
#include <vector>

// The bins of a time axis in local clock units: hours, days, weeks (from a given first day),
// months and years, in the user's time zone. A bin runs from one local unit's first instant to
// the next one's, so a day with a clock change is one bin of 23 or 25 hours and an hour across
// a change may last 30 or 90 minutes; an hour that the clocks skip whole is no bin.
namespace TimelineBins {

enum class Unit { Hour, Day, Week, Month, Year };

// The local calendar time at which a bin begins.
struct Start {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
};

struct Bins {
    Unit unit = Unit::Hour;
    // Milliseconds since the reference date, rising: bin i holds the instants from edges[i]
    // up to but not including edges[i + 1], as --since edges[i] --until edges[i + 1] - 1 ms.
    std::vector<qint64> edges;
    // The local time of each edge.
    std::vector<Start> starts;
    qsizetype size() const { return edges.empty() ? 0 : qsizetype(edges.size()) - 1; }
};

// A unit's usual length, for estimates.
qint64 nominalMs(Unit unit);
// The first instant of the unit that holds `ms`.
qint64 startOf(Unit unit, qint64 ms, Qt::DayOfWeek firstDay);
// The bins of `unit` from the one that holds `first` to the one that holds `last`; nullopt
// when there would be more than `limit`.
std::optional<Bins> binsOf(
    Unit unit, qint64 first, qint64 last, Qt::DayOfWeek firstDay, qsizetype limit);
// The bins of the finest unit that covers [first, last] with at most `maxBins`; years when
// none does.
Bins choose(qint64 first, qint64 last, qsizetype maxBins, Qt::DayOfWeek firstDay);

} // namespace TimelineBins
