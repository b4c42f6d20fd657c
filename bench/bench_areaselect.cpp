// How long a rectangle drawn on the map takes to select the rows of the fixes inside it, from
// the release of the mouse until the window has painted: the rows found, their groups
// expanded, the selection made, and the map redrawn for it.
//   bench_areaselect [--fixes N] [--runs N]
// N fixes (default 200,000) over 100 days, half of them in the rectangle: either whole days
// (the rows of a day form one range) or every other fix of every day (one range per row); the
// tree either collapsed or open down to the months. Prints each case's median in
// milliseconds and exits 1 when a case takes longer than 300 ms. Every other fix is the worst
// case: 50,000 ranges, each a row of its own; there the collapse of the backup afterwards
// (which drops the hidden rows from the selection) is timed too. Then a drag across the
// timeline over the first half of the days, the tree closed: 100,000 fixes in whole days.

#include "AppDelegate.h"
#include "BackupBuilder.h"
#include "WindowParts.h"
#include "map/MapFixes.h"
#include "map/MapPane.h"
#include "map/MapProjection.h"
#include "map/MapView.h"
#include "map/TimelineView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTest>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr double kLimitMs = 300.0;
constexpr int kDays = 100;

// Two places far apart; the rectangle is drawn around the first.
constexpr double kInLat = 52.52, kInLon = 13.40;
constexpr double kOutLat = 48.14, kOutLon = 11.58;
constexpr double kSpread = 0.004;

