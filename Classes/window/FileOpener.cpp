/*
 * Runs the desktop's opener for a path and reports failure through `failed`, which is not emitted
 * before open() has returned to the event loop when no opener is found.
 */
#include "FileOpener.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

FileOpener::FileOpener(QObject *parent)
    : QObject(parent)
{ }

void FileOpener::open(const QString &path)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    const auto fail = [this, path] { emit failed(path); };
    // Looked up on each open, so that an opener installed meanwhile is found.
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (program.isEmpty()) {
        // Put off to the event loop, so a caller gets the signal after open() has returned, as
        // with a process that fails later.
        QTimer::singleShot(0, this, fail);
        return;
    }
    auto *process = new QProcess(this);
    process->setProgram(program);
    process->setArguments({path});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A crash raises both errorOccurred and finished, while a failed start raises errorOccurred
    // alone. The crash is therefore reported here and the failed start below, so `failed` comes
    // once per open and the process is deleted once.
    connect(
        process, &QProcess::finished, this, [process, fail](int code, QProcess::ExitStatus status) {
            if (status != QProcess::NormalExit || code != 0)
                fail();
            process->deleteLater();
        });
    connect(process, &QProcess::errorOccurred, this, [process, fail](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        fail();
        process->deleteLater();
    });
    process->start();
#else
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        QTimer::singleShot(0, this, [this, path] { emit failed(path); });
#endif
}
