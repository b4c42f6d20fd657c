// The timeline's bins: local hours, days, weeks, months and years, the finest that fits, with
// clock changes in two zones (a whole hour in Berlin, half an hour on Lord Howe Island).

#include "TimeZoneGuard.h"
#include "core/DateServices.h"
#include "core/TimelineBins.h"

#include <QDateTime>
#include <QTest>

using TimelineBins::Unit;

Q_DECLARE_METATYPE(TimelineBins::Unit)

namespace {

constexpr qint64 kReferenceMs = DateServices::kReferenceDateUnixSeconds * 1000;

// "yyyy-MM-ddTHH:mm:ss.zzz" on the local clock (never a time it passes twice here).
qint64 localMs(const QString &text)
{
    const QDateTime local = QDateTime::fromString(text, QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    return local.toMSecsSinceEpoch() - kReferenceMs;
}

QString localText(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms + kReferenceMs)
        .toLocalTime()
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm"));
}

// Bin lengths in minutes as runs: "60x2,90,60x22".
QString lengthRuns(const TimelineBins::Bins &bins)
{
    QStringList runs;
    for (qsizetype i = 0; i < bins.size();) {
        const qint64 minutes = (bins.edges[size_t(i) + 1] - bins.edges[size_t(i)]) / 60000;
        qsizetype n = 1;
        while (i + n < bins.size()
            && (bins.edges[size_t(i + n) + 1] - bins.edges[size_t(i + n)]) / 60000 == minutes)
            ++n;
        runs << (n > 1 ? QStringLiteral("%1x%2").arg(minutes).arg(n) : QString::number(minutes));
        i += n;
    }
    return runs.join(QLatin1Char(','));
}

} // namespace

class TestTimelineBins : public QObject {
    Q_OBJECT

private slots:
    void spans_data();
    void spans();
};

