#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>

class ConnectionBase;
class QStatusBar;
class QWidget;

// Asks for an encrypted backup's password in the window: once per backup per run, again
// after a wrong one, until it unlocks or the user cancels (the backup then stays locked).
// The key derivation runs on a worker thread while the window shows the wait and stays
// painted; user input waits meanwhile, so nothing else can start.
class BackupUnlocker final : public QObject {
    Q_OBJECT
public:
    BackupUnlocker(QWidget *window, QStatusBar *status, QObject *parent = nullptr);

    // Encrypted, unlockable, and not asked yet this run, or waiting to be asked: its load
    // must wait.
    bool wantsPassword(const ConnectionBase *backup) const;
    // Asks now (a modal dialog); true when the backup is unlocked.
    bool ask(ConnectionBase *backup);
    // Asks once control is back in the event loop, never from inside a view's question or a
    // paint; `then` runs after the dialog, whatever its outcome.
    void askLater(ConnectionBase *backup, std::function<void()> then);

private:
    QPointer<QWidget> window_;
    QStatusBar *status_;
    QSet<const ConnectionBase *> asked_;
    QSet<const ConnectionBase *> waiting_; // put off by askLater
    bool busy_ = false; // a dialog or a derivation is under way
};
