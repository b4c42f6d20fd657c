// The map pane: projection and fitting, hit-testing, the drawn picture and its legend, the
// embedded land file, and how the pane follows the tree without ever loading a backup.

#include "GuiTestSupport.h"

#include "ConnectionBase.h"
#include "LocationSample.h"
#include "SampleInterval.h"
#include "core/DateServices.h"
#include "core/FixDetails.h"
#include "core/TextFormat.h"
#include "map/MapFixes.h"
#include "map/MapPane.h"
#include "map/MapProjection.h"
#include "map/MapRenderer.h"
#include "map/MapStyle.h"
#include "map/MapView.h"
#include "map/WorldMap.h"

#include <QAction>
#include <QMainWindow>
#include <QSettings>
#include <QSplitter>

#include <cmath>

using namespace guitest;
using MapProjection::Viewport;

namespace {

// One location to draw, in degrees, with its time as a timestamp. The order matters because the
// tests fill it by position; leaving out the accuracy, as most rows do, gives a fix of unknown
// accuracy.
struct Fix {
    double lat;
    double lon;
    double time;
    float accuracy = FixDetails::kUnknownAccuracy; // metres
};

// A day node of free-standing samples, as a loaded backup would hold it.
std::unique_ptr<SampleInterval> dayOf(const QList<Fix> &fixes)
{
    // Keeps the samples in the order of the list, whatever their times, so a test can hand them
    // over unsorted. The result owns the samples.
    auto day = std::make_unique<SampleInterval>();
    day->setName(QStringLiteral("1"));
    for (const Fix &f : fixes) {
        auto sample = std::make_unique<LocationSample>();
        sample->setLat(Number::fromReal(f.lat));
        sample->setLon(Number::fromReal(f.lon));
        sample->setTime(Number::fromReal(f.time));
        // Source and confidence are the same for every sample; only the accuracy varies, as
        // uncertaintyCircles needs.
        sample->setDetails({FixSource::Wifi, f.accuracy, FixDetails::kUnknownConfidence});
        day->addObject(std::move(sample));
    }
    return day;
}

// Takes a plain pointer and no ownership, so the tests keep the day in a variable of their own
// beside the result. The path has four levels, as a day has in the tree: backup, year, month, day.
// finish() follows the last addNode(), and the tests read the fixes only after it.
std::shared_ptr<MapFixes> fixesOf(SampleInterval *day)
{
    auto fixes = std::make_shared<MapFixes>();
    fixes->addNode(day, {0, 0, 0, 0});
    fixes->finish();
    return fixes;
}

// A world square of 1024 pixels, shown whole.
Viewport wholeWorld()
{
    // World coordinates run from 0 to 1 both ways and the scale is pixels per world unit, so here
    // a pixel is the world coordinate times 1024: latitude 0, longitude 0 is (0.5, 0.5) and lands
    // on (512, 512).
    Viewport view;
    view.center = QPointF(0.5, 0.5);
    view.scale = 1024;
    view.size = QSizeF(1024, 1024);
    return view;
}

// The fix that lands on the middle of pixel (x, y) of the view.
Fix fixAtPixel(const Viewport &view, double x, double y, double time)
{
    // A pixel covers the range from x to x + 1, hence the half added to reach its middle.
    // Fractions work too: 99.8 places the fix at 100.3.
    const QPointF world = view.toWorld(QPointF(x + 0.5, y + 0.5));
    return {MapProjection::latitudeOf(world.y()), MapProjection::longitudeOf(world.x()), time};
}

// Around Berlin, about 3 km across a 300-pixel view.
Viewport cityView()
{
    Viewport view;
    view.center = MapProjection::toWorld(52.52, 13.40);
    // 3000 m divided by the metres per world unit is the view's width in world units; 300 pixels
    // over that is the scale, 10 m a pixel. A world unit holds fewer metres away from the equator,
    // so it is measured at the view's own latitude.
    view.scale = 300.0 / (3000.0 / MapProjection::metresPerWorldUnit(view.center.y()));
    view.size = QSizeF(300, 200);
    return view;
}

// All fixes made here fall in March 2011, so the day and hour alone give their order in time.
double at(int day, int hour)
{
    return timestampAt(2011, 3, day, hour);
}

// The row serves as catalogue index and as top-level row of the tree alike; the tests load a
// backup by the one and check it by the other.
ConnectionBase *backupAt(AppDelegate &delegate, int row)
{
    return delegate.catalogue()->objectAtIndex(quint64(row));
}

} // namespace

