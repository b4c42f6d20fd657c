#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>

// The only place that knows locale, calendar and time zone. Each call reads the user's
// current locale and local time zone (so `LC_ALL`/`LANG` and `TZ` decide); nothing is
// kept between calls except inside a LocalClock, which lives for one pass.
// Timestamps are seconds since 2001-01-01 00:00:00 UTC; fractions of a second are cut
// downwards (-0.5 is 23:59:59 of the day before).
namespace DateServices {

constexpr qint64 kReferenceDateUnixSeconds = 978307200;

struct CalendarDay {
    int year = 0;
    int month = 0; // 1 = first month
    int day = 0; // from 1
};

// False for NaN, infinities and instants more than 6e10 s (about 1900 years) from the
// reference date; such instants give invalid dates, empty texts and zero fields.
bool isRepresentable(double timestamp);
// The instant, in UTC; invalid when not representable.
QDateTime dateFromTimestamp(double timestamp);
// Year, month and day in the user's calendar and time zone.
CalendarDay calendarFields(const QDateTime &date);
// The locale's abbreviated month names; entry m - 1 names month m.
QStringList shortMonthSymbols();
// The locale's short numeric date, in the user's time zone, without time of day; under the C
// (or POSIX) locale the ISO form yyyy-MM-dd.
QString shortDateText(const QDateTime &date);
// "H:mm:ss" in the user's time zone.
QString timeOfDayText(const QDateTime &date);
// The locale's short time of day ("8:00 AM", "08:00"), in the user's time zone.
QString shortTimeText(const QDateTime &date);
// The locale's abbreviated month name and the year ("Apr 2011"), in the user's time zone.
QString monthYearText(const QDateTime &date);

// Which instant a local time names when the clocks pass it twice.
enum class Repeated { Earlier, Later };
// The instant (Unix seconds) at which the local clock reads `wall` (local seconds after the
// epoch); a local time that the clocks skip names the first instant after the skip.
qint64 instantOfLocalTime(qint64 wall, Repeated which);

// For one pass over many timestamps (a grouping pass, an export): caches the span of
// instants (within one local day) over which the local UTC offset stays constant, so that
// each timestamp inside it costs integer arithmetic; the zone is asked again only outside
// it. Gives byte for byte the answers of the functions above.
class LocalClock {
public:
    LocalClock();
    ~LocalClock();
    LocalClock(const LocalClock &) = delete;
    LocalClock &operator=(const LocalClock &) = delete;

    struct Fields {
        CalendarDay date;
        int hour = 0;
        int minute = 0;
        int second = 0;
    };
    // False when the timestamp is not representable.
    bool localFields(double timestamp, Fields &out);
    // Appends "H:mm:ss"; appends nothing when the timestamp is not representable.
    void appendTimeOfDay(double timestamp, QByteArray &out);
    // The same into a buffer of at least 8 bytes; gives the end (`out` when not representable).
    char *writeTimeOfDay(double timestamp, char *out);
    // The same of fields that localFields gave.
    static char *writeTimeOfDay(const Fields &fields, char *out);
    QString timeOfDay(double timestamp);

private:
    struct Span;
    std::unique_ptr<Span> span_;
};

} // namespace DateServices