void TestTimelineBins::spans_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::addColumn<int>("maxBins");
    QTest::addColumn<int>("firstDay"); // Qt::DayOfWeek
    QTest::addColumn<Unit>("unit");
    QTest::addColumn<QString>("from"); // the first edge, local
    QTest::addColumn<QString>("to"); // the last edge, local
    QTest::addColumn<QString>("lengths"); // minutes; empty: not compared

    const struct {
        const char *name;
        QByteArray zone;
        // The days of the two clock changes of 2011: spring (skipped), autumn (repeated).
        const char *spring, *autumn;
        const char *springLengths, *springDay, *autumnLengths, *autumnDay;
    } zones[] = {
        {"Berlin", "Europe/Berlin", "2011-03-27", "2011-10-30", "60x23", "1380", "60x2,120,60x21",
            "1500"},
        {"Lord Howe", "Australia/Lord_Howe", "2011-10-02", "2011-04-03", "60x2,30,60x21", "1410",
            "60,90,60x22", "1470"},
    };
    const int monday = Qt::Monday, sunday = Qt::Sunday;
    for (const auto &z : zones) {
        const auto row = [&](const char *what) {
            return &QTest::newRow(qPrintable(
                QStringLiteral("%1, %2").arg(QLatin1String(z.name), QLatin1String(what))));
        };
        const QString spring = QLatin1String(z.spring), autumn = QLatin1String(z.autumn);
        const QString springNext
            = QDate::fromString(spring, Qt::ISODate).addDays(1).toString(Qt::ISODate);
        const QString autumnNext
            = QDate::fromString(autumn, Qt::ISODate).addDays(1).toString(Qt::ISODate);
        *row("one hour") << z.zone << "2011-04-19T08:00:00.000"
                         << "2011-04-19T08:59:59.999" << 100 << monday << Unit::Hour
                         << "2011-04-19T08:00"
                         << "2011-04-19T09:00"
                         << "60";
        *row("the day the clocks skip, in hours")
            << z.zone << spring + "T00:00:00.000" << spring + "T23:59:59.999" << 100 << monday
            << Unit::Hour << spring + "T00:00" << springNext + "T00:00"
            << QString::fromLatin1(z.springLengths);
        *row("the day the clocks skip, as a day")
            << z.zone << spring + "T00:00:00.000" << spring + "T23:59:59.999" << 10 << monday
            << Unit::Day << spring + "T00:00" << springNext + "T00:00"
            << QString::fromLatin1(z.springDay);
        *row("the day the clocks repeat, in hours")
            << z.zone << autumn + "T00:00:00.000" << autumn + "T23:59:59.999" << 100 << monday
            << Unit::Hour << autumn + "T00:00" << autumnNext + "T00:00"
            << QString::fromLatin1(z.autumnLengths);
        *row("the day the clocks repeat, as a day")
            << z.zone << autumn + "T00:00:00.000" << autumn + "T23:59:59.999" << 10 << monday
            << Unit::Day << autumn + "T00:00" << autumnNext + "T00:00"
            << QString::fromLatin1(z.autumnDay);
        *row("a month") << z.zone << "2011-02-01T00:00:00.000"
                        << "2011-02-28T23:59:59.999" << 100 << monday << Unit::Day
                        << "2011-02-01T00:00"
                        << "2011-03-01T00:00"
                        << "1440x28";
        *row("a month in weeks from Monday")
            << z.zone << "2011-02-01T00:00:00.000"
            << "2011-02-28T23:59:59.999" << 6 << monday << Unit::Week << "2011-01-31T00:00"
            << "2011-03-07T00:00"
            << "10080x5";
        *row("a month in weeks from Sunday")
            << z.zone << "2011-02-01T00:00:00.000"
            << "2011-02-28T23:59:59.999" << 6 << sunday << Unit::Week << "2011-01-30T00:00"
            << "2011-03-06T00:00"
            << "10080x5";
        *row("three years") << z.zone << "2009-01-01T00:00:00.000"
                            << "2011-12-31T23:59:59.999" << 100 << monday << Unit::Month
                            << "2009-01-01T00:00"
                            << "2012-01-01T00:00" << QString();
        *row("three years in years")
            << z.zone << "2009-01-01T00:00:00.000"
            << "2011-12-31T23:59:59.999" << 20 << monday << Unit::Year << "2009-01-01T00:00"
            << "2012-01-01T00:00" << QString();
        *row("one fix") << z.zone << "2011-04-19T08:30:15.250"
                        << "2011-04-19T08:30:15.250" << 100 << monday << Unit::Hour
                        << "2011-04-19T08:00"
                        << "2011-04-19T09:00"
                        << "60";
    }
}

void TestTimelineBins::spans()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(int, maxBins);
    QFETCH(int, firstDay);
    QFETCH(Unit, unit);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, lengths);

    const TimeZoneGuard guard(zone.constData());
    const TimelineBins::Bins bins
        = TimelineBins::choose(localMs(first), localMs(last), maxBins, Qt::DayOfWeek(firstDay));
    QCOMPARE(bins.unit, unit);
    QVERIFY(bins.size() >= 1 && bins.size() <= maxBins);
    QCOMPARE(localText(bins.edges.front()), from);
    QCOMPARE(localText(bins.edges.back()), to);
    if (!lengths.isEmpty())
        QCOMPARE(lengthRuns(bins), lengths);
    // Every bin is one unit of the local clock: each edge where the next unit begins, rising.
    for (qsizetype i = 0; i < bins.size(); ++i) {
        const qint64 start = bins.edges[size_t(i)];
        QVERIFY(bins.edges[size_t(i) + 1] > start);
        QCOMPARE(TimelineBins::startOf(unit, start, Qt::DayOfWeek(firstDay)), start);
        QCOMPARE(
            TimelineBins::startOf(unit, bins.edges[size_t(i) + 1] - 1, Qt::DayOfWeek(firstDay)),
            start);
    }
    // The finer unit would not have fitted.
    if (unit != Unit::Hour) {
        const auto finer = Unit(int(unit) - 1);
        QVERIFY(!TimelineBins::binsOf(
            finer, localMs(first), localMs(last), Qt::DayOfWeek(firstDay), maxBins));
    }
}

QTEST_GUILESS_MAIN(TestTimelineBins)
#include "tst_timelinebins.moc"