// The tests up to worldMapFile make their own fixes, pictures or map bytes and need no main
// window. Those from followsSelectionWithoutLoading on run the whole application on a pair of
// backups and check the map against the tree.
class TestMapView : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each of its data rows.
    void init();

    void projection_data();
    void projection();
    void fit_data();
    void fit();
    void hitTesting_data();
    void hitTesting();
    void picture();
    void uncertaintyCircles_data();
    void uncertaintyCircles();
    void pictureAtPixelRatio_data();
    void pictureAtPixelRatio();
    void followsDesktopDarkness();
    void worldMapFile_data();
    void worldMapFile();

    void followsSelectionWithoutLoading_data();
    void followsSelectionWithoutLoading();
    void refreshesWhenBackupLoads();
    void sameNodesFromAnotherSourceOrAfterALoad();
    void clickingDotMakesItsRowCurrent();
    void shownStateAndSplitterAreRemembered();
};

void TestMapView::init()
{
    // The window remembers in the settings whether the map is shown and how the splitter stands. A
    // hidden map left over from another test would not follow the tree, and the fix counts would
    // be wrong.
    QSettings().clear();
}

void TestMapView::projection_data()
{
    // x is linear in longitude: Sydney is (151.2093 / 360 + 0.5) * 1024 = 942.106. y grows
    // southwards and is 0 at the Mercator limit; the poles lie at infinity in this projection, so
    // latitudes beyond the limit take its y.
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<QPointF>("pixel"); // on a world of 1024 pixels, independently computed

    QTest::newRow("null island") << 0.0 << 0.0 << QPointF(512, 512);
    QTest::newRow("antimeridian, east") << 0.0 << 180.0 << QPointF(1024, 512);
    QTest::newRow("antimeridian, west") << 0.0 << -180.0 << QPointF(0, 512);
    QTest::newRow("45 north") << 45.0 << 0.0 << QPointF(512, 368.3584378011699);
    QTest::newRow("Berlin") << 52.52 << 13.405 << QPointF(550.1297777777778, 335.8260846675106);
    QTest::newRow("Sydney") << -33.8688 << 151.2093
                            << QPointF(942.1064533333333, 614.4944654937868);
    QTest::newRow("Mercator limit") << 85.05112878 << 0.0 << QPointF(512, 0);
    QTest::newRow("north pole, clamped") << 90.0 << 0.0 << QPointF(512, 0);
    QTest::newRow("south pole, clamped") << -90.0 << 0.0 << QPointF(512, 1024);
    QTest::newRow("beyond the limit, clamped") << -89.0 << 90.0 << QPointF(768, 1024);
}

void TestMapView::projection()
{
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(QPointF, pixel);

    const Viewport view = wholeWorld();
    const QPointF got = view.toPixel(MapProjection::toWorld(lat, lon));
    QVERIFY2(std::abs(got.x() - pixel.x()) < 1e-6 && std::abs(got.y() - pixel.y()) < 1e-6,
        qPrintable(QStringLiteral("%1, %2").arg(got.x(), 0, 'f', 9).arg(got.y(), 0, 'f', 9)));
    // And back, where the square holds the latitude.
    const QPointF world = view.toWorld(got);
    // Longitude is not wrapped on the way: 180 has to come back as 180 and -180 as -180, though
    // both are the same meridian.
    QCOMPARE(MapProjection::longitudeOf(world.x()), lon);
    // A clamped latitude cannot come back as it went in: 90 returns as the limit, so the limit is
    // what the result is held against.
    const double limited
        = std::clamp(lat, -MapProjection::kMaxLatitude, MapProjection::kMaxLatitude);
    QVERIFY(std::abs(MapProjection::latitudeOf(world.y()) - limited) < 1e-9);
}

void TestMapView::fit_data()
{
    // Each row sets one of the two measures and leaves the other 0. A positive metresAcross makes
    // fit() check the size itself; otherwise it checks the upper bound and that the fixes fill the
    // room.
    QTest::addColumn<QList<QPointF>>("fixes"); // latitude, longitude
    QTest::addColumn<double>("metresAcross"); // of the inner height; 0: not checked
    QTest::addColumn<double>("mostMetresAcross"); // upper bound of the same

    QTest::newRow("one fix: about 2 km") << QList<QPointF> {{52.52, 13.40}} << 2000.0 << 0.0;
    QTest::newRow("one fix on the equator") << QList<QPointF> {{0.0, -78.5}} << 2000.0 << 0.0;
    QTest::newRow("two cities") << QList<QPointF> {{52.52, 13.40}, {48.14, 11.58}} << 0.0 << 1.0e6;
    // The short way is 0.1 degrees, about 11 km, well under the bound of 50 km. A fit the long way
    // would span 359.9 degrees and miss it by far.
    QTest::newRow("across the antimeridian, the short way")
        << QList<QPointF> {{-16.5, 179.95}, {-16.6, -179.95}, {-16.55, 179.99}} << 0.0 << 5.0e4;
    // 89.5 is clamped to about 85.05, which leaves some 1.05 degrees or 117 km between the two
    // fixes, within the bound of 200 km.
    QTest::newRow("near the pole, clamped")
        << QList<QPointF> {{84.0, 10.0}, {89.5, 10.02}} << 0.0 << 2.0e5;
}

