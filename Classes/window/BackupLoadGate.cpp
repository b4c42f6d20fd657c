#include "BackupLoadGate.h"

#include "BackupUnlocker.h"
#include "ConnectionBase.h"
#include "LogTreeModel.h"
#include "WaitCursor.h"
#include "WorkIndicator.h"

#include <utility>

BackupLoadGate::BackupLoadGate(
    QWidget *window, QStatusBar *status, WorkIndicator *work, LogTreeModel *model, QObject *parent)
    : QObject(parent)
    , window_(window)
    , status_(status)
    , work_(work)
    , model_(model)
    , unlocker_(new BackupUnlocker(window, status, this))
{
    connect(work_, &WorkIndicator::finished, this, [this] {
        for (LogTreeItem *backup : std::exchange(fetchesAfterWork_, {}))
            model_->fetchAgain(backup);
    });
}

qint64 BackupLoadGate::count(ConnectionBase *backup)
{
    if (unlocker_->wantsPassword(backup)) {
        unlocker_->askLater(backup, [this, backup] {
            model_->fetchAgain(backup);
            emit fetchedAfterPassword(backup);
        });
        return 0;
    }
    // One piece of long work at a time: this one is asked again once the other ends.
    if (work_->isBusy()) {
        if (!fetchesAfterWork_.contains(backup))
            fetchesAfterWork_.append(backup);
        return 0;
    }
    quint64 count = 0;
    {
        WaitCursor wait;
        WorkIndicator::Work work(*work_);
        count = backup->count();
    }
    emit loaded(backup);
    return qint64(count);
}

void BackupLoadGate::askPasswords(const std::optional<NodeList> &nodes)
{
    if (!nodes)
        return;
    for (LogTreeItem *node : *nodes)
        unlocker_->ask(node->asConnectionBase());
}

void BackupLoadGate::forgetBackups()
{
    delete unlocker_;
    unlocker_ = new BackupUnlocker(window_, status_, this);
    fetchesAfterWork_.clear();
}
