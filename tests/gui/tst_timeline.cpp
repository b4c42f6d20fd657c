// The timeline under the map: a time range chosen on it (by a drag, Ctrl adding, or by the
// keyboard cursor) selects exactly the rows that --since/--until keep for that range; it keeps
// its span while its own selection shows; Ctrl+T shows and hides it; playback walks the
// fixes in time order.

#include "GuiTestSupport.h"

#include "LocationSample.h"
#include "core/FixFilter.h"
#include "map/MapFixes.h"
#include "map/MapPlayback.h"
#include "map/MapView.h"
#include "map/TimelineView.h"

#include <QAction>
#include <QMainWindow>
#include <QSettings>
#include <QStatusBar>

#include <algorithm>
#include <cmath>

using namespace guitest;

namespace {

// Seconds since the reference date of a local midnight (never one the clocks skip here).
double localMidnight(const QDate &date)
{
    return double(QDateTime(date, QTime(0, 0)).toSecsSinceEpoch()) - 978307200.0;
}

// Three days of a fix every half hour, and around each midnight from Nov 6 to Nov 9 fixes a
// millisecond before, and a fraction of one before and after, that the filters count at the
// midnight itself.
QList<fixtures::LocationRow> edgeRows()
{
    QList<fixtures::LocationRow> rows;
    const double start = localMidnight(QDate(2010, 11, 5)) + 900;
    for (int i = 0; i < 3 * 48; ++i)
        rows.append({52.5 + i * 0.0001, 13.4, start + i * 1800.0});
    for (int d = 6; d <= 9; ++d) {
        const double m = localMidnight(QDate(2010, 11, d));
        for (double offset : {-0.001, -0.0004, 0.0, 0.0004})
            rows.append({52.6, 13.5 + d * 0.001, m + offset});
    }
    std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) {
        return a.timestamp.toDouble() < b.timestamp.toDouble();
    });
    return rows;
}

struct Window {
    fixtures::BackupRootBuilder builder;
    std::unique_ptr<AppDelegate> delegate;
    TimelineView *timeline = nullptr;
    Window()
    {
        QSettings().clear();
        fixtures::BackupSpec spec;
        spec.wifiRows = edgeRows();
        builder.addBackup(QStringLiteral("edges"), spec);
        delegate = std::make_unique<AppDelegate>(builder.root());
        delegate->applicationDidFinishLaunching();
        delegate->window()->resize(1000, 640);
        delegate->window()->show();
        timeline = part<TimelineView>(*delegate, "timelineView");
        indexAt(modelOf(*delegate), QStringLiteral("0.0")); // loads the backup
        settle();
    }
    // The times (ms, as the filters round them) of the selected fixes, sorted.
    std::vector<qint64> selectedTimes() const
    {
        std::vector<qint64> times;
        const std::optional<NodeList> nodes = delegate->selectedObjects();
        for (LogTreeItem *node : nodes.value_or(NodeList())) {
            const LocationSample *sample = node->asLocationSample();
            if (sample)
                times.push_back(std::llround(sample->time().toDouble() * 1000.0));
        }
        std::sort(times.begin(), times.end());
        return times;
    }
    // What --since START --until END-1ms keeps of the backup's fixes.
    static std::vector<qint64> keptBy(qint64 start, qint64 end)
    {
        FixFilter filter;
        filter.sinceMs = start;
        filter.untilMs = end - 1;
        std::vector<qint64> times;
        for (const fixtures::LocationRow &row : edgeRows()) {
            const double t = row.timestamp.toDouble();
            if (filter.accepts(t, row.latitude.toDouble(), row.longitude.toDouble()))
                times.push_back(std::llround(t * 1000.0));
        }
        std::sort(times.begin(), times.end());
        return times;
    }
    int binOf(double timestamp)
    {
        const auto &edges = timeline->bins().edges;
        const qint64 ms = std::llround(timestamp * 1000.0);
        return int(std::upper_bound(edges.begin(), edges.end(), ms) - edges.begin()) - 1;
    }
    // Drags from inside bin `from` to inside bin `to`.
    void drag(int from, int to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const auto &edges = timeline->bins().edges;
        const int y = timeline->height() / 2;
        const QPoint a(int(std::ceil(timeline->xOf(edges[size_t(from)]))) + 1, y);
        const QPoint b(int(std::floor(timeline->xOf(edges[size_t(to) + 1]))) - 1, y);
        QTest::mousePress(timeline, Qt::LeftButton, modifiers, a);
        QTest::mouseMove(timeline, (a + b) / 2);
        QTest::mouseMove(timeline, b);
        QTest::mouseRelease(timeline, Qt::LeftButton, modifiers, b);
        settle();
    }
};

} // namespace