void TestMapView::fit()
{
    QFETCH(QList<QPointF>, fixes);
    QFETCH(double, metresAcross);
    QFETCH(double, mostMetresAcross);

    QList<Fix> rows;
    // The list's size before the append serves as the hour, so times rise along the list: 0:00,
    // 1:00, 2:00.
    for (const QPointF &f : fixes)
        rows.append({f.x(), f.y(), at(5, rows.size())});
    const auto day = dayOf(rows);
    const auto shown = fixesOf(day.get());
    QCOMPARE(shown->size(), fixes.size());

    // Leaves an inner room of 360 by 240 pixels, from (20, 20) to (380, 260). The larger bottom
    // margin puts its middle 10 pixels above the middle of the view.
    const QMarginsF margins(20, 20, 20, 40);
    const QSizeF size(400, 300);
    const Viewport view = MapProjection::fit(shown->bounds(), size, margins);
    const QRectF inner = QRectF(QPointF(0, 0), size).marginsRemoved(margins);
    bool touches = false;
    for (qsizetype i = 0; i < shown->size(); ++i) {
        // Also shows that world() and bounds() agree across the antimeridian: a fix given on the
        // other side of the world from the bounds would land far outside the room.
        const QPointF p = view.toPixel(shown->world(i));
        QVERIFY2(inner.adjusted(-1e-6, -1e-6, 1e-6, 1e-6).contains(p),
            qPrintable(QStringLiteral("fix %1 at %2, %3").arg(i).arg(p.x()).arg(p.y())));
        // One fix on one edge is enough, since either the width or the height limits the scale,
        // seldom both.
        touches = touches || std::abs(p.x() - inner.left()) < 1e-6
            || std::abs(p.x() - inner.right()) < 1e-6 || std::abs(p.y() - inner.top()) < 1e-6
            || std::abs(p.y() - inner.bottom()) < 1e-6;
    }
    // Pixels over pixels per world unit gives world units, then metres. For a single fix 240
    // pixels should come to about 2000 m, or 8.3 m a pixel.
    const double across
        = inner.height() / view.scale * MapProjection::metresPerWorldUnit(view.center.y());
    if (metresAcross > 0) {
        QVERIFY2(std::abs(across - metresAcross) < metresAcross * 0.01,
            qPrintable(QString::number(across)));
    } else {
        // Not asked of a single fix, which has no extent to fill the room with.
        QVERIFY(touches); // as large as the room allows
        QVERIFY2(across < mostMetresAcross, qPrintable(QString::number(across)));
    }
}

void TestMapView::hitTesting_data()
{
    // The dots' centres are (100.5, 100.5) and (112.5, 100.5). The rows demand a hit at about 4
    // pixels and none at 7, and leave the exact reach between them open.
    QTest::addColumn<QPointF>("pointer");
    QTest::addColumn<int>("expected"); // fix index, -1 for none

    // Fixes centred on pixels (100, 100) and (112, 100).
    QTest::newRow("on the first dot") << QPointF(100.5, 100.5) << 0;
    QTest::newRow("three pixels off the first") << QPointF(103.5, 100.5) << 0;
    QTest::newRow("four below the first") << QPointF(100.5, 104.5) << 0;
    // About 8.1 pixels from the first dot and 4.1 from the second.
    QTest::newRow("nearer the second") << QPointF(108.5, 101.5) << 1;
    QTest::newRow("on the second") << QPointF(112.2, 100.9) << 1;
    QTest::newRow("seven pixels off: none") << QPointF(100.5, 107.5) << -1;
    QTest::newRow("far away: none") << QPointF(250.5, 150.5) << -1;
}

void TestMapView::hitTesting()
{
    QFETCH(QPointF, pointer);
    QFETCH(int, expected);

    const Viewport view = cityView();
    const auto day
        = dayOf({fixAtPixel(view, 100, 100, at(5, 9)), fixAtPixel(view, 112, 100, at(5, 10))});
    const auto fixes = fixesOf(day.get());
    MapRenderer renderer(WorldMap::embedded());
    QImage image;
    // fixAt() is given neither view nor fixes and answers for what was rendered last, so this call
    // has to come first even though the image is not looked at.
    renderer.render(image, view, *fixes, QString(), QFont());
    QCOMPARE(renderer.fixAt(pointer), qsizetype(expected));
}

