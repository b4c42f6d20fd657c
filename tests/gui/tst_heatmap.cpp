// The heat map: where the time went, on known clusters, at both pixel ratios and panned; its
// menu command, remembered, and its hover text.

#include "GuiTestSupport.h"

#include "LocationSample.h"
#include "SampleInterval.h"
#include "map/HeatMap.h"
#include "map/MapFixes.h"
#include "map/MapPane.h"
#include "map/MapProjection.h"
#include "map/MapRenderer.h"
#include "map/MapView.h"
#include "map/WorldMap.h"

#include <QAction>
#include <QMainWindow>
#include <QSettings>

#include <cmath>

using namespace guitest;
using MapProjection::Viewport;

namespace {

// Around Berlin, about 3 km across a 300-pixel view.
Viewport cityView()
{
    Viewport view;
    view.center = MapProjection::toWorld(52.52, 13.40);
    view.scale = 300.0 / (3000.0 / MapProjection::metresPerWorldUnit(view.center.y()));
    view.size = QSizeF(300, 200);
    return view;
}

// A fix inside pixel (x, y) of the view, in widget units, off its edges at every pixel ratio
// up to 2.
std::unique_ptr<LocationSample> fixAt(const Viewport &view, double x, double y, double time)
{
    const QPointF world = view.toWorld(QPointF(x + 0.25, y + 0.25));
    auto sample = std::make_unique<LocationSample>();
    sample->setLat(Number::fromReal(MapProjection::latitudeOf(world.y())));
    sample->setLon(Number::fromReal(MapProjection::longitudeOf(world.x())));
    sample->setTime(Number::fromReal(time));
    return sample;
}

constexpr double kStayX = 80, kStayY = 70, kPassX = 220, kPassY = 130;
// Sixty fixes ten minutes apart at one place, then an hour's gap (which counts as an hour),
// then twenty fixes fifteen seconds apart at another, the last of which stands for nothing.
constexpr double kStayHours = (59 * 600 + 3600) / 3600.0;
constexpr double kPassHours = 19 * 15 / 3600.0;

std::unique_ptr<SampleInterval> stayAndPass(const Viewport &view)
{
    auto day = std::make_unique<SampleInterval>();
    day->setName(QStringLiteral("1"));
    double time = timestampAt(2011, 3, 5, 8);
    for (int i = 0; i < 60; ++i, time += 600)
        day->addObject(fixAt(view, kStayX, kStayY, time));
    time += 7200 - 600;
    for (int i = 0; i < 20; ++i, time += 15)
        day->addObject(fixAt(view, kPassX, kPassY, time));
    return day;
}

} // namespace

class TestHeatMap : public QObject {
    Q_OBJECT

private slots:
    void init();
    void stayTopsTheScale_data();
    void stayTopsTheScale();
    void menuCommandIsRemembered();
};

void TestHeatMap::init()
{
    QSettings().clear();
}

void TestHeatMap::stayTopsTheScale_data()
{
    QTest::addColumn<double>("ratio");
    QTest::addColumn<QPointF>("pan"); // widget units the view moves east and south
    QTest::newRow("as fixed") << 1.0 << QPointF();
    QTest::newRow("a dense screen") << 2.0 << QPointF();
    QTest::newRow("panned") << 1.0 << QPointF(-30, 20);
}

