#include "DateServices.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <optional>

namespace DateServices {

namespace {

// About ±1900 years around 2001 (years 99 to 3902 in every zone): far inside qint64
// milliseconds and QDateTime's range, with no year 0 and no five-digit years.
constexpr double kMaxAbsTimestamp = 6.0e10;
constexpr qint64 kSecondsPerDay = 86400;
constexpr qint64 kUnixEpochJulianDay = 2440588;

qint64 floorDiv(qint64 a, qint64 b)
{
    const qint64 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Proleptic Gregorian date of a day count from 1970-01-01, counted in 400-year eras from
// 0000-03-01 so that leap days fall at the end of each year.
CalendarDay civilFromDays(qint64 days)
{
    days += 719468;
    const qint64 era = floorDiv(days, 146097);
    const qint64 doe = days - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const qint64 d = doy - (153 * mp + 2) / 5 + 1;
    const qint64 m = mp < 10 ? mp + 3 : mp - 9;
    const qint64 y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    return {int(y), int(m), int(d)};
}

// Whole seconds after the Unix epoch, fraction cut downwards; the timestamp is representable.
qint64 unixSeconds(double timestamp)
{
    // std::floor on integers, without a call per fix.
    qint64 seconds = qint64(timestamp);
    if (double(seconds) > timestamp)
        --seconds;
    return seconds + kReferenceDateUnixSeconds;
}

// The local zone's offset at an instant, read off the local fields of the same conversion
// the slow functions use, so that the clock and they cannot disagree. offsetFromUtc() will
// not do: where local time steps back between two standard offsets (mean time to zone
// time), it gives the earlier offset for fields that show the later one.
int localOffsetAt(qint64 unixSecs)
{
    const QDateTime local = QDateTime::fromSecsSinceEpoch(unixSecs, Qt::UTC).toLocalTime();
    const qint64 localSecs = (local.date().toJulianDay() - kUnixEpochJulianDay) * kSecondsPerDay
        + local.time().msecsSinceStartOfDay() / 1000;
    return int(localSecs - unixSecs);
}

void appendTwoDigits(char *&p, int v)
{
    *p++ = char('0' + v / 10);
    *p++ = char('0' + v % 10);
}

// "H:mm:ss" into a buffer of at least 8 bytes; gives the end.
char *writeTimeOfDay(char *p, int hour, int minute, int second)
{
    if (hour >= 10)
        *p++ = char('0' + hour / 10);
    *p++ = char('0' + hour % 10);
    *p++ = ':';
    appendTwoDigits(p, minute);
    *p++ = ':';
    appendTwoDigits(p, second);
    return p;
}

QString timeText(int hour, int minute, int second)
{
    char buf[8];
    const char *end = writeTimeOfDay(buf, hour, minute, second);
    return QString::fromLatin1(buf, end - buf);
}

} // namespace

bool isRepresentable(double timestamp)
{
    // NaN fails the comparison as well.
    return std::fabs(timestamp) <= kMaxAbsTimestamp;
}

QDateTime dateFromTimestamp(double timestamp)
{
    if (!isRepresentable(timestamp))
        return QDateTime();
    const double whole = std::floor(timestamp);
    // The subtraction is exact; the clamp keeps a fraction that rounds up to 1000 ms in its second.
    const qint64 millis = std::min<qint64>(999, qint64(std::floor((timestamp - whole) * 1000.0)));
    const qint64 epochMillis = (qint64(whole) + kReferenceDateUnixSeconds) * 1000 + millis;
    return QDateTime::fromMSecsSinceEpoch(epochMillis, Qt::UTC);
}

CalendarDay calendarFields(const QDateTime &date)
{
    if (!date.isValid())
        return {};
    const QDate local = date.toLocalTime().date();
    return {local.year(), local.month(), local.day()};
}

QStringList shortMonthSymbols()
{
    const QLocale locale;
    QStringList names;
    names.reserve(12);
    for (int m = 1; m <= 12; ++m)
        names.append(locale.monthName(m, QLocale::ShortFormat));
    return names;
}

QString shortDateText(const QDateTime &date)
{
    if (!date.isValid())
        return QString();
    const QLocale locale;
    // The C locale's short form spells the month ("24 Dec 2026"); ISO 8601 keeps it numeric.
    if (locale.language() == QLocale::C)
        return date.toLocalTime().date().toString(Qt::ISODate);
    return locale.toString(date.toLocalTime().date(), QLocale::ShortFormat);
}

QString timeOfDayText(const QDateTime &date)
{
    if (!date.isValid())
        return QString();
    const QTime t = date.toLocalTime().time();
    return timeText(t.hour(), t.minute(), t.second());
}

QString shortTimeText(const QDateTime &date)
{
    if (!date.isValid())
        return QString();
    return QLocale().toString(date.toLocalTime().time(), QLocale::ShortFormat);
}

QString monthYearText(const QDateTime &date)
{
    if (!date.isValid())
        return QString();
    const QDate local = date.toLocalTime().date();
    return QLocale().monthName(local.month(), QLocale::ShortFormat) + QLatin1Char(' ')
        + QString::number(local.year());
}

qint64 instantOfLocalTime(qint64 wall, Repeated which)
{
    const auto offsetAt = [](qint64 unixSecs) {
        return QDateTime::fromSecsSinceEpoch(unixSecs, Qt::UTC).toLocalTime().offsetFromUtc();
    };
    const int before = offsetAt(wall - kSecondsPerDay);
    const int after = offsetAt(wall + kSecondsPerDay);
    std::optional<qint64> earliest, latest;
    for (const int offset : {before, after}) {
        const qint64 candidate = wall - offset;
        if (offsetAt(candidate) != offset)
            continue;
        earliest = earliest ? std::min(*earliest, candidate) : candidate;
        latest = latest ? std::max(*latest, candidate) : candidate;
    }
    if (earliest)
        return which == Repeated::Earlier ? *earliest : *latest;
    // Skipped: the first instant whose offset is the one after the skip.
    qint64 lo = std::min(wall - before, wall - after);
    qint64 hi = std::max(wall - before, wall - after);
    while (hi - lo > 1) {
        const qint64 mid = lo + (hi - lo) / 2;
        (offsetAt(mid) == after ? hi : lo) = mid;
    }
    return hi;
}

// Unix seconds [first, last] over which the local offset is `offset`; all of them fall on
// the one local day that starts at `dayStart` (local seconds after the epoch).
struct LocalClock::Span {
    bool valid = false;
    qint64 first = 0;
    qint64 last = -1;
    int offset = 0;
    qint64 dayStart = 0;
    CalendarDay date;