void TestMapView::picture()
{
    const Viewport view = cityView();
    // Out of time order on purpose: the map orders by time.
    const QList<Fix> rows = {fixAtPixel(view, 60, 50, at(5, 9)),
        fixAtPixel(view, 240, 60, at(7, 21)), fixAtPixel(view, 150, 100, at(6, 15))};
    const auto day = dayOf(rows);
    const auto fixes = fixesOf(day.get());
    QCOMPARE(fixes->size(), 3);

    MapRenderer renderer(WorldMap::embedded());
    QImage image, background;
    // The same view without fixes. A pixel that differs between the two images was drawn for the
    // fixes; one that is equal was not.
    renderer.render(background, view, MapFixes(), QString(), QFont());
    renderer.render(image, view, *fixes, QString(), QFont());
    QCOMPARE(image.size(), QSize(300, 200));

    // Oldest, middle and newest along the gradient, each at its own pixel.
    QCOMPARE(QColor(image.pixel(60, 50)), QColor(MapRenderer::gradientColour(0.0)));
    // The middle fix comes 30 hours into a span of 60, halfway by time as well as by rank. Half of
    // 255 is 127.5, which rounds to step 128.
    QCOMPARE(QColor(image.pixel(150, 100)), QColor(MapRenderer::gradientColour(128 / 255.0)));
    QCOMPARE(QColor(image.pixel(240, 60)), QColor(MapRenderer::gradientColour(1.0)));
    QVERIFY(MapRenderer::gradientColour(0.0) != MapRenderer::gradientColour(1.0));
    // The track runs from the oldest to the middle fix in time, not straight to the newest.
    QVERIFY(image.pixel(105, 75) != background.pixel(105, 75));
    // The points tested are the midpoints of the lines between dots: (105, 75) from oldest to
    // middle, (195, 80) from middle to newest, and (150, 55) from oldest to newest, where nothing
    // may be drawn.
    QVERIFY(image.pixel(195, 80) != background.pixel(195, 80));
    QCOMPARE(image.pixel(150, 55), background.pixel(150, 55));
    // Land under Berlin.
    QCOMPARE(background.pixel(10, 10), background.pixel(290, 120));

    // The list has the newest fix in second place, so first and last are right only if they go by
    // time.
    const MapLegend legend = MapRenderer::legendOf(*fixes);
    const QDateTime first = DateServices::dateFromTimestamp(at(5, 9));
    const QDateTime last = DateServices::dateFromTimestamp(at(7, 21));
    QCOMPARE(legend.first,
        DateServices::shortDateText(first) + QLatin1Char(' ') + DateServices::timeOfDayText(first));
    QCOMPARE(legend.last,
        DateServices::shortDateText(last) + QLatin1Char(' ') + DateServices::timeOfDayText(last));
    QCOMPARE(legend.count, qtTrId("MapFixCount", 3));
    QVERIFY(legend.count.contains(QLatin1Char('3')));
    // qtTrId() returns the id itself when a translation is missing, and the comparison above would
    // then pass with an untranslated text.
    QVERIFY(legend.count != QLatin1String("MapFixCount"));
}

void TestMapView::uncertaintyCircles_data()
{
    QTest::addColumn<float>("accuracy"); // metres; negative: unknown
    QTest::addColumn<double>("ratio");
    // In widget units the radius is the same at each ratio: 100 m at 10 m a pixel is 10, also at
    // ratio 2. 20 m would be 2 pixels, too small to be drawn.
    QTest::addColumn<int>("radius"); // pixels in widget units; 0: no circle

    // The city view: 10 metres a pixel.
    QTest::newRow("100 m: a circle of 10 pixels") << 100.0f << 1.0 << 10;
    QTest::newRow("100 m at ratio 2") << 100.0f << 2.0 << 10;
    QTest::newRow("60 m at ratio 1.5") << 60.0f << 1.5 << 6;
    QTest::newRow("20 m: under the smallest circle drawn") << 20.0f << 1.0 << 0;
    QTest::newRow("unknown") << FixDetails::kUnknownAccuracy << 1.0 << 0;
}