void TestHeatMap::stayTopsTheScale()
{
    QFETCH(double, ratio);
    QFETCH(QPointF, pan);
    const Viewport fixed = cityView();
    const auto day = stayAndPass(fixed);
    MapFixes fixes;
    fixes.addNode(day.get(), {0, 0, 0, 0});
    fixes.finish();
    QCOMPARE(fixes.size(), 80);
    Viewport view = fixed;
    view.center += pan / view.scale;

    MapRenderer renderer(WorldMap::embedded());
    renderer.setHeatMap(true);
    QImage image, background;
    renderer.render(background, view, MapFixes(), QString(), QFont(), ratio);
    renderer.render(image, view, fixes, QString(), QFont(), ratio);
    const QPointF stay = QPointF(kStayX + 0.25, kStayY + 0.25) - pan;
    const QPointF pass = QPointF(kPassX + 0.25, kPassY + 0.25) - pan;
    const auto pixel = [&](const QPointF &at) {
        return QColor(image.pixel(int(at.x() * ratio), int(at.y() * ratio)));
    };

    // The stay is the peak: its own hours, in the scale's top colour; the pass shows its
    // minutes in a colour well below it; far from both the land shows as it is.
    QCOMPARE(QColor(pixel(stay)), QColor(HeatMap::viridis(1.0)));
    QVERIFY(std::abs(renderer.hoursAt(stay) - kStayHours) < 1e-4);
    QVERIFY(std::abs(renderer.heatMap().peakHours() - kStayHours) < 1e-4);
    QVERIFY(std::abs(renderer.hoursAt(pass) - kPassHours) < 1e-5);
    const QColor passed = pixel(pass);
    QVERIFY(passed != QColor(HeatMap::viridis(1.0)));
    QVERIFY(passed != QColor(background.pixel(int(pass.x() * ratio), int(pass.y() * ratio))));
    // Less time, nearer the bottom (viridis climbs in green from purple to yellow).
    QVERIFY(passed.green() < pixel(stay).green());
    // Round: as much ten pixels to the side as ten pixels away on the slant of (6, 8).
    const double across = renderer.hoursAt(stay + QPointF(10, 0) / ratio);
    const double aslant = renderer.hoursAt(stay + QPointF(6, 8) / ratio);
    QVERIFY(across > 0);
    QVERIFY2(std::abs(across - aslant) < 0.01 * across,
        qPrintable(QStringLiteral("%1 %2").arg(across).arg(aslant)));
    const QPoint far(int(150 * ratio), int(20 * ratio));
    QCOMPARE(image.pixel(far), background.pixel(far));
    QCOMPARE(renderer.hoursAt(QPointF(150, 20)), 0.0);
    // No dots: the pixel of a fix is the heat's, not the time gradient's.
    QVERIFY(pixel(pass) != QColor(MapRenderer::gradientColour(1.0)));
}

void TestHeatMap::menuCommandIsRemembered()
{
    TwinBackups backups;
    {
        AppDelegate delegate(backups.root());
        delegate.applicationDidFinishLaunching();
        delegate.window()->resize(1000, 600);
        delegate.window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(delegate.window()));
        auto *toggle = delegate.window()->findChild<QAction *>(QStringLiteral("toggleHeatMap"));
        QVERIFY(toggle);
        QCOMPARE(toggle->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+M")));
        QVERIFY(toggle->isCheckable());
        QVERIFY(!toggle->isChecked());
        MapView *map = mapOf(delegate);
        QVERIFY(!map->heatMap());
        toggle->trigger();
        QVERIFY(map->heatMap());
        QCOMPARE(QSettings().value(QStringLiteral("mapHeat")).toBool(), true);

        // Hovering a spot says the hours spent there; empty where no time was spent.
        modelOf(delegate)->fetchMore(modelOf(delegate)->index(0, 0));
        selectPaths(delegate, {"0"});
        QCOMPARE(map->fixes().size(), 8);
        map->picture();
        const QPointF spot = map->viewport().toPixel(map->fixes().world(0));
        const QString text
            = map->heatDescription(QPoint(int(std::floor(spot.x())), int(std::floor(spot.y()))));
        QVERIFY(!text.isEmpty());
        QVERIFY(text != QLatin1String("HeatMapHover"));
        QVERIFY(text.contains(HeatMap::hoursText(0.5)));
        QCOMPARE(map->heatDescription(QPoint(2, 2)), QString());
    }
    AppDelegate again(backups.root());
    again.applicationDidFinishLaunching();
    auto *toggle = again.window()->findChild<QAction *>(QStringLiteral("toggleHeatMap"));
    QVERIFY(toggle->isChecked());
    QVERIFY(mapOf(again)->heatMap());
}

LB_GUI_TEST_MAIN(TestHeatMap)
#include "tst_heatmap.moc"
