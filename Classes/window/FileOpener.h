#pragma once

#include <QObject>
#include <QString>

// Hands a written file to the desktop and tells when nothing opened it. On Linux the desktop's
// own request starts "xdg-open" detached and reports success at once, so the opener runs here
// as a process of ours and its exit status counts: not found, not started, a crash or a status
// other than 0 is a failure.
class FileOpener final : public QObject {
    Q_OBJECT
public:
    explicit FileOpener(QObject *parent = nullptr);

    // Returns at once; `failed` follows, when it does, once the opener has ended.
    void open(const QString &path);

signals:
    void failed(const QString &path);
};