void TestMapView::uncertaintyCircles()
{
    QFETCH(float, accuracy);
    QFETCH(double, ratio);
    QFETCH(int, radius);

    Viewport view = cityView();
    // Ten metres over the metres per world unit is one pixel in world units; the scale is its
    // inverse. It is set before the fix is placed, since fixAtPixel() works from the view.
    view.scale = 1.0 / (10.0 / MapProjection::metresPerWorldUnit(view.center.y()));
    // Lands on (150.3, 100.3), which is off the pixel edges at ratios 1, 1.5 and 2, so that
    // cutting to whole pixels below cannot slip to a neighbour.
    Fix fix = fixAtPixel(view, 149.8, 99.8, at(5, 9));
    fix.accuracy = accuracy;
    const auto day = dayOf({fix});
    const auto fixes = fixesOf(day.get());
    // Tells only whether an accuracy is known: the 20 m row has one although no circle is drawn
    // for it.
    QCOMPARE(fixes->hasAccuracy(), accuracy >= 0);

    MapRenderer renderer(WorldMap::embedded());
    QImage image, background;
    renderer.render(background, view, MapFixes(), QString(), QFont(), ratio);
    renderer.render(image, view, *fixes, QString(), QFont(), ratio);
    // Along a line from the middle: the dot, then the circle (if any), then the background.
    const QPointF middle = view.toPixel(fixes->world(0));
    // From here on this hides the at(day, hour) above. The offset goes down the picture in widget
    // units and the result is a device pixel: 5 at ratio 1.5 turns (150.3, 105.3) into (225, 157).
    auto at = [&](double dx) {
        const QPointF p = (middle + QPointF(0, dx)) * ratio;
        return QPoint(int(p.x()), int(p.y()));
    };
    auto same = [&](double dx) { return image.pixel(at(dx)) == background.pixel(at(dx)); };
    QVERIFY(!same(0));
    if (radius == 0) {
        // At 5 units the dot has already ended, so a change there or further out could only come
        // from a circle.
        QVERIFY(same(5));
        QVERIFY(same(8));
        return;
    }
    QVERIFY(!same(5));
    QVERIFY(!same(radius - 1));
    // The points stay 1 unit inside and 1.5 outside the radius, which leaves the look of the edge
    // itself open.
    QVERIFY(same(radius + 1.5));
    // Translucent: the land shows through, darker on a light map.
    const QColor under = background.pixel(at(5)), over = image.pixel(at(5));
    QVERIFY(over.lightness() < under.lightness());
    QVERIFY(std::abs(over.lightness() - under.lightness()) < 60);
}

void TestMapView::pictureAtPixelRatio_data()
{
    QTest::addColumn<QSizeF>("size"); // of the widget
    QTest::addColumn<double>("ratio");
    QTest::addColumn<QSize>("pixels");

    QTest::newRow("1") << QSizeF(300, 200) << 1.0 << QSize(300, 200);
    QTest::newRow("1.5") << QSizeF(300, 200) << 1.5 << QSize(450, 300);
    // 301 * 1.5 is 451.5 and 201 * 1.5 is 301.5; both go up, so that the picture covers the
    // widget's last half pixel.
    QTest::newRow("1.5, odd size: a pixel more") << QSizeF(301, 201) << 1.5 << QSize(452, 302);
    QTest::newRow("2") << QSizeF(300, 200) << 2.0 << QSize(600, 400);
}

void TestMapView::pictureAtPixelRatio()
{
    QFETCH(QSizeF, size);
    QFETCH(double, ratio);
    QFETCH(QSize, pixels);

    Viewport view = cityView();
    // Set before the fix is placed, because the view's size decides which world point lies under a
    // pixel.
    view.size = size;
    // At (100.3, 100.3), off the pixel edges at every ratio.
    const auto day = dayOf({fixAtPixel(view, 99.8, 99.8, at(5, 9))});
    const auto fixes = fixesOf(day.get());
    MapRenderer renderer(WorldMap::embedded());
    QImage image, background;
    renderer.render(background, view, MapFixes(), QString(), QFont(), ratio);
    renderer.render(image, view, *fixes, QString(), QFont(), ratio);
    QCOMPARE(image.size(), pixels);
    QCOMPARE(image.devicePixelRatio(), ratio);
    // For the odd size this is not quite the widget's size: 452 / 1.5 is 301.33, not 301.
    QCOMPARE(image.deviceIndependentSize(), QSizeF(pixels) / ratio);

    // The dot sits where the widget's point is, as wide as ever in widget units, and hit
    // testing answers in widget units.
    const QPointF device = view.toPixel(fixes->world(0)) * ratio;
    const QPoint middle(int(device.x()), int(device.y()));
    // A fix on its own counts as the newest and takes that end of the gradient.
    const QRgb colour = MapRenderer::gradientColour(1.0);
    QCOMPARE(QColor(image.pixel(middle)), QColor(colour));
    // The offsets in device pixels at ratios 1, 1.5 and 2 are 1, 2 and 3 here, still in the dot's
    // full colour; 2, 3 and 5 at the rim, which need only differ from the background; and 5, 7 and
    // 9 outside.
    QCOMPARE(QColor(image.pixel(middle + QPoint(int(1.5 * ratio), 0))), QColor(colour));
    const QPoint rim = middle + QPoint(0, int(2.6 * ratio));
    QVERIFY(image.pixel(rim) != background.pixel(rim));
    const QPoint outside = middle + QPoint(int(std::ceil(4.5 * ratio)), 0);
    QCOMPARE(image.pixel(outside), background.pixel(outside));
    // The pointer is 0.2, 4.2 and 7.2 widget units from the dot. If device pixels were meant, the
    // dot would be near 200 at ratio 2 and the first two would miss.
    QCOMPARE(renderer.fixAt(QPointF(100.5, 100.5)), 0);
    QCOMPARE(renderer.fixAt(QPointF(104.5, 100.5)), 0);
    QCOMPARE(renderer.fixAt(QPointF(107.5, 100.5)), -1);
}

