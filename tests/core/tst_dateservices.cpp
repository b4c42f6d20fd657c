/*
 * Checks the conversion of timestamps, in seconds from the 2001 reference date, into local
 * calendar fields and texts. There are two routes: the plain functions, which go through a
 * QDateTime, and LocalClock, which keeps state between calls. Literal expectations pin both routes
 * for a few chosen instants; for the rest, clockAgrees holds the clock against the plain route. TZ
 * and the default locale are process-wide, so tests that depend on them set them before
 * converting.
 */
#include "TimeZoneGuard.h"
#include "Timestamps.h"
#include "core/DateServices.h"

#include <QLocale>
#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <limits>

using namespace DateServices;

namespace {

using fixtures::timestampAt;

// The plain route, with a new QDateTime for each call, serves as the yardstick for LocalClock.
// Month, day and hour are not padded, as in "2001-1-1 0:00:00".
QString slowText(double t)
{
    const QDateTime date = dateFromTimestamp(t);
    const CalendarDay day = calendarFields(date);
    return QStringLiteral("%1-%2-%3 ").arg(day.year).arg(day.month).arg(day.day)
        + timeOfDayText(date);
}

// The clock's fields and both of its texts; the texts must match the fields.
QString clockText(LocalClock &clock, double t)
{
    LocalClock::Fields f;
    if (!clock.localFields(t, f))
        return QStringLiteral("not representable");
    const QString fromFields = QString::asprintf("%d:%02d:%02d", f.hour, f.minute, f.second);
    // The buffer starts with a character so that overwriting it, instead of appending, is noticed.
    QByteArray appended("x");
    clock.appendTimeOfDay(t, appended);
    QString text = QStringLiteral("%1-%2-%3 ").arg(f.date.year).arg(f.date.month).arg(f.date.day)
        + fromFields;
    // A mismatch is added to the returned text, which makes the caller's comparison fail and shows
    // the reason in its output.
    if (appended != "x" + fromFields.toLatin1() || clock.timeOfDay(t) != fromFields)
        text += QStringLiteral(" (texts differ from fields)");
    return text;
}

// Expects a representable timestamp. For others clockText returns a fixed phrase that slowText
// never produces, so the result would be false.
bool clockAgrees(LocalClock &clock, double t)
{
    const QString fast = clockText(clock, t), slow = slowText(t);
    if (fast == slow)
        return true;
    // The caller's QVERIFY would report just a false value, so the instant, the zone and both
    // texts are printed here.
    qWarning("timestamp %.3f under TZ=%s: clock %s, slow path %s", t, qgetenv("TZ").constData(),
        qPrintable(fast), qPrintable(slow));
    return false;
}

} // namespace

class TestDateServices : public QObject {
    Q_OBJECT

private slots:
    void fieldsAndTimeOfDay_data();
    void fieldsAndTimeOfDay();
    void representable_data();
    void representable();
    void localeTexts_data();
    void localeTexts();
    void clockAtTrickyInstants_data();
    void clockAtTrickyInstants();
    void clockAgreesOverManyInstants();
};

void TestDateServices::fieldsAndTimeOfDay_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<double>("timestamp");
    QTest::addColumn<qint64>("millis"); // of the date, after the reference date
    QTest::addColumn<QString>("expected");

    QTest::newRow("reference, UTC") << QByteArray("UTC") << 0.0 << qint64(0) << "2001-1-1 0:00:00";
    // EST5 is a POSIX zone rule: five hours behind UTC and no daylight saving. Midnight on 1
    // January thus becomes 19:00 on 31 December.
    QTest::newRow("reference, 5 h behind")
        << QByteArray("EST5") << 0.0 << qint64(0) << "2000-12-31 19:00:00";
    // The double nearest to 59.9 lies slightly below it, so cutting down to milliseconds gives
    // 59899, where rounding would give 59900.
    QTest::newRow("59.9 cut down")
        << QByteArray("UTC") << 59.9 << qint64(59899) << "2001-1-1 0:00:59";
    // Cutting goes towards the earlier instant and not towards zero; otherwise this would read
    // 0:00:00 on 1 January.
    QTest::newRow("-0.5 cut down")
        << QByteArray("UTC") << -0.5 << qint64(-500) << "2000-12-31 23:59:59";
    QTest::newRow("last second of day 1")
        << QByteArray("UTC") << 86399.0 << qint64(86399000) << "2001-1-1 23:59:59";
    QTest::newRow("first second of day 2")
        << QByteArray("UTC") << 86400.0 << qint64(86400000) << "2001-1-2 0:00:00";
    // The largest double below 60 must still count as second 59.
    QTest::newRow("fraction next to a whole second")
        << QByteArray("UTC") << std::nextafter(60.0, 0.0) << qint64(59999) << "2001-1-1 0:00:59";
    // New York is four hours behind UTC in July, so 21:07:09 becomes 17:07:09.
    QTest::newRow("two-digit hour, New York")
        << QByteArray("America/New_York") << double(qint64(timestampAt(2011, 7, 4, 21, 7, 9)))
        << qint64(timestampAt(2011, 7, 4, 21, 7, 9)) * 1000 << "2011-7-4 17:07:09";
    // Lord Howe is ten and a half hours ahead in July, which moves 21:07:09 to 7:37:09 on the next
    // day.
    QTest::newRow("half-hour zone, Lord Howe")
        << QByteArray("Australia/Lord_Howe") << double(qint64(timestampAt(2011, 7, 4, 21, 7, 9)))
        << qint64(timestampAt(2011, 7, 4, 21, 7, 9)) * 1000 << "2011-7-5 7:37:09";
}