    // The instant nearest `outside` (whose offset differs) that still has the offset of
    // `inside`, by bisection; either may be the later one.
    qint64 edgeOfOffset(qint64 outside, qint64 inside) const
    {
        while (outside - inside > 1 || inside - outside > 1) {
            const qint64 mid = outside + (inside - outside) / 2;
            (localOffsetAt(mid) == offset ? inside : outside) = mid;
        }
        return inside;
    }

    void cover(qint64 t)
    {
        offset = localOffsetAt(t);
        dayStart = floorDiv(t + offset, kSecondsPerDay) * kSecondsPerDay;
        first = dayStart - offset;
        last = first + kSecondsPerDay - 1;
        // Offsets change at most once inside a local day; where one does, keep the side of
        // the change that holds `t`, found by bisection.
        if (localOffsetAt(first) != offset)
            first = edgeOfOffset(first, t);
        if (localOffsetAt(last) != offset)
            last = edgeOfOffset(last, t);
        date = civilFromDays(dayStart / kSecondsPerDay);
        valid = true;
    }
};

LocalClock::LocalClock()
    : span_(std::make_unique<Span>())
{ }

// Here, where Span is complete.
LocalClock::~LocalClock() = default;

bool LocalClock::localFields(double timestamp, Fields &out)
{
    if (!isRepresentable(timestamp))
        return false;
    const qint64 t = unixSeconds(timestamp);
    Span &s = *span_;
    if (!s.valid || t < s.first || t > s.last)
        s.cover(t);
    const int secondOfDay = int(t + s.offset - s.dayStart);
    out.date = s.date;
    out.hour = secondOfDay / 3600;
    out.minute = secondOfDay / 60 % 60;
    out.second = secondOfDay % 60;
    return true;
}

void LocalClock::appendTimeOfDay(double timestamp, QByteArray &out)
{
    char buf[8];
    const char *end = writeTimeOfDay(timestamp, buf);
    out.append(buf, end - buf);
}

char *LocalClock::writeTimeOfDay(const Fields &fields, char *out)
{
    return DateServices::writeTimeOfDay(out, fields.hour, fields.minute, fields.second);
}

char *LocalClock::writeTimeOfDay(double timestamp, char *out)
{
    Fields f;
    if (!localFields(timestamp, f))
        return out;
    return DateServices::writeTimeOfDay(out, f.hour, f.minute, f.second);
}

QString LocalClock::timeOfDay(double timestamp)
{
    Fields f;
    if (!localFields(timestamp, f))
        return QString();
    return timeText(f.hour, f.minute, f.second);
}

} // namespace DateServices