void TestMapView::followsDesktopDarkness()
{
    MapView map;
    map.resize(200, 150);
    // The middle of the Atlantic: sea all over.
    Viewport view;
    view.center = MapProjection::toWorld(30.0, -40.0);
    // At 4096 pixels for 360 degrees, the widget's 200 pixels span about 17.6 degrees of
    // longitude, roughly 31 to 49 west.
    view.scale = 4096;
    map.setViewport(view);
    QCOMPARE(QColor(map.picture().pixel(20, 20)), MapStyle::light().sea);

    QPalette dark = map.palette();
    dark.setColor(QPalette::Window, QColor(0x2a, 0x2a, 0x2e));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    // The viewport is not set again, so the new palette alone has to change the next picture.
    map.setPalette(dark);
    QCOMPARE(QColor(map.picture().pixel(20, 20)), MapStyle::dark().sea);
    QVERIFY(MapStyle::dark().sea != MapStyle::light().sea);
    QVERIFY(MapStyle::dark().land.lightness() < MapStyle::light().land.lightness());

    // An empty palette gives the widget back the application's colours. Like the first check, this
    // one needs the tests to run on a light desktop.
    map.setPalette(QPalette());
    QCOMPARE(QColor(map.picture().pixel(20, 20)), MapStyle::light().sea);
}

void TestMapView::worldMapFile_data()
{
    QFile file(QStringLiteral(":/map/world.lbwm"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();

    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("loads");
    QTest::newRow("the embedded map") << bytes << true;
    QTest::newRow("cut short") << bytes.left(bytes.size() / 2) << false;
    // Replaces the first five bytes and keeps the length and all the rest, so only the start of
    // the data can give it away.
    QTest::newRow("another file") << QByteArray("LBWM\x02", 5) + bytes.mid(5) << false;
    // The beginning of the good map is kept so that loading gets as far as the count.
    QByteArray huge = bytes.left(37);
    huge += QByteArray("\xff\xff\xff\xff\x0f", 5); // more rings than bytes could hold
    QTest::newRow("a count beyond its bytes") << huge << false;
    QTest::newRow("nothing") << QByteArray() << false;
}

void TestMapView::worldMapFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, loads);

    WorldMap map;
    QCOMPARE(map.load(bytes), loads);
    // A failed load leaves the map empty, with nothing of what was read before the failure.
    QCOMPARE(map.isEmpty(), !loads);
    if (loads) {
        // Lower bounds rather than exact counts, so other map data passes as long as it is about
        // as detailed.
        QVERIFY(map.ringCount() > 1000); // the world's land, islands and all
        QVERIFY(map.borderCount() > 300);
    }
}

void TestMapView::followsSelectionWithoutLoading_data()
{
    // Both backups hold 8 fixes: 2010 (Nov: 5, 20; Dec: 10), 2011 (Jan: 15), two a day.
    QTest::addColumn<QList<int>>("loaded"); // backup rows expanded first
    // Row numbers from the top down: backup, year, month, day, sample. Thus "0.1.0.0.1" is the
    // second sample of January 15 in the first backup.
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<int>("fixes");
    QTest::addColumn<bool>("hint");

    QTest::newRow("nothing loaded, nothing selected") << QList<int>() << QStringList() << 0 << true;
    QTest::newRow("an unloaded backup selected") << QList<int>() << QStringList {"1"} << 0 << true;
    QTest::newRow("nothing selected: what is loaded")
        << QList<int> {0} << QStringList() << 8 << false;
    QTest::newRow("a loaded backup") << QList<int> {0} << QStringList {"0"} << 8 << false;
    QTest::newRow("a day") << QList<int> {0} << QStringList {"0.0.0.1"} << 2 << false;
    QTest::newRow("a sample") << QList<int> {0} << QStringList {"0.1.0.0.1"} << 1 << false;
    // The year 2010 has 6 fixes and the day is one of its own, so its 2 are not counted again: 6,
    // not 8.
    QTest::newRow("a year with one of its days")
        << QList<int> {0} << QStringList {"0.0.0.1", "0.0"} << 6 << false;
    // What is loaded is shown and the hint appears beside it; the one does not rule out the other.
    QTest::newRow("a day and an unloaded backup")
        << QList<int> {0} << QStringList {"0.0.0.1", "1"} << 2 << true;
    QTest::newRow("a day of each backup")
        << QList<int> {0, 1} << QStringList {"0.0.0.0", "1.0.1.0"} << 4 << false;
}

