#pragma once

#include "TreeWalk.h"

#include <QList>
#include <QObject>

#include <optional>

class BackupUnlocker;
class ConnectionBase;
class LogTreeModel;
class QStatusBar;
class QWidget;
class WorkIndicator;

// When a backup's first count may read its database, on the window's thread: an encrypted
// backup asks for its password first, outside the view's question, and is fetched again after
// the answer; while other long work runs it waits and is fetched once that work ends;
// otherwise it loads at once, under the wait cursor and the status bar's progress.
class BackupLoadGate final : public QObject {
    Q_OBJECT
public:
    BackupLoadGate(QWidget *window, QStatusBar *status, WorkIndicator *work, LogTreeModel *model,
        QObject *parent = nullptr);

    // The number of children of a backup not loaded yet: 0 while it waits.
    qint64 count(ConnectionBase *backup);
    // Asks now for the passwords of the backups among the nodes, which an export loads.
    void askPasswords(const std::optional<NodeList> &nodes);
    // Another catalogue is shown: the passwords asked and the waits belonged to the old one's
    // backups, whose addresses new ones may take.
    void forgetBackups();

signals:
    // Loaded here, from the view's question.
    void loaded(ConnectionBase *backup);
    // Fetched again after its password was asked (whatever the answer).
    void fetchedAfterPassword(ConnectionBase *backup);

private:
    QWidget *window_;
    QStatusBar *status_;
    WorkIndicator *work_;
    LogTreeModel *model_;
    BackupUnlocker *unlocker_;
    // Backups whose first fetch came while other work ran; fetched once it has ended.
    QList<LogTreeItem *> fetchesAfterWork_;
};
