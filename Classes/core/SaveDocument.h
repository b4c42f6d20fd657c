#pragma once

#include "DocumentStream.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QUrl>

#include <concepts>
#include <span>
#include <vector>

struct stat;

// Why a document could not be written: the write's own message and the destination.
struct WriteError {
    QString message;
    QString path;
    QString text() const
    {
        return path.isEmpty() ? message : path + QStringLiteral(": ") + message;
    }
};

// A folder that no save may write into (a backup): its device and inode, so that another
// name of it (a link, a bind mount) is known too, and the name a refusal gives.
struct ProtectedFolder {
    QString name;
    quint64 device = 0;
    quint64 inode = 0;
};

// One document written to a local file: open() decides how, write() appends (in as many
// chunks as the caller likes), commit() finishes. Failures carry the system's own reason.
//
// - A regular file, or no file yet, is replaced atomically: the bytes go to a file beside it
//   that has no name until it is whole (O_TMPFILE; elsewhere a hidden ".NAME.XXXXXX", NAME
//   shortened where the folder allows no longer name), which is flushed to disk and then
//   takes the file's place, so that the destination holds the whole new document or what it
//   held before. An existing file keeps its permissions, and its owner and group where the
//   caller may set them.
// - A device, a named pipe or a socket is written in place; it is never replaced. So is one of
//   the process's own descriptors named as /dev/stdout, /dev/stderr or /dev/fd/N, through
//   that descriptor, whatever it refers to.
// - Symbolic links are followed to their target, except that a link in a sticky folder that
//   others may write to (such as /tmp) is followed only when it belongs to the caller or to
//   the folder's owner, the rule the kernel applies to opens with protected_symlinks.
// - A destination that is, or lies inside, one of the protected folders (by device and inode
//   of the destination and of each folder above it, once links are followed) is refused
//   before anything is made.
// A save that is not committed leaves the destination as it was.
class DocumentSave final : public DocumentSink {
public:
    explicit DocumentSave(
        const QString &path, std::span<const ProtectedFolder> protectedFolders = {});
    ~DocumentSave();
    DocumentSave(const DocumentSave &) = delete;
    DocumentSave &operator=(const DocumentSave &) = delete;

    bool open(WriteError *error);
    // False once a write has failed; the reason then comes from commit().
    bool write(QByteArrayView bytes) override;
    bool commit(WriteError *error);

    // From now on SIGINT, SIGTERM and SIGHUP (each unless it is ignored or handled already)
    // and exit() remove the named files of saves under way; then the signal ends the process
    // as it would have. For a program's main(), once.
    static void removeTemporariesOnSignals();

private:
    bool fail(WriteError *error, int errnum, const QString &path);
    bool fail(WriteError *error, const QString &message, const QString &path);
    void abandon();
    bool openTemporary(const struct stat *old, WriteError *error);
    bool replaceWithUnnamed(WriteError *error);
    bool writeAll(const char *data, qsizetype size);
    void writeBack();

    QString path_; // as given, for messages
    std::vector<ProtectedFolder> protected_;
    QByteArray target_; // the file that ends up holding the document
    QByteArray temporary_; // the named temporary file; empty when unnamed or writing in place
    int temporarySlot_ = -1; // where a signal finds its name
    bool unnamed_ = false; // an O_TMPFILE file, linked in by commit()
    bool targetExisted_ = false;
    int fd_ = -1;
    int writeErrno_ = 0;
    // Write-back of a temporary file, started chunk by chunk while the document is still being
    // built, so that the final flush waits for little: bytes written, bytes whose write-back has
    // started, bytes of that already on disk and out of the cache.
    qint64 written_ = 0;
    qint64 started_ = 0;
    qint64 settled_ = 0;
    bool writesBack_ = false;
};

// True when `url` names a local file; otherwise false with `error` filled.
bool isFileLocation(const QUrl &url, WriteError *error);

// Writes `bytes` to the file at `url` with DocumentSave. False with `error` filled when the
// location is no file or the write fails.
bool saveDocument(const QUrl &url, const QByteArray &bytes, WriteError *error,
    std::span<const ProtectedFolder> protectedFolders = {});

// The same, building the bytes only once the destination is known to be writable. No document
// is empty, so an empty build is one that failed (an archive that could not be finished): the
// save is not committed and the destination stays as it was.
template <std::invocable Build>
bool saveDocument(const QUrl &url, Build &&build, WriteError *error,
    std::span<const ProtectedFolder> protectedFolders = {})
{
    if (!isFileLocation(url, error))
        return false;
    DocumentSave save(url.toLocalFile(), protectedFolders);
    if (!save.open(error))
        return false;
    const QByteArray bytes(build());
    if (bytes.isEmpty()) {
        if (error)
            *error
                = WriteError {QStringLiteral("the document could not be made"), url.toLocalFile()};
        return false;
    }
    save.write(bytes);
    return save.commit(error);
}

// The same, the document handed to the save in chunks while `build` makes it (DocumentStream):
// the same bytes, never held whole.
template <std::invocable Build>
bool streamDocument(const QUrl &url, Build &&build, WriteError *error,
    std::span<const ProtectedFolder> protectedFolders = {})
{
    if (!isFileLocation(url, error))
        return false;
    DocumentSave save(url.toLocalFile(), protectedFolders);
    if (!save.open(error))
        return false;
    QByteArray tail;
    {
        DocumentStream stream(save);
        tail = QByteArray(build());
    }
    save.write(tail);
    return save.commit(error);
}
