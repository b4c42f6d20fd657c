#include "UtcTime.h"

#include "DateServices.h"

#include <cstring>
#include <limits>

namespace UtcTime {
namespace {

char *put2(char *p, int v)
{
    p[0] = char('0' + v / 10);
    p[1] = char('0' + v % 10);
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
    const double whole = double(seconds);
    const double fraction = (timestamp - whole) * 1000.0;
    qint64 rounded = qint64(fraction);
    if (fraction - double(rounded) >= 0.5)
        ++rounded;
    const qint64 millis = qint64(whole + DateServices::kReferenceDateUnixSeconds) * 1000 + rounded;
    constexpr qint64 kDay = 86400000;
    const qint64 days = millis >= 0 ? millis / kDay : (millis - kDay + 1) / kDay;
    const qint64 ofDay = millis - days * kDay;
    // Fixes come in time order: most share the day of the one before.
    thread_local qint64 lastDays = std::numeric_limits<qint64>::min();
    thread_local char lastDate[10];
    if (days != lastDays) {
        int year, month, day;
        civilFromDays(days, year, month, day);
        char *d = lastDate;
        d = put2(d, year / 100);
        d = put2(d, year % 100);
        *d++ = '-';
        d = put2(d, month);
        *d++ = '-';
        put2(d, day);
        lastDays = days;
    }
    char *p = out;
    std::memcpy(p, lastDate, sizeof lastDate);
    p += sizeof lastDate;
    *p++ = 'T';
    const int ofDaySeconds = int(ofDay / 1000);
    p = put2(p, ofDaySeconds / 3600);
    *p++ = ':';
    p = put2(p, ofDaySeconds / 60 % 60);
    *p++ = ':';
    p = put2(p, ofDaySeconds % 60);
    *p++ = '.';
    const int ms = int(ofDay % 1000);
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
