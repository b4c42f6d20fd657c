// The window fits the screen it opens on: a stored size or place beyond the available screen,
// the default size on a small screen, and a stored splitter wider than the window.

#include "GuiTestSupport.h"

#include "map/MapView.h"
#include "window/WindowFit.h"

#include <QMainWindow>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>

using namespace guitest;

namespace {

// What the window stores of itself at this geometry.
QByteArray storedGeometry(const QRect &geometry)
{
    // The window is never shown: saveGeometry() serialises whatever setGeometry() put there, so a
    // rectangle no screen could hold still becomes bytes that restoreGeometry() can read.
    QMainWindow window;
    window.setGeometry(geometry);
    return window.saveGeometry();
}

} // namespace

// The first two tests call the WindowFit functions directly with fixed numbers; the last two write
// a setting, launch the application and measure the real window. Qt Test pairs each _data slot
// with its test by name, so both must be renamed together.
class TestWindowFit : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before every data row, so geometry stored by one row can't reach the
    // next.
    void init() { QSettings().clear(); }
    void fitted_data();
    void fitted();
    void fittedSizes_data();
    void fittedSizes();
    void storedWindowFits_data();
    void storedWindowFits();
    void hugeSplitterKeepsTheMap();
};

void TestWindowFit::fitted_data()
{
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<QRect>("fitted"); // into 1600x1000 at 0,0

    QTest::newRow("inside: as it is") << QRect(100, 50, 1040, 620) << QRect(100, 50, 1040, 620);
    QTest::newRow("larger: the whole screen") << QRect(0, 0, 5000, 3000) << QRect(0, 0, 1600, 1000);
    QTest::newRow("crafted, far off")
        << QRect(-30000, 30000, 32767, 32767) << QRect(0, 0, 1600, 1000);
    // The size fits, so only the place changes: x = 1600 - 1040 = 560 and y = 1000 - 620 = 380.
    QTest::newRow("partly off: moved in")
        << QRect(1200, 800, 1040, 620) << QRect(560, 380, 1040, 620);
    // Each axis is fitted on its own: the width is cut to 1600, which forces x from 10 to 0, while
    // y and the height stay.
    QTest::newRow("wider only") << QRect(10, 20, 2000, 500) << QRect(0, 20, 1600, 500);
}

void TestWindowFit::fitted()
{
    QFETCH(QRect, rect);
    QFETCH(QRect, fitted);
    QCOMPARE(WindowFit::fitted(rect, QRect(0, 0, 1600, 1000)), fitted);
}

void TestWindowFit::fittedSizes_data()
{
    QTest::addColumn<QList<int>>("sizes");
    QTest::addColumn<int>("room");
    QTest::addColumn<QList<int>>("minimums");
    QTest::addColumn<QList<int>>("fitted");

    // 340 + 620 = 960 is within 1000; the 40 left over are not handed out.
    QTest::newRow("room enough: as they are")
        << QList<int> {340, 620} << 1000 << QList<int> {100, 160} << QList<int> {340, 620};
    // The sum is 2000, so each size is scaled by 800 / 2000.
    QTest::newRow("too wide: in proportion")
        << QList<int> {1000, 1000} << 800 << QList<int> {100, 160} << QList<int> {400, 400};
    // Scaling alone would leave the second pane about 5 of the 800, so it gets its minimum of 160
    // and the first pane the remaining 640.
    QTest::newRow("a huge handle: the map keeps its minimum")
        << QList<int> {100000, 620} << 800 << QList<int> {100, 160} << QList<int> {640, 160};
    // The sum, 4294967294, is beyond an int: the result is 400 each only if the scaling is done in
    // a wider type.
    QTest::newRow("a crafted size") << QList<int> {2147483647, 2147483647} << 800
                                    << QList<int> {100, 160} << QList<int> {400, 400};
}

void TestWindowFit::fittedSizes()
{
    QFETCH(QList<int>, sizes);
    QFETCH(int, room);
    QFETCH(QList<int>, minimums);
    QFETCH(QList<int>, fitted);
    QCOMPARE(WindowFit::fittedSizes(sizes, room, minimums), fitted);
}