class TestTimeline : public QObject {
    Q_OBJECT

private slots:
    void rangeSelectsWhatTheFiltersKeep_data();
    void rangeSelectsWhatTheFiltersKeep();
    void keyboardCursor();
    void shownAndRemembered();
    void playbackWalksTheFixes();
};

void TestTimeline::rangeSelectsWhatTheFiltersKeep_data()
{
    QTest::addColumn<double>("from"); // a fix's time inside the first bin
    QTest::addColumn<double>("to"); // inside the last
    QTest::addColumn<double>("addFrom"); // a second range with Ctrl; NaN: none
    QTest::addColumn<double>("addTo"); // NaN with a time in addFrom: a double-click instead

    const double nov6 = localMidnight(QDate(2010, 11, 6)), nov7 = localMidnight(QDate(2010, 11, 7));
    const double none = std::nan("");
    QTest::newRow("the bin of a midnight") << nov6 << nov6 << none << none;
    // The same bin by a double-click (a range of one bin marks it).
    QTest::newRow("a double-click on the bar of a midnight") << nov6 << nov6 << nov6 << none;
    QTest::newRow("a noon to the next midnight") << nov6 + 43200.0 << nov7 << none << none;
    QTest::newRow("everything") << nov6 - 86400.0 << localMidnight(QDate(2010, 11, 9)) << none
                                << none;
    QTest::newRow("Ctrl adds a second range")
        << nov6 << nov6 + 3600.0 << nov7 + 7200.0 << nov7 + 10800.0;
}

void TestTimeline::rangeSelectsWhatTheFiltersKeep()
{
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(double, addFrom);
    QFETCH(double, addTo);

    Window w;
    QTRY_COMPARE(w.timeline->timeFixes().size(), edgeRows().size());
    const std::pair<qint64, qint64> span = w.timeline->span();
    const TimelineBins::Bins bins = w.timeline->bins();
    const int a = w.binOf(from), b = w.binOf(to);
    QVERIFY(a >= 0 && b >= a && b < bins.size());
    if (!std::isnan(addFrom) && std::isnan(addTo)) {
        const double x
            = (w.timeline->xOf(bins.edges[size_t(a)]) + w.timeline->xOf(bins.edges[size_t(a) + 1]))
            / 2;
        QTest::mouseDClick(
            w.timeline, Qt::LeftButton, Qt::NoModifier, QPoint(int(x), w.timeline->height() / 2));
        settle();
    } else {
        w.drag(a, b);
    }
    std::vector<qint64> expected = Window::keptBy(bins.edges[size_t(a)], bins.edges[size_t(b) + 1]);
    QVERIFY(!expected.empty());
    if (!std::isnan(addFrom) && !std::isnan(addTo)) {
        const int c = w.binOf(addFrom), d = w.binOf(addTo);
        w.drag(c, d, Qt::ControlModifier);
        const std::vector<qint64> more
            = Window::keptBy(bins.edges[size_t(c)], bins.edges[size_t(d) + 1]);
        expected.insert(expected.end(), more.begin(), more.end());
        std::sort(expected.begin(), expected.end());
    }
    QCOMPARE(w.selectedTimes(), expected);
    QCOMPARE(w.delegate->window()->statusBar()->currentMessage().isEmpty(), false);

    // The rows are expanded; the map shows the selection, the timeline keeps its span and
    // draws the rest faint.
    const QModelIndex current = w.delegate->logView()->currentIndex();
    QVERIFY(current.isValid());
    for (QModelIndex p = current.parent(); p.isValid(); p = p.parent())
        QVERIFY(w.delegate->logView()->isExpanded(p));
    QTRY_COMPARE(mapOf(*w.delegate)->fixes().size(), qsizetype(expected.size()));
    QVERIFY(w.timeline->hasHighlight());
    QCOMPARE(w.timeline->span(), span);
    QCOMPARE(w.timeline->timeFixes().size(), edgeRows().size());

    // A selection made elsewhere: the timeline shows what the map shows again.
    selectPaths(*w.delegate, {QStringLiteral("0.0.0.0")});
    QTRY_VERIFY(!w.timeline->hasHighlight());
    QCOMPARE(w.timeline->timeFixes().size(), mapOf(*w.delegate)->fixes().size());
}

