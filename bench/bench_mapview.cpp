// How long the map takes for a million fixes: gathering them from the tree once per selection,
// and redrawing the whole picture (land, accuracy circles, tracks, dots, legend, scale bar) for
// a new view, also over street tiles already at hand, and as the heat map while panning; and
// the timeline under it: rebuilt for new fixes (their time order, bins and picture), and
// redrawn for a new span.
//   bench_mapview [--fixes N] [--runs N] [--size WxH] [--ratio R] [--save FILE.png]
// The size is in widget units; the picture has R times as many pixels each way.
// Prints the median of the runs in milliseconds.

#include "AppDelegate.h"
#include "LocationSample.h"
#include "SampleInterval.h"
#include "map/MapFixes.h"
#include "map/MapProjection.h"
#include "map/MapRenderer.h"
#include "map/TimelineView.h"
#include "map/WorldMap.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace {

// A year of one device: days of wandering around a city, a fix every few dozen seconds,
// steps of a few metres to a few hundred, now and then a trip out of town; each fix with an
// accuracy of a few dozen metres (Wi-Fi) to a few kilometres (cell).
std::unique_ptr<SampleInterval> cityYear(qint64 fixes, std::mt19937_64 &rng)
{
    auto year = std::make_unique<SampleInterval>();
    year->setName(QStringLiteral("2011"));
    std::normal_distribution<double> step(0.0, 0.0006);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> away(0.0, 0.25);
    std::lognormal_distribution<double> accuracy(std::log(60.0), 1.0);
    const double homeLat = 52.52, homeLon = 13.40;
    const qint64 perDay = 2800;
    double time = 3.2e8;
    for (qint64 done = 0; done < fixes;) {
        auto day = std::make_unique<SampleInterval>();
        day->setName(QString::number(done / perDay + 1));
        double lat = homeLat, lon = homeLon;
        // Most days stay in town; some go out to a place a few dozen kilometres away.
        const bool trip = unit(rng) < 0.1;
        const double goalLat = homeLat + (trip ? away(rng) : 0.0);
        const double goalLon = homeLon + (trip ? away(rng) * 1.6 : 0.0);
        for (qint64 i = 0; i < perDay && done < fixes; ++i, ++done) {
            const bool out = i < perDay * 2 / 3;
            lat += step(rng) + ((out ? goalLat : homeLat) - lat) * 0.004;
            lon += step(rng) + ((out ? goalLon : homeLon) - lon) * 0.004;
            time += 10.0 + unit(rng) * 40.0;
            auto sample = std::make_unique<LocationSample>();
            sample->setLat(Number::fromReal(lat));
            sample->setLon(Number::fromReal(lon));
            sample->setTime(Number::fromReal(time));
            sample->setDetails({FixSource::Wifi, float(std::min(5000.0, accuracy(rng))),
                FixDetails::kUnknownConfidence});
            day->addObject(std::move(sample));
        }
        time += 86400.0 - perDay * 30.0;
        year->addObject(std::move(day));
    }
    return year;
}