void TestMapView::followsSelectionWithoutLoading()
{
    QFETCH(QList<int>, loaded);
    QFETCH(QStringList, selected);
    QFETCH(int, fixes);
    QFETCH(bool, hint);

    // Declared before the delegate and so destroyed after it: the backups are there for as long as
    // the delegate uses them.
    TwinBackups backups;
    AppDelegate delegate(backups.root());
    delegate.applicationDidFinishLaunching();
    LogTreeModel *model = modelOf(delegate);
    QStringList names;
    // Read before any backup is loaded. A backup that stays unloaded has to show the same text at
    // the end.
    for (int row = 0; row < 2; ++row)
        names.append(model->data(model->index(row, 0)).toString());
    for (int row : loaded)
        model->fetchMore(model->index(row, 0));

    // Comes after the loading, since rows below a backup exist only once it has been read.
    selectPaths(delegate, selected);
    MapView *map = mapOf(delegate);
    QCOMPARE(map->fixes().size(), qsizetype(fixes));
    QCOMPARE(map->hint().isEmpty(), !hint);
    if (hint) {
        QCOMPARE(map->hint(), qtTrId("MapExpandHint"));
        QVERIFY(map->hint() != QLatin1String("MapExpandHint"));
    }
    for (int row = 0; row < 2; ++row) {
        const bool expanded = loaded.contains(row);
        QCOMPARE(backupAt(delegate, row)->isLoaded(), expanded);
        if (!expanded)
            QCOMPARE(model->data(model->index(row, 0)).toString(), names[row]);
    }
    // The picture draws without loading anything either.
    QVERIFY(!map->picture().isNull());
    // Asked again because picture() has run since the check in the loop.
    QCOMPARE(backupAt(delegate, 1)->isLoaded(), loaded.contains(1));
}

void TestMapView::refreshesWhenBackupLoads()
{
    TwinBackups backups;
    AppDelegate delegate(backups.root());
    delegate.applicationDidFinishLaunching();
    selectPaths(delegate, {"1"});
    MapView *map = mapOf(delegate);
    QVERIFY(!map->hint().isEmpty());

    // The selection stays as it is, so the load alone has to bring the map up to date.
    modelOf(delegate)->fetchMore(modelOf(delegate)->index(1, 0)); // as expanding does
    settle();
    QVERIFY(backupAt(delegate, 1)->isLoaded());
    QCOMPARE(map->fixes().size(), 8);
    QVERIFY(map->hint().isEmpty());
    QVERIFY(!backupAt(delegate, 0)->isLoaded());
}

// Nothing selected shows every backup, as selecting them all does, but only the selection
// hints at one that is not loaded; a load changes what the same nodes show.
void TestMapView::sameNodesFromAnotherSourceOrAfterALoad()
{
    TwinBackups backups;
    AppDelegate delegate(backups.root());
    delegate.applicationDidFinishLaunching();
    modelOf(delegate)->fetchMore(modelOf(delegate)->index(0, 0));
    settle();
    MapView *map = mapOf(delegate);
    QCOMPARE(map->fixes().size(), 8);
    QVERIFY(map->hint().isEmpty());

    // The same two backups as with nothing selected, and the same 8 fixes, but now the hint is
    // due. A map that skipped its update because the nodes are equal would fail here.
    selectPaths(delegate, {"0", "1"});
    QCOMPARE(map->fixes().size(), 8);
    QVERIFY(!map->hint().isEmpty());

    modelOf(delegate)->fetchMore(modelOf(delegate)->index(1, 0));
    settle();
    // 8 from each backup, again without a change of selection.
    QCOMPARE(map->fixes().size(), 16);
    QVERIFY(map->hint().isEmpty());
}