void TestWindowFit::storedWindowFits_data()
{
    QTest::addColumn<QByteArray>("stored"); // windowGeometry; empty: none, the default size

    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QTest::newRow("5000x3000") << storedGeometry(QRect(screen.topLeft(), QSize(5000, 3000)));
    QTest::newRow("32767x32767") << storedGeometry(QRect(screen.topLeft(), QSize(32767, 32767)));
    // 700x500 is modest; this row is about the place, which lies wholly outside the available
    // area.
    QTest::newRow("on a screen that is gone")
        << storedGeometry(QRect(screen.right() + 4000, screen.bottom() + 4000, 700, 500));
    QTest::newRow("none: the default size") << QByteArray();
}

// The offscreen platform's one screen is smaller than the window's default size, as a screen
// at a scale factor of 2 is.
void TestWindowFit::storedWindowFits()
{
    QFETCH(QByteArray, stored);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // On a wider screen the row without stored geometry could pass with no fitting at all.
    QVERIFY2(screen.width() < 1040, "the default size must not fit the test screen");
    // Written before the delegate exists, so startup finds it; for the empty row the key stays
    // absent.
    if (!stored.isEmpty())
        QSettings().setValue(QStringLiteral("windowGeometry"), stored);
    TwinBackups backups;
    AppDelegate delegate(backups.root());
    delegate.applicationDidFinishLaunching();
    QMainWindow *window = delegate.window();
    window->show();
    // The frame's margins come from the window system, so frameGeometry() is read only after the
    // window is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // With its frame.
    const QRect frame = window->frameGeometry();
    QVERIFY2(screen.contains(frame),
        qPrintable(QStringLiteral("%1,%2 %3x%4")
                       .arg(frame.x())
                       .arg(frame.y())
                       .arg(frame.width())
                       .arg(frame.height())));
    // The status bar and the map's far edge are on the screen.
    const QRect bar(window->statusBar()->mapTo(window, QPoint()), window->statusBar()->size());
    // A window within the screen isn't enough: its layout could still push children past its edge.
    QVERIFY(window->rect().contains(bar));
    MapView *map = mapOf(delegate);
    QVERIFY(window->rect().contains(QRect(map->mapTo(window, QPoint()), map->size())));
}

void TestWindowFit::hugeSplitterKeepsTheMap()
{
    QSplitter stored;
    // The splitter owns the added widgets. Two are needed because setSizes() assigns sizes by
    // position.
    stored.addWidget(new QWidget);
    stored.addWidget(new QWidget);
    stored.setSizes({100000, 620});
    QSettings().setValue(QStringLiteral("mapSplitter"), stored.saveState());
    TwinBackups backups;
    AppDelegate delegate(backups.root());
    delegate.applicationDidFinishLaunching();
    QMainWindow *window = delegate.window();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    MapView *map = mapOf(delegate);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Measured anew at each call, since the toggles below lay the map out again.
    const auto onScreen = [map] { return QRect(map->mapToGlobal(QPoint()), map->size()); };
    QVERIFY2(screen.contains(onScreen()),
        qPrintable(QStringLiteral("%1+%2").arg(onScreen().x()).arg(onScreen().width())));
    // A map squeezed to a few pixels would also be on the screen, hence the check of its width.
    QVERIFY(map->width() >= map->minimumSizeHint().width());

    // Hidden and shown again: the stored sizes are fitted again.
    QAction *toggle = action(delegate, "toggleMap");
    toggle->trigger();
    QVERIFY(!map->isVisible());
    toggle->trigger();
    QVERIFY(map->isVisible());
    // Lets the event loop handle pending layout events before the map is measured again.
    QTest::qWait(20);
    QVERIFY(screen.contains(onScreen()));
    QVERIFY(map->width() >= map->minimumSizeHint().width());
}

LB_GUI_TEST_MAIN(TestWindowFit)
#include "tst_windowfit.moc"
