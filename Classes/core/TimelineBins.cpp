#include "TimelineBins.h"

#include "DateServices.h"

#include <QDate>

#include <algorithm>
#include <limits>

namespace TimelineBins {

namespace {

constexpr qint64 kSecondsPerDay = 86400;
constexpr qint64 kUnixEpochJulianDay = 2440588;

qint64 floorDiv(qint64 a, qint64 b)
{
    const qint64 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// A local calendar day and hour.
struct Wall {
    QDate date;
    int hour = 0;
};

Wall wallAt(qint64 ms)
{
    DateServices::LocalClock clock;
    DateServices::LocalClock::Fields f;
    clock.localFields(double(floorDiv(ms, 1000)), f);
    return {QDate(f.date.year, f.date.month, f.date.day), f.hour};
}

Wall unitStart(Unit unit, const Wall &at, Qt::DayOfWeek firstDay)
{
    switch (unit) {
    case Unit::Hour:
        return at;
    case Unit::Day:
        return {at.date, 0};
    case Unit::Week:
        return {at.date.addDays(-((at.date.dayOfWeek() - int(firstDay) + 7) % 7)), 0};
    case Unit::Month:
        return {QDate(at.date.year(), at.date.month(), 1), 0};
    case Unit::Year:
        return {QDate(at.date.year(), 1, 1), 0};
    }
    return at;
}

Wall nextStart(Unit unit, const Wall &start)
{
    switch (unit) {
    case Unit::Hour:
        return start.hour == 23 ? Wall {start.date.addDays(1), 0}
                                : Wall {start.date, start.hour + 1};
    case Unit::Day:
        return {start.date.addDays(1), 0};
    case Unit::Week:
        return {start.date.addDays(7), 0};
    case Unit::Month:
        return {start.date.addMonths(1), 0};
    case Unit::Year:
        return {start.date.addYears(1), 0};
    }
    return start;
}

// The wall time's first instant, as --since reads it.
qint64 instantOf(const Wall &wall)
{
    const qint64 local
        = (wall.date.toJulianDay() - kUnixEpochJulianDay) * kSecondsPerDay + wall.hour * 3600;
    const qint64 unix = DateServices::instantOfLocalTime(local, DateServices::Repeated::Earlier);
    return (unix - DateServices::kReferenceDateUnixSeconds) * 1000;
}

Start startFields(const Wall &wall)
{
    return {wall.date.year(), wall.date.month(), wall.date.day(), wall.hour};
}

} // namespace

qint64 nominalMs(Unit unit)
{
    switch (unit) {
    case Unit::Hour:
        return 3600LL * 1000;
    case Unit::Day:
        return kSecondsPerDay * 1000;
    case Unit::Week:
        return 7 * kSecondsPerDay * 1000;
    case Unit::Month:
        return 2629746LL * 1000; // a twelfth of the Gregorian year
    case Unit::Year:
        return 31556952LL * 1000;
    }
    return 1;
}

qint64 startOf(Unit unit, qint64 ms, Qt::DayOfWeek firstDay)
{
    return instantOf(unitStart(unit, wallAt(ms), firstDay));
}

std::optional<Bins> binsOf(
    Unit unit, qint64 first, qint64 last, Qt::DayOfWeek firstDay, qsizetype limit)
{
    Bins bins;
    bins.unit = unit;
    Wall wall = unitStart(unit, wallAt(first), firstDay);
    qint64 edge = instantOf(wall);
    bins.edges.push_back(edge);
    bins.starts.push_back(startFields(wall));
    while (edge <= last) {
        wall = nextStart(unit, wall);
        const qint64 next = instantOf(wall);
        // An hour the clocks skip begins where the next one does: no bin of its own.
        if (next <= edge)
            continue;
        if (bins.size() >= limit)
            return std::nullopt;
        edge = next;
        bins.edges.push_back(edge);
        bins.starts.push_back(startFields(wall));
    }
    return bins;
}

Bins choose(qint64 first, qint64 last, qsizetype maxBins, Qt::DayOfWeek firstDay)
{
    maxBins = std::max<qsizetype>(1, maxBins);
    last = std::max(first, last);
    for (const Unit unit : {Unit::Hour, Unit::Day, Unit::Week, Unit::Month}) {
        // Clearly too many: not counted one by one.
        if ((last - first) / nominalMs(unit) > maxBins + 1)
            continue;
        if (std::optional<Bins> bins = binsOf(unit, first, last, firstDay, maxBins))
            return std::move(*bins);
    }
    return *binsOf(Unit::Year, first, last, firstDay, std::numeric_limits<qsizetype>::max());
}

} // namespace TimelineBins
