#include "SaveDocument.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kMaxLinks = 40; // as the kernel allows before ELOOP
constexpr qsizetype kWriteBackBytes = qsizetype(8) << 20;
// How far the chunks that must be on disk trail the last one written.
constexpr qint64 kWriteBackLag = qint64(16) << 20;
constexpr int kReaderWaitMs = 1000; // how long a named pipe may go without a reader

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

// The kernel's protected_symlinks rule: in a sticky folder that everyone may write to, a link
// is followed only by its owner, or when the folder's owner owns it too.
bool mayFollow(const QByteArray &link, const struct stat &linkStat)
{
    struct stat folder;
    if (::stat(folderOf(link).constData(), &folder) != 0)
        return true;
    const bool sticky = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return !sticky || linkStat.st_uid == ::geteuid() || linkStat.st_uid == folder.st_uid;
}

struct Resolved {
    QByteArray path; // the last link's target, or the path itself
    bool exists = false;
    struct stat st { };
    QByteArray refusedLink; // set when a link may not be followed
    int errnum = 0;
};

// Follows the chain of links at `path` one link at a time, so that each can be checked.
Resolved resolve(const QByteArray &path)
{
    Resolved r;
    r.path = path;
    for (int hops = 0;; ++hops) {
        struct stat st;
        if (::lstat(r.path.constData(), &st) != 0) {
            if (errno != ENOENT)
                r.errnum = errno;
            return r;
        }
        if (!S_ISLNK(st.st_mode)) {
            r.exists = true;
            r.st = st;
            return r;
        }
        if (!mayFollow(r.path, st)) {
            r.refusedLink = r.path;
            return r;
        }
        if (hops == kMaxLinks) {
            r.errnum = ELOOP;
            return r;
        }
        QByteArray target(qsizetype(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        const ssize_t n = ::readlink(r.path.constData(), target.data(), size_t(target.size()));
        if (n < 0) {
            r.errnum = errno;
            return r;
        }
        target.truncate(n);
        r.path = target.startsWith('/') ? target : folderOf(r.path) + '/' + target;
    }
}

// A named pipe without a reader would block the open; wait for one only so long.
int openInPlace(const QByteArray &path, bool pipe)
{
    const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
    if (!pipe)
        return ::open(path.constData(), flags);
    for (int waited = 0;; waited += 10) {
        const int fd = ::open(path.constData(), flags | O_NONBLOCK);
        if (fd >= 0) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        if (errno != ENXIO || waited >= kReaderWaitMs)
            return -1;
        const struct timespec pause {
            0, 10 * 1000 * 1000
        };
        ::nanosleep(&pause, nullptr);
    }
}

// The descriptor that a name of one of the process's own open files stands for: /dev/stdout,
// /dev/stderr, /dev/fd/N, /proc/self/fd/N. Written through that very descriptor, so that what
// the shell set up (a pipe, a file opened to append) is kept as it is.
int ownDescriptor(const QByteArray &path)
{
    if (path == "/dev/stdout")
        return STDOUT_FILENO;
    if (path == "/dev/stderr")
        return STDERR_FILENO;
    for (const char *prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        if (!path.startsWith(prefix))
            continue;
        bool ok = false;
        const int fd = path.mid(qsizetype(std::strlen(prefix))).toInt(&ok);
        return ok && fd >= 0 ? fd : -1;
    }
    return -1;
}

mode_t currentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// A reader that went away gives EPIPE here, not a signal that would end the program.
class PipeSignalBlocked {
public:
    PipeSignalBlocked()
    {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    }
    ~PipeSignalBlocked()
    {
        if (!wasPending_) {
            const struct timespec none {
                0, 0
            };
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE))
                sigtimedwait(&pipe_, nullptr, &none);
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    PipeSignalBlocked(const PipeSignalBlocked &) = delete;
    PipeSignalBlocked &operator=(const PipeSignalBlocked &) = delete;

private:
    sigset_t pipe_, old_;
    bool wasPending_ = false;
};

} // namespace

DocumentSave::DocumentSave(const QString &path)
    : path_(path)
{ }

DocumentSave::~DocumentSave()
{
    abandon();
}

void DocumentSave::abandon()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    writesBack_ = false;
    if (!temporary_.isEmpty())
        ::unlink(temporary_.constData());
    temporary_.clear();
}

bool DocumentSave::fail(WriteError *error, int errnum, const QString &path)
{
    return fail(error, QString::fromLocal8Bit(std::strerror(errnum)), path);
}

bool DocumentSave::fail(WriteError *error, const QString &message, const QString &path)
{
    abandon();
    if (error)
        *error = WriteError {message, path};
    return false;
}