void TestDateServices::fieldsAndTimeOfDay()
{
    QFETCH(QByteArray, zone);
    QFETCH(double, timestamp);
    QFETCH(qint64, millis);
    QFETCH(QString, expected);
    // Comes before the date and the clock are made, so that both work in the row's zone.
    TimeZoneGuard tz(zone.constData());

    const QDateTime date = dateFromTimestamp(timestamp);
    QCOMPARE(date.toMSecsSinceEpoch() - kReferenceDateUnixSeconds * 1000, millis);
    QCOMPARE(slowText(timestamp), expected);
    LocalClock clock;
    QCOMPARE(clockText(clock, timestamp), expected);
}

void TestDateServices::representable_data()
{
    QTest::addColumn<double>("timestamp");
    QTest::addColumn<bool>("representable");
    constexpr double inf = std::numeric_limits<double>::infinity();

    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << false;
    QTest::newRow("+inf") << inf << false;
    QTest::newRow("-inf") << -inf << false;
    // Times 1000 this is 9.3e18, beyond the largest qint64 of about 9.22e18, so the range has to
    // be checked before converting to whole milliseconds.
    QTest::newRow("milliseconds overflow") << 9.3e15 << false;
    QTest::newRow("-milliseconds overflow") << -9.3e15 << false;
    QTest::newRow("huge") << 1e300 << false;
    QTest::newRow("just past the bound") << 6.0e10 + 1 << false;
    QTest::newRow("-just past the bound") << -6.0e10 - 1 << false;
    // The bound itself is included on both sides. It lies about 1,900 years from the reference
    // date.
    QTest::newRow("at the bound") << 6.0e10 << true;
    QTest::newRow("-at the bound") << -6.0e10 << true;
    QTest::newRow("smallest subnormal") << std::numeric_limits<double>::denorm_min() << true;
}

void TestDateServices::representable()
{
    QFETCH(double, timestamp);
    QFETCH(bool, representable);

    QCOMPARE(isRepresentable(timestamp), representable);
    const QDateTime date = dateFromTimestamp(timestamp);
    QCOMPARE(date.isValid(), representable);
    LocalClock clock;
    // No zone is set here, so the local text is not known in advance; the two routes are compared
    // with each other instead.
    if (representable) {
        QVERIFY(clockAgrees(clock, timestamp));
        return;
    }
    // An unrepresentable timestamp gives an invalid date, which shows as year 0 and empty texts.
    // The clock reports failure and must leave the output buffer as it was.
    const CalendarDay day = calendarFields(date);
    QCOMPARE(day.year, 0);
    QVERIFY(timeOfDayText(date).isEmpty());
    QVERIFY(shortDateText(date).isEmpty());
    LocalClock::Fields fields;
    QVERIFY(!clock.localFields(timestamp, fields));
    QByteArray out("x");
    clock.appendTimeOfDay(timestamp, out);
    QCOMPARE(out, QByteArray("x"));
    QVERIFY(clock.timeOfDay(timestamp).isEmpty());
}

void TestDateServices::localeTexts_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<double>("timestamp");
    QTest::addColumn<QStringList>("months"); // January, May, December
    QTest::addColumn<QString>("shortDate");

    // Noon on 5 March 2011; day and month differ, so their order shows in the short form.
    const double march5 = double(qint64(timestampAt(2011, 3, 5, 12)));
    QTest::newRow("de_DE") << "de_DE" << QByteArray("UTC") << march5
                           << QStringList {"Jan.", "Mai", "Dez."} << "05.03.11";
    QTest::newRow("en_US") << "en_US" << QByteArray("UTC") << march5
                           << QStringList {"Jan", "May", "Dec"} << "3/5/11";
    QTest::newRow("fr_FR") << "fr_FR" << QByteArray("UTC") << march5
                           << QStringList {"janv.", "mai", "déc."} << "05/03/2011";
    // The C locale's own short form names the month; the numeric ISO form stands in.
    for (const char *c : {"C", "C.UTF-8", "POSIX"})
        QTest::newRow(c) << c << QByteArray("UTC") << march5 << QStringList {"Jan", "May", "Dec"}
                         << "2011-03-05";
    // The instant falls on 1 January in UTC but on 31 December 2000 in this zone, so the short
    // date must use local time.
    QTest::newRow("en_US, date in the local zone")
        << "en_US" << QByteArray("EST5") << 0.0 << QStringList {"Jan", "May", "Dec"} << "12/31/00";
}