void TestTimeline::keyboardCursor()
{
    Window w;
    QTRY_COMPARE(w.timeline->timeFixes().size(), edgeRows().size());
    w.timeline->setFocus();
    QTRY_VERIFY(w.timeline->hasFocus());

    QCOMPARE(w.timeline->cursorRange(), std::make_pair(-1, -1));
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(w.timeline, Qt::Key_Right);
    QCOMPARE(w.timeline->cursorRange(), std::make_pair(2, 2));
    QTest::keyClick(w.timeline, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(w.timeline, Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(w.timeline->cursorRange(), std::make_pair(2, 4));
    QCOMPARE(w.timeline->accessibleDescription(), w.timeline->describe(2, 4));
    QVERIFY(w.timeline->accessibleDescription().contains(qtTrId("MapFixCount",
        int(w.timeline->counts()[2] + w.timeline->counts()[3] + w.timeline->counts()[4]))));
    QTest::keyClick(w.timeline, Qt::Key_Left);
    QCOMPARE(w.timeline->cursorRange(), std::make_pair(3, 3));
    QTest::keyClick(w.timeline, Qt::Key_Left, Qt::ShiftModifier);
    QCOMPARE(w.timeline->cursorRange(), std::make_pair(2, 3));

    const auto &edges = w.timeline->bins().edges;
    const std::vector<qint64> expected = Window::keptBy(edges[2], edges[4]);
    QVERIFY(!expected.empty());
    QTest::keyClick(w.timeline, Qt::Key_Return);
    settle();
    QCOMPARE(w.selectedTimes(), expected);

    // Escape drops a drag: the selection stays.
    const int y = w.timeline->height() / 2;
    QTest::mousePress(w.timeline, Qt::LeftButton, Qt::NoModifier, QPoint(20, y));
    QTest::mouseMove(w.timeline, QPoint(w.timeline->width() - 20, y));
    QTest::keyClick(w.timeline, Qt::Key_Escape);
    QTest::mouseRelease(
        w.timeline, Qt::LeftButton, Qt::NoModifier, QPoint(w.timeline->width() - 20, y));
    settle();
    QCOMPARE(w.selectedTimes(), expected);
}

void TestTimeline::shownAndRemembered()
{
    {
        Window w;
        QAction *toggle = action(*w.delegate, "toggleTimeline");
        QCOMPARE(toggle->shortcut(), QKeySequence(QStringLiteral("Ctrl+T")));
        QVERIFY(toggle->isChecked());
        QVERIFY(w.timeline->isVisibleTo(w.delegate->window()));
        toggle->trigger();
        QVERIFY(!w.timeline->isVisibleTo(w.delegate->window()));
        QVERIFY(mapOf(*w.delegate)->isVisibleTo(w.delegate->window()));
        QCOMPARE(QSettings().value(QStringLiteral("timelineVisible")).toBool(), false);
        // Hiding the map hides what lies under it.
        toggle->trigger();
        action(*w.delegate, "toggleMap")->trigger();
        QVERIFY(!w.timeline->isVisibleTo(w.delegate->window()));
        action(*w.delegate, "toggleMap")->trigger();
        action(*w.delegate, "toggleTimeline")->trigger();
    }
    AppDelegate again;
    QVERIFY(!action(again, "toggleTimeline")->isChecked());
    QVERIFY(!part<TimelineView>(again, "timelineView")->isVisibleTo(again.window()));
}

void TestTimeline::playbackWalksTheFixes()
{
    Window w;
    MapView *map = mapOf(*w.delegate);
    QTRY_COMPARE(map->fixes().size(), edgeRows().size());
    MapPlayback *playback = part<MapPlayback>(*w.delegate, "playback");
    QCOMPARE(action(*w.delegate, "play")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+P")));
    playback->setSpeed(3600LL * 1000);
    action(*w.delegate, "play")->trigger();
    QVERIFY(playback->isPlaying());

    // Fix by fix in time order: the marker on the map, the line on the timeline.
    std::vector<double> times;
    for (int step = 0; step < 12; ++step) {
        const qsizetype fix = playback->currentFix();
        QCOMPARE(map->marker(), fix);
        QVERIFY(w.timeline->playhead().has_value());
        times.push_back(map->fixes().time(fix));
        playback->advance(1000);
    }
    QVERIFY(std::is_sorted(times.begin(), times.end()));
    QVERIFY(times.back() > times.front());

    // Space pauses and goes on, Escape stops, while the map has the keys.
    map->setFocus();
    QTest::keyClick(map, Qt::Key_Space);
    QVERIFY(playback->isPaused());
    const qsizetype paused = playback->currentFix();
    playback->advance(3600LL * 1000);
    QCOMPARE(playback->currentFix(), paused);
    QTest::keyClick(map, Qt::Key_Space);
    QVERIFY(!playback->isPaused());
    QTest::keyClick(map, Qt::Key_Escape);
    QVERIFY(!playback->isPlaying());
    QVERIFY(!action(*w.delegate, "play")->isChecked());
    QCOMPARE(map->marker(), -1);
    QVERIFY(!w.timeline->playhead());
}

LB_GUI_TEST_MAIN(TestTimeline)
#include "tst_timeline.moc"
