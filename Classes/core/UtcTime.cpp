#include "UtcTime.h"

#include "DateServices.h"

#include <cstring>

namespace UtcTime {
namespace {

// Two decimal digits at a time.
struct DigitPairs {
    char digits[200];
    constexpr DigitPairs()
        : digits()
    {
        for (int i = 0; i < 100; ++i) {
            digits[2 * i] = char('0' + i / 10);
            digits[2 * i + 1] = char('0' + i % 10);
        }
    }
};
constexpr DigitPairs kPairs;

char *put2(char *p, int v)
{
    std::memcpy(p, kPairs.digits + 2 * v, 2);
    return p + 2;
}

// Days since 1970-01-01 to the proleptic Gregorian date (H. Hinnant's civil_from_days).
void civilFromDays(qint64 z, int &year, int &month, int &day)
{
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = int(yoe + era * 400 + (month <= 2));
}

constexpr qint64 kDayMs = 86400000;

// The last day written on this thread: its first millisecond and its date's text. Fixes come
// in time order, so most fall on the day of the one before.
struct Day {
    bool valid = false;
    qint64 startMs = 0;
    char date[10];
};
thread_local Day lastDay;

} // namespace

char *writeIso8601(double timestamp, char *out)
{
    if (!DateServices::isRepresentable(timestamp))
        return out;
    // Whole seconds and the fraction apart, and a fraction that rounds to 1000 ms carries into
    // the next second. The floor and the rounding (half away from zero; the fraction is not
    // negative) done on integers: the same numbers as std::floor and std::llround.
    qint64 seconds = qint64(timestamp);
    if (double(seconds) > timestamp)
        --seconds;
    const double fraction = (timestamp - double(seconds)) * 1000.0;
    qint64 rounded = qint64(fraction);
    if (fraction - double(rounded) >= 0.5)
        ++rounded;
    const qint64 millis = (seconds + DateServices::kReferenceDateUnixSeconds) * 1000 + rounded;
    Day &day = lastDay;
    if (!day.valid || millis < day.startMs || millis - day.startMs >= kDayMs) {
        const qint64 days = millis >= 0 ? millis / kDayMs : (millis - kDayMs + 1) / kDayMs;
        int year, month, dayOfMonth;
        civilFromDays(days, year, month, dayOfMonth);
        char *d = put2(put2(day.date, year / 100), year % 100);
        *d++ = '-';
        d = put2(d, month);
        *d++ = '-';
        put2(d, dayOfMonth);
        day.startMs = days * kDayMs;
        day.valid = true;
    }
    // Below a day: int arithmetic.
    const int ofDay = int(millis - day.startMs);
    const int ofDaySeconds = ofDay / 1000;
    const int ms = ofDay - ofDaySeconds * 1000;
    char *p = out;
    std::memcpy(p, day.date, sizeof day.date);
    p += sizeof day.date;
    *p++ = 'T';
    p = put2(p, ofDaySeconds / 3600);
    *p++ = ':';
    p = put2(p, ofDaySeconds / 60 % 60);
    *p++ = ':';
    p = put2(p, ofDaySeconds % 60);
    *p++ = '.';
    *p++ = char('0' + ms / 100);
    p = put2(p, ms % 100);
    *p++ = 'Z';
    return p;
}

void appendIso8601(QByteArray &out, double timestamp)
{
    char buf[kIso8601Bytes];
    out.append(buf, writeIso8601(timestamp, buf) - buf);
}

} // namespace UtcTime
