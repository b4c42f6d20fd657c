// Area selection on the map: a rectangle drawn with Shift or with the area tool selects the
// rows of the fixes inside it, expanded and in view; Escape leaves the selection alone.

#include "GuiTestSupport.h"

#include "LocationSample.h"
#include "core/DateServices.h"
#include "map/MapFixes.h"
#include "map/MapPane.h"
#include "map/MapView.h"

#include <QAction>
#include <QMainWindow>
#include <QSettings>
#include <QStatusBar>
#include <QToolButton>

#include <algorithm>

using namespace guitest;

namespace {

// The window on the twin backups, the first one loaded and nothing selected, so that the map
// shows its 8 fixes: 2010 (Nov: 5, 20; Dec: 10), 2011 (Jan: 15), two a day, further north
// each.
struct Shown {
    TwinBackups backups;
    AppDelegate delegate {backups.root()};
    MapView *map = nullptr;
    Shown()
    {
        QSettings().clear();
        delegate.applicationDidFinishLaunching();
        delegate.window()->resize(900, 600);
        delegate.window()->show();
        map = mapOf(delegate);
        indexAt(modelOf(delegate), QStringLiteral("0.0")); // loads the first backup
    }
    // Pixel of the map's fix i (in time order).
    QPoint pixelOf(qsizetype i) const
    {
        return map->viewport().toPixel(map->fixes().world(i)).toPoint();
    }
    // A rectangle from the fix `from` to the fix `to`, a few pixels beyond both.
    std::pair<QPoint, QPoint> around(qsizetype from, qsizetype to) const
    {
        const QPoint a = pixelOf(from), b = pixelOf(to);
        return {QPoint(std::min(a.x(), b.x()) - 20, std::max(a.y(), b.y()) + 4),
            QPoint(std::max(a.x(), b.x()) + 20, std::min(a.y(), b.y()) - 4)};
    }
    QStringList selectedPaths() const
    {
        QStringList paths;
        for (const QModelIndex &row : delegate.logView()->selectionModel()->selectedRows()) {
            QStringList parts;
            for (int r : LogTreeModel::rowPath(row))
                parts.append(QString::number(r));
            paths.append(parts.join(QLatin1Char('.')));
        }
        std::sort(paths.begin(), paths.end());
        return paths;
    }
};

// Presses at one corner, moves by way of the middle and releases at the other corner. The
// modifiers go with the press and the release only, since QTest::mouseMove takes none.
void drag(QWidget *map, Qt::KeyboardModifiers modifiers, QPoint from, QPoint to)
{
    QTest::mousePress(map, Qt::LeftButton, modifiers, from);
    QTest::mouseMove(map, (from + to) / 2);
    QTest::mouseMove(map, to);
    QTest::mouseRelease(map, Qt::LeftButton, modifiers, to);
}

} // namespace

class TestMapSelection : public QObject {
    Q_OBJECT

private slots:
    void dragSelectsFixRows_data();
    void dragSelectsFixRows();
    void emptyAreaOrEscapeKeepsSelection_data();
    void emptyAreaOrEscapeKeepsSelection();
    void ctrlAddsToSelection();
    void hoverTextHasDateAndTime();
};

void TestMapSelection::dragSelectsFixRows_data()
{
    QTest::addColumn<bool>("tool"); // the area tool rather than Shift
    QTest::addColumn<QStringList>("expanded"); // rows collapsed beforehand
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QStringList>("rows");

    // Nov 20, Dec 10: fixes 2 to 5, across two months.
    const QStringList middle {"0.0.0.1.0", "0.0.0.1.1", "0.0.1.0.0", "0.0.1.0.1"};
    QTest::newRow("shift, the middle two days") << false << QStringList() << 2 << 5 << middle;
    QTest::newRow("tool, the middle two days") << true << QStringList() << 2 << 5 << middle;
    // Fix 1 is the later one of Nov 5 and fix 2 the earlier one of Nov 20, so the rectangle cuts
    // through two days and must select single samples, not whole days.
    QTest::newRow("shift, one fix of two days, months already open")
        << false << QStringList {"0", "0.0", "0.0.0", "0.0.1"} << 1 << 2
        << QStringList {"0.0.0.0.1", "0.0.0.1.0"};
    // Fix 5 is the later one of Dec 10, 6 and 7 are both of Jan 15, so the expected paths change
    // from year row 0.0 to year row 0.1.
    QTest::newRow("shift, across the years") << false << QStringList {"0"} << 5 << 7
                                             << QStringList {"0.0.1.0.1", "0.1.0.0.0", "0.1.0.0.1"};
}