bool DocumentSave::open(WriteError *error)
{
    abandon();
    writeErrno_ = 0;
    if (const int own = ownDescriptor(QFile::encodeName(path_)); own >= 0) {
        fd_ = ::fcntl(own, F_DUPFD_CLOEXEC, 0);
        return fd_ >= 0 || fail(error, errno, path_);
    }
    const Resolved r = resolve(QFile::encodeName(path_));
    if (!r.refusedLink.isEmpty())
        return fail(error, QStringLiteral("refusing to follow a link owned by another user"),
            QFile::decodeName(r.refusedLink));
    if (r.errnum)
        return fail(error, r.errnum, path_);
    target_ = r.path;
    if (r.exists && S_ISDIR(r.st.st_mode))
        return fail(error, EISDIR, path_);

    // Not a regular file: a device, a named pipe, or a link the kernel alone can follow
    // (/dev/fd/N of a pipe). Written where it is.
    struct stat followed;
    const bool special = r.exists ? !S_ISREG(r.st.st_mode)
                                  : ::stat(QFile::encodeName(path_).constData(), &followed) == 0
            && !S_ISREG(followed.st_mode);
    if (special) {
        if (!r.exists)
            target_ = QFile::encodeName(path_);
        const bool pipe = r.exists ? S_ISFIFO(r.st.st_mode) : S_ISFIFO(followed.st_mode);
        fd_ = openInPlace(target_, pipe);
        return fd_ >= 0 || fail(error, errno, path_);
    }

    QByteArray name
        = folderOf(target_) + '/' + '.' + target_.mid(target_.lastIndexOf('/') + 1) + ".XXXXXX";
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0)
        return fail(error, errno, path_);
    temporary_ = name;
    const mode_t mode = r.exists ? (r.st.st_mode & 07777) : (0666 & ~currentUmask());
    if (::fchmod(fd_, mode) != 0)
        return fail(error, errno, path_);
    written_ = started_ = settled_ = 0;
#ifdef __linux__
    writesBack_ = true;
#endif
    return true;
}

bool DocumentSave::write(QByteArrayView bytes)
{
    if (fd_ < 0 || writeErrno_)
        return false;
    PipeSignalBlocked blocked;
    // In pieces, so that the disk takes the first while the next are copied.
    const char *data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const qsizetype piece = writesBack_ ? std::min(left, kWriteBackBytes) : left;
        if (!writeAll(data, piece))
            return false;
        data += piece;
        left -= piece;
        writeBack();
        if (writeErrno_)
            return false;
    }
    return true;
}

bool DocumentSave::writeAll(const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            writeErrno_ = errno;
            return false;
        }
        data += n;
        size -= n;
        written_ += n;
    }
    return true;
}

void DocumentSave::writeBack()
{
#ifdef __linux__
    if (!writesBack_ || written_ - started_ < kWriteBackBytes)
        return;
    // A write-back error is the write's: once waited for here, the final fsync no longer
    // reports it. A file system without this call leaves it all to the fsync.
    const auto failed = [this](int errnum) {
        if (errnum == EINVAL || errnum == ENOSYS || errnum == ESPIPE || errnum == EOPNOTSUPP)
            writesBack_ = false;
        else
            writeErrno_ = errnum;
    };
    if (::sync_file_range(fd_, started_, written_ - started_, SYNC_FILE_RANGE_WRITE) != 0)
        return failed(errno);
    // The chunks before have had the time of the later ones to reach the disk. Dropped from the
    // cache once there, a large document does not fill the memory with pages nobody reads
    // again.
    const qint64 settle = started_ - kWriteBackLag;
    if (settle > settled_) {
        if (::sync_file_range(fd_, settled_, settle - settled_,
                SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER)
            != 0)
            return failed(errno);
        ::posix_fadvise(fd_, settled_, settle - settled_, POSIX_FADV_DONTNEED);
        settled_ = settle;
    }
    started_ = written_;
#endif
}

bool DocumentSave::commit(WriteError *error)
{
    if (fd_ < 0)
        return fail(error, EBADF, path_);
    if (writeErrno_)
        return fail(error, writeErrno_, path_);
    if (temporary_.isEmpty()) {
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc == 0 || errno == EINTR || fail(error, errno, path_);
    }
    // Durable before it replaces anything: some file systems report a full disk only here.
    if (::fsync(fd_) != 0)
        return fail(error, errno, path_);
    const int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0 && errno != EINTR)
        return fail(error, errno, path_);
    if (::rename(temporary_.constData(), target_.constData()) != 0)
        return fail(error, errno, path_);
    temporary_.clear();
    return true;
}

bool isFileLocation(const QUrl &url, WriteError *error)
{
    if (url.isLocalFile())
        return true;
    if (error)
        *error = WriteError {QStringLiteral("not a file location"), url.toString()};
    return false;
}

bool saveDocument(const QUrl &url, const QByteArray &bytes, WriteError *error)
{
    return saveDocument(
        url, [&] { return bytes; }, error);
}
