#pragma once

// Shared by the window tests: a small backup folder, paths into the tree, and a main that gives
// each test program its own home and settings folder.

#include "AppDelegate.h"
#include "BackupBuilder.h"
#include "Timestamps.h"
#include "WindowParts.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QTreeView>

#include <cstdio>
#include <cstring>

namespace guitest {

using fixtures::timestampAt;

// Two fixes on each of four days: 2010 (Nov 5, Nov 20, Dec 10) and 2011 (Jan 15), at midday
// UTC, which falls on the same local date in every zone the tests run in.
// Tree of a loaded backup: year . month . day . sample, all in time order.
inline QList<fixtures::LocationRow> fourDays()
{
    QList<fixtures::LocationRow> rows;
    const int days[][3] = {{2010, 11, 5}, {2010, 11, 20}, {2010, 12, 10}, {2011, 1, 15}};
    double lat = 52.5;
    for (const auto &d : days) {
        for (int minute : {0, 30}) {
            rows.append({lat, 13.4, timestampAt(d[0], d[1], d[2], 12, minute)});
            lat += 0.001;
        }
    }
    return rows;
}

// Two backups of one device with the very same fixes, so that each holds samples equal to the
// other's. Which one is listed first does not matter to the tests.
struct TwinBackups {
    fixtures::BackupRootBuilder builder;
    TwinBackups()
    {
        for (const char *name : {"Anna", "Bert"}) {
            fixtures::BackupSpec contents;
            contents.info = {{QStringLiteral("Device Name"), QString::fromLatin1(name)}};
            contents.wifiRows = fourDays();
            builder.addBackup(QString::fromLatin1(name).toLower(), contents);
        }
    }
    QString root() const { return builder.root(); }
};

// The index at a path of rows ("0.1.2"), fetching backups on the way as an expansion does.
inline QModelIndex indexAt(QAbstractItemModel *model, const QString &path)
{
    QModelIndex index;
    for (const QString &row : path.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        if (model->canFetchMore(index))
            model->fetchMore(index);
        index = model->index(row.toInt(), 0, index);
    }
    return index;
}

inline LogTreeItem *nodeAt(QAbstractItemModel *model, const QString &path)
{
    return LogTreeModel::itemOf(indexAt(model, path));
}

// Selects the rows at the paths, in the order given, expanding their parents in the view.
// Delivers what waits for the next turn of the event loop (the map's refresh).
inline void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

inline void selectPaths(AppDelegate &delegate, const QStringList &paths)
{
    QTreeView *view = delegate.logView();
    for (const QString &path : paths) {
        const QModelIndex index = indexAt(view->model(), path);
        for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
            view->expand(p);
        view->selectionModel()->select(
            index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    settle();
}

// A fresh home and settings folder for this process, unless a parent test process handed
// over its own (a restart test).
inline void useOwnHome(QTemporaryDir &home)
{
    if (qEnvironmentVariableIsSet("LB_TEST_KEEP_HOME"))
        return;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/.cache")).toLocal8Bit());
}

// The restart half of a settings test: a new process reads what the first one stored.
inline int printSettings()
{
    AppDelegate delegate;
    std::printf("%s\n%s\n", qPrintable(delegate.exportDir()), qPrintable(delegate.exportName()));
    return 0;
}

} // namespace guitest

// Like QTEST_MAIN, with the home and settings folder set before Qt reads them.
#define LB_GUI_TEST_MAIN(TestObject)                                                               \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        QTemporaryDir home;                                                                        \
        guitest::useOwnHome(home);                                                                 \
        QApplication app(argc, argv);                                                              \
        AppDelegate::configureApplication();                                                       \
        if (argc > 1 && std::strcmp(argv[1], "--print-settings") == 0)                             \
            return guitest::printSettings();                                                       \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
