#include "SaveDocument.h"

#include <QFileInfo>
#include <QSaveFile>

bool saveDocument(const QUrl &url, const QByteArray &bytes, WriteError *error)
{
    auto fail = [&](const QString &message, const QString &path) {
        if (error)
            *error = WriteError {message, path};
        return false;
    };
    if (!url.isLocalFile())
        return fail(QStringLiteral("not a file location"), url.toString());
    const QString path = url.toLocalFile();
    // QSaveFile would put its temporary file beside a folder and then fail to replace it.
    if (QFileInfo(path).isDir())
        return fail(QStringLiteral("Is a directory"), path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString(), path);
    if (file.write(bytes) != bytes.size()) {
        const QString message = file.errorString();
        file.cancelWriting();
        return fail(message, path);
    }
    if (!file.commit())
        return fail(file.errorString(), path);
    return true;
}