// Fixes anywhere on the globe in random order: the worst case for tracks and dots; cell fixes
// of a kilometre or two.
std::unique_ptr<SampleInterval> scattered(qint64 fixes, std::mt19937_64 &rng)
{
    auto day = std::make_unique<SampleInterval>();
    day->setName(QStringLiteral("1"));
    std::uniform_real_distribution<double> lat(-60.0, 75.0), lon(-180.0, 180.0);
    for (qint64 i = 0; i < fixes; ++i) {
        auto sample = std::make_unique<LocationSample>();
        sample->setLat(Number::fromReal(lat(rng)));
        sample->setLon(Number::fromReal(lon(rng)));
        sample->setTime(Number::fromReal(3.2e8 + double(i)));
        sample->setDetails(
            {FixSource::Cell, float(1000 + i % 1000), FixDetails::kUnknownConfidence});
        day->addObject(std::move(sample));
    }
    return day;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double timed(int runs, const std::function<void()> &work)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        work();
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    return median(ms);
}

} // namespace

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // progress shows as it comes
    AppDelegate::configureApplication(); // the legend's texts
    qint64 count = 1000000;
    int runs = 15;
    QSize size(1280, 800);
    QString save;
    double ratio = 1.0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--fixes"))
            count = std::atoll(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--runs"))
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--size"))
            std::sscanf(argv[i + 1], "%dx%d", &size.rwidth(), &size.rheight());
        else if (!std::strcmp(argv[i], "--ratio"))
            ratio = std::max(0.5, std::atof(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--save"))
            save = QString::fromLocal8Bit(argv[i + 1]);
    }

    std::mt19937_64 rng(20110420);
    const WorldMap &world = WorldMap::embedded();
    if (world.isEmpty()) {
        std::fprintf(stderr, "bench_mapview: the embedded world map is missing\n");
        return 1;
    }
    std::printf("map redraw, %lld fixes, %dx%d at ratio %g, median of %d runs\n", qlonglong(count),
        size.width(), size.height(), ratio, runs);

    struct Case {
        const char *name;
        std::unique_ptr<SampleInterval> node;
    };
    Case cases[] = {{"a year around a city", cityYear(count, rng)},
        {"scattered over the globe", scattered(count, rng)}};
    for (Case &c : cases) {
        MapFixes fixes;
        const double gather = timed(std::max(1, runs / 5), [&] {
            fixes = MapFixes();
            fixes.addNode(c.node.get(), {0, 0});
            fixes.finish();
        });
        std::printf("%s: %lld fixes shown\n", c.name, qlonglong(fixes.size()));
        std::printf("  gather (once per selection)   %8.1f ms\n", gather);

        const MapProjection::Viewport fitted
            = MapProjection::fit(fixes.bounds(), QSizeF(size), QMarginsF(28, 28, 28, 72));
        MapProjection::Viewport closer = fitted;
        closer.zoomAround(QPointF(size.width() / 2.0, size.height() / 2.0), 8.0);
        MapProjection::Viewport wide = fitted;
        wide.scale = size.width() / 1.2;
        wide.center = QPointF(0.5, 0.5);
        MapRenderer renderer(world);
        QImage image;
        const QFont font;
        const struct {
            const char *name;
            MapProjection::Viewport view;
        } views[] = {{"fitted", fitted}, {"zoomed in 8x", closer}, {"whole world", wide}};
        const double land
            = timed(runs, [&] { renderer.render(image, wide, MapFixes(), {}, font, ratio); });
        std::printf("  (the whole world, no fixes   %8.1f ms)\n", land);
        for (const auto &v : views) {
            // Each run a slightly different view, as while dragging.
            int run = 0;
            const double ms = timed(runs, [&] {
                MapProjection::Viewport view = v.view;
                view.center += QPointF(double(run++ % 7) / view.scale, 0);
                renderer.render(image, view, fixes, QString(), font, ratio);
            });
            std::printf("  redraw, %-22s %8.1f ms\n", v.name, ms);
        }
        {
            // Street tiles at hand for the whole view, as once they have all arrived.
            QImage tile(
                MapTiles::kTileSize, MapTiles::kTileSize, QImage::Format_ARGB32_Premultiplied);
            tile.fill(qRgb(0xe8, 0xe4, 0xd8));
            const MapTileLayer layer {
                [&tile](const MapTiles::Key &) { return tile; }, QStringLiteral("tiles")};
            int run = 0;
            const double ms = timed(runs, [&] {
                MapProjection::Viewport view = closer;
                view.center += QPointF(double(run++ % 7) / view.scale, 0);
                renderer.render(image, view, fixes, QString(), font, ratio, &layer);
            });
            std::printf("  redraw, %-22s %8.1f ms\n", "zoomed in 8x, tiles", ms);
        }
        {
            renderer.setHeatMap(true);
            int run = 0;
            const double ms = timed(runs, [&] {
                MapProjection::Viewport view = fitted;
                view.center += QPointF(double(run++ % 7) / view.scale, 0);
                renderer.render(image, view, fixes, QString(), font, ratio);
            });
            renderer.setHeatMap(false);
            std::printf("  heat map, fitted, panned      %8.1f ms\n", ms);
        }
        {
            TimelineView timeline;
            timeline.resize(size.width(), timeline.sizeHint().height());
            const auto shared = std::make_shared<const MapFixes>(fixes);
            const double rebuilt = timed(runs, [&] {
                timeline.setFixes(shared);
                timeline.picture();
            });
            int run = 0;
            const double redrawn = timed(runs, [&] {
                const auto [start, end] = timeline.span();
                const qint64 shift = (run++ % 2 ? 1 : -1) * (end - start) / 100;
                timeline.setSpan(start + shift, end + shift);
                timeline.picture();
            });
            std::printf("  timeline, new fixes            %8.1f ms\n", rebuilt);
            std::printf("  timeline, redraw               %8.1f ms\n", redrawn);
        }
        if (!save.isEmpty() && &c == &cases[0]) {
            renderer.render(image, fitted, fixes, QString(), font, ratio);
            image.save(save);
        }
    }
    return 0;
}
