/*
 * Checks greatCircleMetres against known distances and FixFilter::accepts against its time, box
 * and circle bounds. Each test is a pair of slots: the _data slot declares typed columns and fills
 * rows, and Qt Test then runs the matching slot once per row, where QFETCH reads the columns back
 * by name. A column's name and type must therefore agree in both slots. Times are passed in
 * seconds, while the filter's time bounds are held in milliseconds.
 */
#include "Timestamps.h"
#include "core/FixFilter.h"

#include <QtTest>

#include <cmath>

using fixtures::timestampAt;

Q_DECLARE_METATYPE(FixFilter)

class TestFixFilter : public QObject {
    Q_OBJECT
private slots:
    void distance_data();
    void distance();
    void accepts_data();
    void accepts();
};

void TestFixFilter::distance_data()
{
    QTest::addColumn<double>("lat1");
    QTest::addColumn<double>("lon1");
    QTest::addColumn<double>("lat2");
    QTest::addColumn<double>("lon2");
    QTest::addColumn<double>("metres");
    // Worked out with the sphere's arc-tangent formula and R = 6,371,008.8 m.
    QTest::newRow("same point") << 0.0 << 0.0 << 0.0 << 0.0 << 0.0;
    QTest::newRow("one degree of meridian") << 0.0 << 0.0 << 1.0 << 0.0 << 111195.0802335329;
    QTest::newRow("London to Paris")
        << 51.5074 << -0.1278 << 48.8566 << 2.3522 << 343556.53488088364;
    QTest::newRow("across the antimeridian") << 0.0 << 179.5 << 0.0 << -179.5 << 111195.0802335332;
    QTest::newRow("Sydney to New York")
        << -33.8688 << 151.2093 << 40.7128 << -74.006 << 15988777.591649339;
    QTest::newRow("pole to pole") << 90.0 << 0.0 << -90.0 << 0.0 << 20015114.442035925;
    QTest::newRow("a thousandth of a degree")
        << 37.331 << -122.031 << 37.332 << -122.031 << 111.19508023322979;
}

void TestFixFilter::distance()
{
    QFETCH(double, lat1);
    QFETCH(double, lon1);
    QFETCH(double, lat2);
    QFETCH(double, lon2);
    QFETCH(double, metres);
    // The tolerance is a micrometre, far below the shortest non-zero distance in the table. The
    // failure text prints nine decimals, so that a miss just past it can be seen.
    QVERIFY2(std::fabs(greatCircleMetres(lat1, lon1, lat2, lon2) - metres) < 1e-6,
        qPrintable(QString::number(greatCircleMetres(lat1, lon1, lat2, lon2), 'f', 9)));
}

void TestFixFilter::accepts_data()
{
    QTest::addColumn<FixFilter>("filter");
    QTest::addColumn<double>("timestamp");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<bool>("kept");

    const double noon = timestampAt(2011, 4, 19);
    const qint64 noonMs = qint64(noon) * 1000;
    FixFilter none;
    QTest::newRow("no bounds") << none << noon << 1.0 << 2.0 << true;

    FixFilter range;
    range.sinceMs = noonMs;
    range.untilMs = noonMs + 500;
    QTest::newRow("since, inclusive") << range << noon << 0.0 << 0.0 << true;
    QTest::newRow("until, inclusive") << range << noon + 0.5 << 0.0 << 0.0 << true;
    QTest::newRow("a millisecond early") << range << noon - 0.001 << 0.0 << 0.0 << false;
    QTest::newRow("a millisecond late") << range << noon + 0.501 << 0.0 << 0.0 << false;
    // 500.4 ms after the start rounds to 500, which equals untilMs. Compared unrounded, it would
    // be late.
    QTest::newRow("rounded to the millisecond") << range << noon + 0.5004 << 0.0 << 0.0 << true;
    QTest::newRow("time not representable") << range << qQNaN() << 0.0 << 0.0 << false;

    FixFilter box;
    // South, west, north, east. West (170) is greater than east (-170), so the box spans the 20
    // degrees through the antimeridian: 175 and -175 lie in it, 0 does not.
    box.box = FixFilter::Box {-10, 170, 10, -170};
    QTest::newRow("box across the antimeridian, east side") << box << noon << 0.0 << 175.0 << true;
    QTest::newRow("box across the antimeridian, west side") << box << noon << 0.0 << -175.0 << true;
    QTest::newRow("box across the antimeridian, outside") << box << noon << 0.0 << 0.0 << false;
    QTest::newRow("box, edge included") << box << noon << 10.0 << 170.0 << true;
    QTest::newRow("box, north of it") << box << noon << 10.5 << 175.0 << false;
    FixFilter whole;
    whole.box = FixFilter::Box {-90, -180, 90, 180};
    QTest::newRow("the whole globe") << whole << noon << -90.0 << 180.0 << true;

    // 111.195 m between the centre and 0.001 degrees north of it.
    FixFilter circle;
    circle.near = FixFilter::Circle {37.331, -122.031, 111.2};
    QTest::newRow("just inside the circle") << circle << noon << 37.332 << -122.031 << true;
    // The row above holds its own copy of the filter, so the smaller radius affects the next row
    // alone: 111.195 m now exceeds 111.19.
    circle.near->metres = 111.19;
    QTest::newRow("just outside the circle") << circle << noon << 37.332 << -122.031 << false;

    FixFilter both = box;
    both.sinceMs = noonMs;
    // The place lies inside the box and the time is one second early, so the time bound alone must
    // reject the fix.
    QTest::newRow("all bounds must hold") << both << noon - 1 << 0.0 << 175.0 << false;
}

void TestFixFilter::accepts()
{
    QFETCH(FixFilter, filter);
    QFETCH(double, timestamp);
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(bool, kept);
    QCOMPARE(filter.accepts(timestamp, lat, lon), kept);
}

QTEST_GUILESS_MAIN(TestFixFilter)
#include "tst_fixfilter.moc"
