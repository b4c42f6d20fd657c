#pragma once

// The window's parts as tests and benchmarks reach them: by object name, the actions and
// menus as the interface file names them, the controller's own parts as it names them.

#include "AppDelegate.h"
#include "map/MapView.h"
#include "window/LogTreeModel.h"

#include <QAction>
#include <QMainWindow>
#include <QTreeView>

#include <cstdlib>

template <typename T> T *part(const AppDelegate &delegate, const char *name)
{
    const QString objectName = QString::fromLatin1(name);
    T *found = delegate.window()->findChild<T *>(objectName);
    if (!found)
        found = delegate.findChild<T *>(objectName);
    if (!found)
        qFatal("no %s named %s", T::staticMetaObject.className(), name);
    return found;
}

inline QAction *action(const AppDelegate &delegate, const char *name)
{
    return part<QAction>(delegate, name);
}

inline LogTreeModel *modelOf(const AppDelegate &delegate)
{
    return static_cast<LogTreeModel *>(delegate.logView()->model());
}

inline MapView *mapOf(const AppDelegate &delegate)
{
    return part<MapView>(delegate, "mapView");
}
