#include "BackupUnlocker.h"

#include "ConnectionBase.h"
#include "core/ParallelJobs.h"

#include <QApplication>
#include <QEventLoop>
#include <QInputDialog>
#include <QLineEdit>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTimer>

namespace {

// The password as UTF-8 in a buffer of its own; the dialog's copies go with the dialog.
SecureBytes utf8Secret(QString &text)
{
    QByteArray utf8 = text.toUtf8();
    SecureBytes secret(utf8);
    wipeSecret(utf8.data(), utf8.size());
    // The size counts UTF-16 units, so it is turned into bytes to wipe the whole text.
    wipeSecret(text.data(), text.size() * qsizetype(sizeof(QChar)));
    return secret;
}

} // namespace

BackupUnlocker::BackupUnlocker(QWidget *window, QStatusBar *status, QObject *parent)
    : QObject(parent)
    , window_(window)
    , status_(status)
{ }

bool BackupUnlocker::wantsPassword(const ConnectionBase *backup) const
{
    return backup
        && (waiting_.contains(backup) || (backup->needsPassword() && !asked_.contains(backup)));
}

bool BackupUnlocker::ask(ConnectionBase *backup)
{
    if (!backup || !backup->needsPassword() || asked_.contains(backup))
        return backup && backup->keys() && backup->keys()->isUnlocked();
    asked_.insert(backup);
    busy_ = true;
    const auto done = qScopeGuard([this] { busy_ = false; });
    QString prompt = qtTrId("PasswordPrompt").arg(backup->isolatedName());
    for (;;) {
        QInputDialog dialog(window_);
        dialog.setWindowTitle(qtTrId("PasswordTitle"));
        dialog.setLabelText(prompt);
        dialog.setTextEchoMode(QLineEdit::Password);
        dialog.setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        QString text = dialog.textValue();
        dialog.setTextValue(QString());
        const SecureBytes password = utf8Secret(text);

        // The derivation alone may take seconds (millions of iterations): off the main thread.
        const KeyBag bag = backup->keys()->keyBag();
        SecureBytes key;
        QEventLoop loop;
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        status_->showMessage(qtTrId("PasswordUnlocking").arg(backup->isolatedName()));
        HelperThread worker([&] {
            key = bag.passwordKey(password.view());
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        if (worker.joinable()) {
            loop.exec(QEventLoop::ExcludeUserInputEvents);
            worker.join();
        } else {
            key = bag.passwordKey(password.view());
        }
        status_->clearMessage();
        QGuiApplication::restoreOverrideCursor();

        if (backup->keys()->unlockWithPasswordKey(key))
            return true;
        prompt = qtTrId("PasswordWrong").arg(backup->isolatedName());
    }
}

void BackupUnlocker::askLater(ConnectionBase *backup, std::function<void()> then)
{
    if (waiting_.contains(backup))
        return;
    waiting_.insert(backup);
    QTimer::singleShot(0, this, [this, backup, then = std::move(then)] {
        // One dialog at a time: another backup waits for the first to be done.
        if (busy_) {
            // Removed first, or the retry would find the backup still waiting and return at once.
            waiting_.remove(backup);
            QTimer::singleShot(100, this, [this, backup, then] { askLater(backup, then); });
            return;
        }
        ask(backup);
        waiting_.remove(backup);
        // Called whether or not the backup was unlocked.
        then();
    });
}