void TestDateServices::localeTexts()
{
    QFETCH(QString, locale);
    QFETCH(QByteArray, zone);
    QFETCH(double, timestamp);
    QFETCH(QStringList, months);
    QFETCH(QString, shortDate);
    TimeZoneGuard tz(zone.constData());
    const QLocale previous;
    QLocale::setDefault(QLocale(locale));

    const QStringList symbols = shortMonthSymbols();
    const QString date = shortDateText(dateFromTimestamp(timestamp));
    // Restored before the comparisons, because a failing QCOMPARE returns at once and would leave
    // the row's locale set for later tests.
    QLocale::setDefault(previous);

    // Has to precede the next line, which indexes up to 11.
    QCOMPARE(symbols.size(), 12);
    QCOMPARE((QStringList {symbols[0], symbols[4], symbols[11]}), months);
    QCOMPARE(date, shortDate);
}

void TestDateServices::clockAtTrickyInstants_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<double>("instant");

    // The instants are in UTC. New York's clocks go forward at 2:00 local time, which is 7:00 UTC,
    // and back at 2:00 daylight time, which is 6:00 UTC.
    const struct {
        const char *name;
        qint64 instant;
    } instants[] = {
        {"New York DST starts", qint64(timestampAt(2011, 3, 13, 7))},
        {"New York DST ends", qint64(timestampAt(2011, 11, 6, 6))},
        {"Lord Howe DST ends (30 min)", qint64(timestampAt(2011, 4, 2, 15))},
        {"Lord Howe DST starts (30 min)", qint64(timestampAt(2011, 10, 1, 15, 30))},
        {"New York leaves mean time", qint64(timestampAt(1883, 11, 18, 17))},
        {"Lord Howe leaves mean time", qint64(timestampAt(1895, 1, 31, 13, 23, 40))},
        {"New York new year", qint64(timestampAt(2011, 1, 1, 5))},
        {"Lord Howe new year", qint64(timestampAt(2010, 12, 31, 13))},
        {"UTC new year", qint64(timestampAt(2011, 1, 1, 0))},
        {"Unix epoch", qint64(timestampAt(1970, 1, 1, 0))},
        {"reference date", 0},
        {"New York DST of 1950", qint64(timestampAt(1950, 4, 30, 7))},
        {"far future DST start, New York", qint64(timestampAt(2300, 3, 11, 7))},
        {"leap day", qint64(timestampAt(2012, 2, 29, 12))},
    };
    // 14 instants in 3 zones give 42 rows. A change in one zone is ordinary time in another, where
    // the clock must not jump.
    for (const char *zone : {"America/New_York", "Australia/Lord_Howe", "UTC"}) {
        for (const auto &i : instants)
            QTest::addRow("%s, %s", i.name, zone) << QByteArray(zone) << double(i.instant);
    }
}

// One clock walks across the instant and back, so that a span cached on either side of a
// change must not be reused on the other.
void TestDateServices::clockAtTrickyInstants()
{
    QFETCH(QByteArray, zone);
    QFETCH(double, instant);
    TimeZoneGuard tz(zone.constData());

    // The steps lie close around the instant and around half an hour and an hour after it, the
    // sizes of the offset changes. The step of -0.5 falls in the last second before the change and
    // must still be read with the old offset.
    const double steps[]
        = {-86400, -3601, -1801, -1, -0.5, 0, 0.25, 1, 1799, 1800, 3599, 3600, 86400};
    LocalClock clock;
    for (double step : steps)
        QVERIFY(clockAgrees(clock, instant + step));
    for (auto it = std::rbegin(steps); it != std::rend(steps); ++it)
        QVERIFY(clockAgrees(clock, instant + *it));
}

// Under whatever zone the suite runs in: a sorted pass across three years, as grouping does,
// then random instants in any order, old and far ones included.
void TestDateServices::clockAgreesOverManyInstants()
{
    LocalClock sorted;
    // A step just under an hour starts 0.3 seconds earlier within the hour each time, so about
    // 26,300 instants meet varied minutes and fractions.
    for (double t = double(qint64(timestampAt(2010, 1, 1, 0)));
         t < double(qint64(timestampAt(2013, 1, 1, 0))); t += 3599.7)
        QVERIFY(clockAgrees(sorted, t));

    // The fixed seed repeats the same instants on each run, so a failure can be reproduced.
    QRandomGenerator random(20110313);
    LocalClock unsorted;
    for (int i = 0; i < 4000; ++i) {
        // Odd turns give whole seconds between 1880 and 2040; even turns give fractional times
        // across the full range up to 6.0e10 on either side. Jumping between them makes it
        // unlikely that a cached span fits the next call.
        const double t = i % 2 ? random.bounded(qint64(timestampAt(2040, 1, 1, 0))
                                     - qint64(timestampAt(1880, 1, 1, 0)))
                + qint64(timestampAt(1880, 1, 1, 0))
                               : (random.generateDouble() * 2 - 1) * 6.0e10;
        QVERIFY(clockAgrees(unsorted, t));
    }
}

QTEST_GUILESS_MAIN(TestDateServices)
#include "tst_dateservices.moc"
