#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <concepts>

// Why a document could not be written: the write's own message and the destination.
struct WriteError {
    QString message;
    QString path;
    QString text() const
    {
        return path.isEmpty() ? message : path + QStringLiteral(": ") + message;
    }
};

// Writes `bytes` to the file at `url` atomically (a temporary file that then replaces the
// destination), so the destination holds the whole new document or what it held before.
// False with `error` filled when the location is no file or the write fails.
bool saveDocument(const QUrl &url, const QByteArray &bytes, WriteError *error);

// The same, building the bytes only once the location is known to be a file.
template <std::invocable Build> bool saveDocument(const QUrl &url, Build &&build, WriteError *error)
{
    if (!url.isLocalFile()) {
        if (error)
            *error = WriteError {QStringLiteral("not a file location"), url.toString()};
        return false;
    }
    return saveDocument(url, QByteArray(build()), error);
}
