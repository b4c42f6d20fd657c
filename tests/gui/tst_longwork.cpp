// Long work on the main thread: the status bar shows its progress, the window repaints, and
// what would run in between (another load, the map) waits until it ends.

#include "GuiTestSupport.h"

#include "ConnectionBase.h"
#include "map/MapPane.h"
#include "map/MapView.h"
#include "window/WorkIndicator.h"

#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QStatusBar>

using namespace guitest;

class TestLongWork : public QObject {
    Q_OBJECT

private slots:
    void loadShowsProgressAndRepaints();
};

namespace {

QList<fixtures::LocationRow> manyRows(int count)
{
    QList<fixtures::LocationRow> rows;
    rows.reserve(count);
    const qint64 start = 320000000; // 2011-02-20 UTC, seconds since 2001
    for (int i = 0; i < count; ++i)
        rows.append({50.0 + i * 1e-5, 8.0 + i * 1e-5, start + i * 60});
    return rows;
}

// Watches the paints of one widget while work runs.
class PaintWatch final : public QObject {
public:
    std::function<void()> onPaint;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && onPaint)
            onPaint();
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void TestLongWork::loadShowsProgressAndRepaints()
{
    constexpr int kFixes = 60000;
    fixtures::BackupRootBuilder root;
    fixtures::BackupSpec large, small;
    large.info = {{QStringLiteral("Device Name"), QStringLiteral("Large")}};
    large.cellRows = manyRows(kFixes);
    small.info = {{QStringLiteral("Device Name"), QStringLiteral("Small")}};
    small.wifiRows = fourDays();
    root.addBackup(QStringLiteral("large"), large);
    root.addBackup(QStringLiteral("small"), small);

    AppDelegate delegate(root.root());
    delegate.applicationDidFinishLaunching();
    delegate.window()->resize(900, 500);
    delegate.window()->show();
    QVERIFY(QTest::qWaitForWindowExposed(delegate.window()));
    WorkIndicator *work = part<WorkIndicator>(delegate, "workIndicator");
    work->setIntervals(0, 0);
    ConnectionFiles *catalogue = delegate.catalogue();
    const int largeRow
        = catalogue->objectAtIndex(0)->deviceName() == QLatin1String("Large") ? 0 : 1;
    ConnectionBase *largeBackup = catalogue->objectAtIndex(quint64(largeRow));
    ConnectionBase *smallBackup = catalogue->objectAtIndex(quint64(1 - largeRow));
    LogTreeModel *model = modelOf(delegate);
    const QModelIndex largeIndex = model->index(largeRow, 0);
    const QModelIndex smallIndex = model->index(1 - largeRow, 0);
    MapView *map = mapOf(delegate);
    settle();

    int paints = 0;
    bool barShown = true, treeWhole = true, otherWaited = true, mapWaited = true;
    PaintWatch watch;
    watch.onPaint = [&] {
        if (!work->isBusy())
            return;
        ++paints;
        barShown = barShown && work->progressBar()->isVisible();
        // The backup being read shows no rows until it is whole.
        treeWhole = treeWhole && model->rowCount(largeIndex) == 0;
        mapWaited = mapWaited && map->fixes().isEmpty();
        // Another load asked for meanwhile waits.
        model->fetchMore(smallIndex);
        otherWaited = otherWaited && !smallBackup->isLoaded();
    };
    delegate.window()->statusBar()->installEventFilter(&watch);

    model->fetchMore(largeIndex); // as expanding does
    QVERIFY(paints > 0);
    QVERIFY(barShown);
    QVERIFY(treeWhole);
    QVERIFY(otherWaited);
    QVERIFY(mapWaited);
    QVERIFY(!work->isBusy());
    QVERIFY(!work->progressBar()->isVisible());

    // Once it has ended, the backup asked for meanwhile is read too, and the map catches up.
    QVERIFY(largeBackup->isLoaded());
    QVERIFY(smallBackup->isLoaded());
    QVERIFY(model->rowCount(largeIndex) > 0);
    QVERIFY(model->rowCount(smallIndex) > 0);
    settle();
    QCOMPARE(map->fixes().size(), qsizetype(kFixes + 8));
}

LB_GUI_TEST_MAIN(TestLongWork)
#include "tst_longwork.moc"
