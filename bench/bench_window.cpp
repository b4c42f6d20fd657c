// The window over one backup, offscreen: how long it takes to load and expand every row, to
// select all rows (from the key press until the window answers input again, the map
// refreshed), to reduce the selection, and to export it as the window does. Select All starts
// from nothing selected (the map shows every fix already) and, for "select-all-after-row",
// from one fix selected (the map gathers every fix anew).
//   bench_window --root DIR --output FILE [--runs N]
// Prints each step's median in seconds, one line each: "select-all 0.123".

#include "AppDelegate.h"
#include "MapPane.h"
#include "WindowParts.h"
#include "WorkIndicator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QMainWindow>
#include <QTreeView>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Until nothing waits, as the window's event loop would.
void idle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppDelegate::configureApplication();
    QString root, output;
    int runs = 5;
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--root"))
            root = args[i + 1];
        else if (args[i] == QLatin1String("--output"))
            output = args[i + 1];
        else if (args[i] == QLatin1String("--runs"))
            runs = std::max(1, args[i + 1].toInt());
    }
    if (root.isEmpty() || output.isEmpty()) {
        std::fprintf(stderr, "usage: bench_window --root DIR --output FILE [--runs N]\n");
        return 2;
    }

    AppDelegate delegate(root);
    delegate.applicationDidFinishLaunching();
    delegate.window()->resize(1200, 800);
    delegate.window()->show();
    idle();
    QTreeView *view = delegate.logView();

    QElapsedTimer clock;
    clock.start();
    for (int row = 0; row < modelOf(delegate)->rowCount(); ++row)
        modelOf(delegate)->fetchMore(modelOf(delegate)->index(row, 0));
    view->expandAll();
    idle();
    const double expand = clock.nsecsElapsed() / 1e9;

    // Ctrl+A, timed until nothing waits.
    const auto selectAll = [&] {
        view->setFocus();
        clock.restart();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
        QCoreApplication::sendEvent(view, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::ControlModifier);
        QCoreApplication::sendEvent(view, &release);
        idle();
        return clock.nsecsElapsed() / 1e9;
    };
    // The first fix of the first backup's first day.
    QModelIndex fix = modelOf(delegate)->index(0, 0);
    while (modelOf(delegate)->rowCount(fix) > 0)
        fix = modelOf(delegate)->index(0, 0, fix);

    std::vector<double> select, selectAfterRow, reduce, exported;
    for (int run = 0; run < runs; ++run) {
        view->selectionModel()->select(fix, QItemSelectionModel::ClearAndSelect);
        idle();
        selectAfterRow.push_back(selectAll());
        view->clearSelection();
        idle();
        select.push_back(selectAll());

        clock.restart();
        const std::optional<NodeList> nodes = delegate.selectedObjects();
        reduce.push_back(clock.nsecsElapsed() / 1e9);

        QFile::remove(output);
        clock.restart();
        WriteError error;
        bool written = false;
        {
            WorkIndicator::Work work(*part<WorkIndicator>(delegate, "workIndicator"));
            written = delegate.catalogue()->exportSelection(
                delegate.selectedObjects(), QUrl::fromLocalFile(output), &error);
        }
        exported.push_back(clock.nsecsElapsed() / 1e9);
        if (!written || !nodes || nodes->isEmpty()) {
            std::fprintf(stderr, "bench_window: export failed: %s\n", qPrintable(error.text()));
            return 1;
        }
    }
    std::printf("expand-all %.4f\nselect-all %.4f\nselect-all-after-row %.4f\nreduce %.4f\n"
                "export %.4f\n",
        expand, median(select), median(selectAfterRow), median(reduce), median(exported));
    return 0;
}
