// The window over one backup, offscreen: how long it takes to load the backup (its first
// expansion), to expand all of it from its row with "*" (from collapsed), to select all rows,
// to reduce the selection, to export it as the window does, to type one character that no row
// starts with (type-ahead walks every row) and to select from the backup's row to the last
// with Shift+End. Each key is timed from its press until the window answers input again, the
// map refreshed. Select All starts from nothing selected (the map shows every fix already)
// and, for "select-all-after-row", from one fix selected (the map gathers every fix anew).
//   bench_window --root DIR --output FILE [--runs N]
// Prints the load's time and each other step's median in seconds, one line each:
// "select-all 0.123".

#include "AppDelegate.h"
#include "WindowParts.h"
#include "map/MapPane.h"
#include "window/WorkIndicator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QMainWindow>
#include <QThread>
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

// A key pressed and released on `target`, with its text; the seconds until nothing waits.
double pressKey(QWidget *target, int key, Qt::KeyboardModifiers modifiers, const QString &text)
{
    QElapsedTimer clock;
    clock.start();
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(target, &release);
    idle();
    return clock.nsecsElapsed() / 1e9;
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

    LogTreeModel *model = modelOf(delegate);
    QElapsedTimer clock;
    clock.start();
    for (int row = 0; row < model->rowCount(); ++row)
        model->fetchMore(model->index(row, 0));
    idle();
    const double load = clock.nsecsElapsed() / 1e9;

    // "*" on the backup's row, from everything collapsed; it ends expanded.
    const QModelIndex backupRow = model->index(0, 0);
    std::vector<double> expand;
    view->setFocus();
    for (int run = 0; run < runs; ++run) {
        view->collapseAll();
        view->selectionModel()->setCurrentIndex(backupRow, QItemSelectionModel::ClearAndSelect);
        idle();
        expand.push_back(pressKey(view, Qt::Key_Asterisk, Qt::NoModifier, QStringLiteral("*")));
    }
    for (int row = 1; row < model->rowCount(); ++row)
        view->expandRecursively(model->index(row, 0));
    idle();

    // Ctrl+A, timed until nothing waits.
    const auto selectAll = [&] {
        view->setFocus();
        return pressKey(view, Qt::Key_A, Qt::ControlModifier, QString());
    };
    // The first fix of the first backup's first day.
    QModelIndex fix = model->index(0, 0);
    while (model->rowCount(fix) > 0)
        fix = model->index(0, 0, fix);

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

    // One character that no row starts with, from the first fix: the search goes over every
    // row. Each press starts a new search (the keyboard's input interval has passed).
    std::vector<double> typeAhead, shiftEnd;
    for (int run = 0; run < runs; ++run) {
        view->selectionModel()->setCurrentIndex(fix, QItemSelectionModel::ClearAndSelect);
        idle();
        QThread::msleep(QApplication::keyboardInputInterval() + 10);
        typeAhead.push_back(pressKey(view, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")));
        if (view->currentIndex() != fix) {
            std::fprintf(stderr, "bench_window: type-ahead found a row\n");
            return 1;
        }
    }
    // Shift+End from the backup's row: every row selected.
    for (int run = 0; run < runs; ++run) {
        view->selectionModel()->setCurrentIndex(backupRow, QItemSelectionModel::ClearAndSelect);
        idle();
        shiftEnd.push_back(pressKey(view, Qt::Key_End, Qt::ShiftModifier, QString()));
        const std::optional<NodeList> nodes = delegate.selectedObjects();
        if (!nodes || nodes->size() != model->rowCount()) {
            std::fprintf(stderr, "bench_window: Shift+End did not select every backup\n");
            return 1;
        }
    }
    std::printf("load %.4f\nexpand-all %.4f\nselect-all %.4f\nselect-all-after-row %.4f\n"
                "reduce %.4f\nexport %.4f\ntype-ahead %.4f\nshift-end %.4f\n",
        load, median(expand), median(select), median(selectAfterRow), median(reduce),
        median(exported), median(typeAhead), median(shiftEnd));
    return 0;
}
