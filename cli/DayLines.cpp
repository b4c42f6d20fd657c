#include "DayLines.h"

#include "core/FixFilter.h"
#include "core/SafeText.h"

#include <QByteArray>

#include <cstdio>

DayLines::DayLines(const FixFilter &filter, Sink sink)
    : filter_(filter)
    , sink_(std::move(sink))
{ }

void DayLines::startBackup(const ConnectionBase &backup)
{
    if (&backup == backup_)
        return;
    flush();
    backup_ = &backup;
    sink_(QByteArrayView(SafeText::escapedForTerminal(backup.name()).toUtf8() + '\n'));
}

void DayLines::fix(const LocationSample &sample, const TreePlace &place)
{
    const double time = sample.time().toDouble();
    if (!filter_.keepsEverything() && !keepsFix(filter_, sample))
        return;
    const SampleInterval *group = place.groups.empty() ? nullptr : place.groups.back();
    if (open_ && group && group == group_) {
        ++count_;
        last_ = time;
        return;
    }
    DateServices::LocalClock::Fields local;
    if (!clock_.localFields(time, local))
        return; // the tree holds no such fix
    group_ = group;
    const DateServices::CalendarDay &d = local.date;
    if (open_ && d.year == date_.year && d.month == date_.month && d.day == date_.day) {
        ++count_;
        last_ = time;
        return;
    }
    flush();
    open_ = true;
    date_ = d;
    count_ = 1;
    first_ = last_ = time;
}

void DayLines::finish()
{
    flush();
}

void DayLines::flush()
{
    if (!open_)
        return;
    open_ = false;
    // Two spaces, the date, the count and two times of day: well inside 80 bytes.
    char line[80];
    int n = std::snprintf(line, sizeof line, "  %04d-%02d-%02d\t%lld\t", date_.year, date_.month,
        date_.day, static_cast<long long>(count_));
    char *p = clock_.writeTimeOfDay(first_, line + n);
    *p++ = '\t';
    p = clock_.writeTimeOfDay(last_, p);
    *p++ = '\n';
    sink_(QByteArrayView(line, p - line));
}