void TestMapSelection::dragSelectsFixRows()
{
    QFETCH(bool, tool);
    QFETCH(QStringList, expanded);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QStringList, rows);

    Shown shown;
    QTreeView *view = shown.delegate.logView();
    for (const QString &path : expanded)
        view->expand(indexAt(modelOf(shown.delegate), path));
    // The whole backup selected first: the drag replaces it.
    selectPaths(shown.delegate, {QStringLiteral("0")});
    QTRY_COMPARE(shown.map->fixes().size(), 8);

    const auto [a, b] = shown.around(from, to);
    if (tool) {
        auto *button = shown.map->findChild<QToolButton *>();
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(shown.map->areaTool());
        drag(shown.map, Qt::NoModifier, a, b);
        QVERIFY(!shown.map->areaTool()); // one rectangle each time
        QVERIFY(!button->isChecked());
    } else {
        drag(shown.map, Qt::ShiftModifier, a, b);
    }

    QCOMPARE(shown.selectedPaths(), rows);
    for (const QString &path : rows) {
        const QModelIndex row = indexAt(modelOf(shown.delegate), path);
        for (QModelIndex p = row.parent(); p.isValid(); p = p.parent())
            QVERIFY2(view->isExpanded(p), qPrintable(path));
    }
    const QModelIndex first = indexAt(modelOf(shown.delegate), rows.first());
    QCOMPARE(view->currentIndex(), first);
    QVERIFY(view->viewport()->rect().intersects(view->visualRect(first)));
    QCOMPARE(shown.delegate.window()->statusBar()->currentMessage(),
        qtTrId("AreaSelectedFixes", int(rows.size())));
    // Export takes exactly those fixes, and the map now shows them.
    NodeList expected;
    for (const QString &path : rows)
        expected.push_back(nodeAt(modelOf(shown.delegate), path));
    QCOMPARE(shown.delegate.selectedObjects(), std::optional<NodeList>(expected));
    QTRY_COMPARE(shown.map->fixes().size(), rows.size());
    QVERIFY(action(shown.delegate, "doExport")->isEnabled());
}

void TestMapSelection::emptyAreaOrEscapeKeepsSelection_data()
{
    QTest::addColumn<bool>("escape");

    QTest::newRow("escape during the drag") << true;
    QTest::newRow("a rectangle over no fix") << false;
}

void TestMapSelection::emptyAreaOrEscapeKeepsSelection()
{
    QFETCH(bool, escape);

    Shown shown;
    QTreeView *view = shown.delegate.logView();
    selectPaths(shown.delegate, {QStringLiteral("0.0.0.1"), QStringLiteral("0.1.0.0.0")});
    const QStringList before = shown.selectedPaths();
    QCOMPARE(before.size(), 2);
    QTRY_COMPARE(shown.map->fixes().size(), 3);

    if (escape) {
        const auto [a, b] = shown.around(0, 2);
        QTest::mousePress(shown.map, Qt::LeftButton, Qt::ShiftModifier, a);
        QTest::mouseMove(shown.map, b);
        QVERIFY(!shown.map->band().isEmpty());
        QTest::keyClick(shown.map, Qt::Key_Escape);
        QVERIFY(shown.map->band().isEmpty());
        QTest::mouseRelease(shown.map, Qt::LeftButton, Qt::ShiftModifier, b);
    } else {
        // Far from the three fixes shown.
        const QPoint corner(shown.map->width() - 60, 20);
        drag(shown.map, Qt::ShiftModifier, corner, corner + QPoint(40, 30));
        QCOMPARE(
            shown.delegate.window()->statusBar()->currentMessage(), qtTrId("AreaSelectedNone"));
    }
    QCOMPARE(shown.selectedPaths(), before);
    QTRY_COMPARE(shown.map->fixes().size(), 3);
    QVERIFY(!view->isExpanded(indexAt(modelOf(shown.delegate), QStringLiteral("0.0.0.0"))));
}

void TestMapSelection::ctrlAddsToSelection()
{
    Shown shown;
    // Nov 5 and Jan 15: the map shows their four fixes.
    selectPaths(shown.delegate, {QStringLiteral("0.0.0.0"), QStringLiteral("0.1.0.0")});
    QTRY_COMPARE(shown.map->fixes().size(), 4);
    const auto [a, b] = shown.around(2, 3);
    drag(shown.map, Qt::ShiftModifier | Qt::ControlModifier, a, b);
    QCOMPARE(shown.selectedPaths(), QStringList({"0.0.0.0", "0.1.0.0", "0.1.0.0.0", "0.1.0.0.1"}));
    // Without Ctrl the rectangle's rows replace them.
    settle();
    const auto [c, d] = shown.around(2, 3);
    drag(shown.map, Qt::ShiftModifier, c, d);
    QCOMPARE(shown.selectedPaths(), QStringList({"0.1.0.0.0", "0.1.0.0.1"}));
}

void TestMapSelection::hoverTextHasDateAndTime()
{
    Shown shown;
    QTRY_COMPARE(shown.map->fixes().size(), 8);
    const LocationSample *fix = shown.map->fixes().sample(3);
    const QDateTime when = DateServices::dateFromTimestamp(fix->time().toDouble());
    const QStringList lines = shown.map->fixDescription(3).split(QLatin1Char('\n'));
    // The expected text comes from the same DateServices helpers, which keeps the comparison
    // independent of the locale's date format.
    QCOMPARE(lines.first(),
        DateServices::shortDateText(when) + QLatin1Char(' ') + DateServices::timeOfDayText(when));
    // Dec 10, 12:30 UTC.
    QVERIFY(lines.first().contains(QStringLiteral(":30:00")));
    QVERIFY(lines.first().contains(QStringLiteral("10")));
}

LB_GUI_TEST_MAIN(TestMapSelection)
#include "tst_mapselection.moc"