QList<fixtures::LocationRow> rowsOf(int fixes, bool wholeDays)
{
    std::mt19937_64 rng(20110420);
    std::uniform_real_distribution<double> jitter(-kSpread, kSpread);
    QList<fixtures::LocationRow> rows;
    rows.reserve(fixes);
    const int perDay = fixes / kDays;
    // 2011-01-01 06:00 UTC, in seconds since 2001.
    const double start = 315554400.0 + 6 * 3600.0;
    for (int i = 0; i < fixes; ++i) {
        const int day = i / perDay, n = i % perDay;
        const bool in = wholeDays ? day % 2 == 0 : n % 2 == 0;
        const double lat = (in ? kInLat : kOutLat) + jitter(rng);
        const double lon = (in ? kInLon : kOutLon) + jitter(rng);
        rows.append({lat, lon, start + day * 86400.0 + n * (40000.0 / perDay)});
    }
    return rows;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    AppDelegate::configureApplication();
    int fixes = 200000;
    int runs = 9;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--fixes"))
            fixes = std::max(kDays * 2, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--runs"))
            runs = std::max(1, std::atoi(argv[i + 1]));
    }
    std::printf("area selection, %d fixes over %d days, half inside, median of %d runs\n", fixes,
        kDays, runs);

    bool missed = false;
    for (const bool wholeDays : {true, false}) {
        fixtures::BackupRootBuilder root;
        fixtures::BackupSpec spec;
        spec.wifiRows = rowsOf(fixes, wholeDays);
        root.addBackup(QStringLiteral("bench"), spec);

        AppDelegate delegate(root.root());
        delegate.applicationDidFinishLaunching();
        delegate.window()->resize(1280, 800);
        delegate.window()->show();
        QTreeView *tree = delegate.logView();
        LogTreeModel *model = modelOf(delegate);
        const QModelIndex backup = model->index(0, 0);
        tree->expand(backup); // loads it
        QCoreApplication::processEvents();
        MapView *map = mapOf(delegate);

        for (const bool monthsOpen : {false, true}) {
            std::vector<double> ms, collapse;
            qsizetype selected = 0;
            for (int run = 0; run < runs; ++run) {
                tree->selectionModel()->clearSelection();
                tree->collapseAll();
                if (monthsOpen) {
                    tree->expand(backup);
                    for (int y = 0; y < model->rowCount(backup); ++y) {
                        const QModelIndex year = model->index(y, 0, backup);
                        tree->expand(year);
                        for (int m = 0; m < model->rowCount(year); ++m)
                            tree->expand(model->index(m, 0, year));
                    }
                }
                QCoreApplication::processEvents();
                if (map->fixes().size() != fixes) {
                    std::fprintf(stderr, "bench_areaselect: the map shows %lld fixes\n",
                        qlonglong(map->fixes().size()));
                    return 1;
                }
                const MapProjection::Viewport &view = map->viewport();
                const QPoint a = view.toPixel(MapProjection::toWorld(
                                                  kInLat + 2 * kSpread, kInLon - 2 * kSpread))
                                     .toPoint();
                const QPoint b = view.toPixel(MapProjection::toWorld(
                                                  kInLat - 2 * kSpread, kInLon + 2 * kSpread))
                                     .toPoint()
                    + QPoint(4, 4);
                QTest::mousePress(map, Qt::LeftButton, Qt::ShiftModifier, a - QPoint(4, 4));
                QTest::mouseMove(map, b);
                QElapsedTimer clock;
                clock.start();
                QTest::mouseRelease(map, Qt::LeftButton, Qt::ShiftModifier, b);
                QCoreApplication::processEvents();
                delegate.window()->repaint();
                ms.push_back(double(clock.nsecsElapsed()) / 1e6);
                selected = 0;
                for (const QItemSelectionRange &range : tree->selectionModel()->selection())
                    selected += range.height();
                if (!wholeDays) {
                    clock.restart();
                    tree->collapse(backup);
                    QCoreApplication::processEvents();
                    delegate.window()->repaint();
                    collapse.push_back(double(clock.nsecsElapsed()) / 1e6);
                    if (tree->selectionModel()->hasSelection()) {
                        std::fprintf(stderr, "bench_areaselect: rows stay selected\n");
                        return 1;
                    }
                }
            }
            const double m = median(ms);
            missed = missed || m > kLimitMs || selected != fixes / 2;
            std::printf("  %-16s %-13s %8lld rows selected %8.1f ms\n",
                wholeDays ? "whole days," : "every other fix,",
                monthsOpen ? "months open" : "tree closed", qlonglong(selected), m);
            if (!collapse.empty())
                std::printf("    then collapsing the backup %19.1f ms\n", median(collapse));
        }
        if (!wholeDays)
            continue;
        TimelineView *timeline = part<TimelineView>(delegate, "timelineView");
        std::vector<double> ms;
        qsizetype selected = 0;
        for (int run = 0; run < runs; ++run) {
            tree->selectionModel()->clearSelection();
            tree->collapseAll();
            QCoreApplication::processEvents();
            const auto &edges = timeline->bins().edges;
            // The first fix's bin to the bin of the last fix of the first half.
            const auto binOf = [&edges](qint64 t) {
                return int(std::upper_bound(edges.begin(), edges.end(), t) - edges.begin()) - 1;
            };
            const auto &times = timeline->timeFixes();
            const int last = binOf(times.time(fixes / 2 - 1));
            const int y = timeline->height() / 2;
            const QPoint a(int(timeline->xOf(edges.front())) + 1, y);
            const QPoint b(int(timeline->xOf(edges[size_t(last) + 1])) - 1, y);
            QTest::mousePress(timeline, Qt::LeftButton, Qt::NoModifier, a);
            QTest::mouseMove(timeline, b);
            QElapsedTimer clock;
            clock.start();
            QTest::mouseRelease(timeline, Qt::LeftButton, Qt::NoModifier, b);
            QCoreApplication::processEvents();
            delegate.window()->repaint();
            ms.push_back(double(clock.nsecsElapsed()) / 1e6);
            selected = 0;
            for (const QItemSelectionRange &range : tree->selectionModel()->selection())
                selected += range.height();
        }
        const double m = median(ms);
        missed = missed || m > kLimitMs || selected != fixes / 2;
        std::printf("  %-30s %8lld rows selected %8.1f ms\n", "timeline drag, tree closed",
            qlonglong(selected), m);
    }
    std::printf("target: at most %.0f ms each: %s\n", kLimitMs, missed ? "MISSED" : "met");
    return missed ? 1 : 0;
}