void TestMapView::clickingDotMakesItsRowCurrent()
{
    TwinBackups backups;
    AppDelegate delegate(backups.root());
    delegate.applicationDidFinishLaunching();
    delegate.window()->resize(900, 500);
    delegate.window()->show();
    // The click below needs a window that is laid out, as the dot's position depends on the map's
    // real size.
    QVERIFY(QTest::qWaitForWindowExposed(delegate.window()));
    QTreeView *view = delegate.logView();
    const QModelIndex day = indexAt(modelOf(delegate), QStringLiteral("1.0.1.0"));
    // select() changes the selection but not the current row, so the current row checked at the
    // end can only come from the click.
    view->selectionModel()->select(day, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Closed so that the click has something to open; without this the isExpanded() check could
    // pass by itself.
    view->collapse(day);
    settle();

    MapView *map = mapOf(delegate);
    QCOMPARE(map->fixes().size(), 2);
    // The newer of the day's two fixes.
    const QPoint dot = map->viewport().toPixel(map->fixes().world(1)).toPoint();
    // Makes sure the point hits the dot first, so that a failure further down is about the click
    // and not the aim.
    QCOMPARE(map->fixAt(dot), 1);
    QTest::mouseClick(map, Qt::LeftButton, Qt::NoModifier, dot);

    const QModelIndex sample = indexAt(modelOf(delegate), QStringLiteral("1.0.1.0.1"));
    QCOMPARE(view->currentIndex(), sample);
    QVERIFY(view->isExpanded(day));
    // Current, not selected: the map still shows the day.
    QCOMPARE(
        delegate.selectedObjects(), std::optional<NodeList>(NodeList {LogTreeModel::itemOf(day)}));
    QCOMPARE(map->fixes().size(), 2);
    QVERIFY(!backupAt(delegate, 0)->isLoaded());

    const auto *fix = LogTreeModel::itemOf(sample)->asLocationSample();
    QVERIFY(fix);
    const QString tip = map->fixDescription(1);
    QVERIFY(tip.contains(fix->timeAsString()));
    QVERIFY(tip.contains(TextFormat::fixed6(fix->lat().toDouble()) + QStringLiteral(", ")
        + TextFormat::fixed6(fix->lon().toDouble())));
}

void TestMapView::shownStateAndSplitterAreRemembered()
{
    TwinBackups backups;
    {
        // The inner block ends the first run: its delegate is gone before the second one starts,
        // and only the settings carry over.
        AppDelegate delegate(backups.root());
        delegate.applicationDidFinishLaunching();
        delegate.window()->resize(1000, 600);
        delegate.window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(delegate.window()));
        QAction *toggle = action(delegate, "toggleMap");
        QCOMPARE(toggle->shortcut(), QKeySequence(QStringLiteral("Ctrl+M")));
        QVERIFY(toggle->isChecked());
        QVERIFY(mapOf(delegate)->isVisibleTo(delegate.window()));

        auto *splitter = delegate.window()->findChild<QSplitter *>(QStringLiteral("mapSplitter"));
        QVERIFY(splitter);
        splitter->setSizes({210, 590});
        // QSplitter emits this when its handle is moved, not from setSizes(), so the test emits it
        // itself to have the new position saved.
        emit splitter->splitterMoved(210, 1);
        toggle->trigger();
        QVERIFY(!mapOf(delegate)->isVisibleTo(delegate.window()));
        QCOMPARE(QSettings().value(QStringLiteral("mapVisible")).toBool(), false);
        QCOMPARE(
            QSettings().value(QStringLiteral("mapSplitter")).toByteArray(), splitter->saveState());
        // Hidden, it does not follow the tree; shown again, it catches up.
        modelOf(delegate)->fetchMore(modelOf(delegate)->index(0, 0));
        selectPaths(delegate, {"0"});
        // Zero although a loaded backup with 8 fixes is selected; showing the map again fetches
        // them with no new selection.
        QCOMPARE(mapOf(delegate)->fixes().size(), 0);
        toggle->trigger();
        QCOMPARE(mapOf(delegate)->fixes().size(), 8);
        // Hides the map once more, as the next run has to start with it hidden.
        toggle->trigger();
    }
    // Storing the map's state must not write the export's settings along with it.
    QVERIFY(!QSettings().contains(QStringLiteral("exportDir")));
    QVERIFY(!QSettings().contains(QStringLiteral("exportName")));

    AppDelegate again(backups.root());
    again.applicationDidFinishLaunching();
    again.window()->resize(1000, 600);
    again.window()->show();
    QVERIFY(QTest::qWaitForWindowExposed(again.window()));
    QVERIFY(!action(again, "toggleMap")->isChecked());
    QVERIFY(!mapOf(again)->isVisibleTo(again.window()));
    action(again, "toggleMap")->trigger();
    auto *splitter = again.window()->findChild<QSplitter *>(QStringLiteral("mapSplitter"));
    // The width from the first run survives even though this window started with the map hidden.
    QCOMPARE(splitter->sizes().first(), 210);
    QVERIFY(mapOf(again)->isVisibleTo(again.window()));
    QCOMPARE(QSettings().value(QStringLiteral("mapVisible")).toBool(), true);
    // The new run has not loaded a backup: what was loaded earlier is not remembered, only the
    // layout.
    QVERIFY(!mapOf(again)->hint().isEmpty());
}

// The class is declared in a source file, not a header, so its moc output has to be included after
// it for the Q_OBJECT parts to be defined.
LB_GUI_TEST_MAIN(TestMapView)
#include "tst_mapview.moc"
