#include "SaveDocument.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/random.h>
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

// The names of temporary files under way, for a signal handler to remove: a fixed table, since
// a handler may neither allocate nor lock. A slot is free, being filled, holding a name, or
// taken by the handler (which no save waits for: the process ends right after).
enum SlotState { kFree, kFilling, kNamed, kRemoving };
constexpr int kTemporarySlots = 16;
struct TemporarySlot {
    std::atomic<int> state {kFree};
    char path[PATH_MAX];
};
TemporarySlot temporarySlots[kTemporarySlots];
static_assert(std::atomic<int>::is_always_lock_free);

// The slot that now holds `path`; -1 when none is free (that name is then left to the save).
int rememberTemporary(const QByteArray &path)
{
    if (path.size() >= PATH_MAX)
        return -1;
    for (int i = 0; i < kTemporarySlots; ++i) {
        TemporarySlot &slot = temporarySlots[i];
        int expected = kFree;
        if (slot.state.compare_exchange_strong(expected, kFilling)) {
            std::memcpy(slot.path, path.constData(), size_t(path.size()) + 1);
            slot.state.store(kNamed);
            return i;
        }
    }
    return -1;
}

void forgetTemporary(int slot)
{
    if (slot < 0)
        return;
    int expected = kNamed;
    temporarySlots[slot].state.compare_exchange_strong(expected, kFree);
}

// Async-signal-safe.
extern "C" void removeTemporaries()
{
    for (TemporarySlot &slot : temporarySlots) {
        int expected = kNamed;
        if (slot.state.compare_exchange_strong(expected, kRemoving))
            ::unlink(slot.path);
    }
}

extern "C" void removeTemporariesAndEnd(int signal)
{
    removeTemporaries();
    struct sigaction fallback { };
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    // Blocked until the handler returns, then the default action ends the process.
    ::raise(signal);
}

// ".NAME.XXXXXX" in `folder` for the file NAME, NAME cut (at a character's boundary) so that
// the whole fits the longest name the folder takes.
QByteArray temporaryName(const QByteArray &folder, const QByteArray &name)
{
    long longest = ::pathconf(folder.constData(), _PC_NAME_MAX);
    if (longest <= 0)
        longest = NAME_MAX;
    constexpr qsizetype kAdded = 8; // the dot before, ".XXXXXX" after
    qsizetype keep = std::clamp(qsizetype(longest) - kAdded, qsizetype(0), name.size());
    while (keep > 0 && keep < name.size() && (uchar(name[keep]) & 0xC0) == 0x80)
        --keep;
    return (folder.endsWith('/') ? folder : folder + '/') + '.' + name.left(keep) + ".XXXXXX";
}

// Fills the trailing XXXXXX of `name` afresh, as mkstemp would.
void randomSuffix(QByteArray &name)
{
    static constexpr char kLetters[]
        = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[6];
    if (::getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) {
        const auto seed = quint64(::getpid()) * 0x9E3779B97F4A7C15ull ^ quint64(std::time(nullptr))
            ^ quint64(std::clock());
        for (size_t i = 0; i < sizeof random; ++i)
            random[i] = uchar(seed >> (8 * i));
    }
    for (size_t i = 0; i < sizeof random; ++i)
        name[name.size() - 6 + qsizetype(i)] = kLetters[random[i] % (sizeof kLetters - 1)];
}

// The name through which the kernel links an open file in.
QByteArray descriptorPath(int fd)
{
    return QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(fd);
}

// Gives the unnamed file open as `fd` the name `name`: through /proc, or where that is refused
// (a sandbox), by the descriptor itself, which needs the right to read any file (root). False
// with errno set as the first way failed.
bool linkIn(int fd, const QByteArray &name)
{
    if (::linkat(
            AT_FDCWD, descriptorPath(fd).constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW)
        == 0)
        return true;
    const int first = errno;
    if (first == EEXIST || first == ENAMETOOLONG || first == ENOSPC || first == EDQUOT
        || first == EROFS)
        return false;
    if (::linkat(fd, "", AT_FDCWD, name.constData(), AT_EMPTY_PATH) == 0)
        return true;
    errno = first;
    return false;
}

// A file in `folder` that has no name until commit() links it in (O_TMPFILE): it leaves nothing
// behind, however the process ends. -1 where the file system has no such files, or where /proc,
// through which it is linked in, is not there.
int openUnnamed(const QByteArray &folder)
{
#ifdef O_TMPFILE
    const int fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    if (::access(descriptorPath(fd).constData(), F_OK) == 0)
        return fd;
    ::close(fd);
#else
    Q_UNUSED(folder);
#endif
    return -1;
}

// The protected folder that `target` is or lies in: the target itself when it exists (`st`),
// then every folder above it, the first once its links are resolved. Null for none.
const ProtectedFolder *protectedFolderOf(
    std::span<const ProtectedFolder> folders, const QByteArray &target, const struct stat *st)
{
    if (folders.empty())
        return nullptr;
    const auto match = [&](const struct stat &s) -> const ProtectedFolder * {
        for (const ProtectedFolder &folder : folders) {
            if (folder.device == quint64(s.st_dev) && folder.inode == quint64(s.st_ino))
                return &folder;
        }
        return nullptr;
    };
    if (st) {
        if (const ProtectedFolder *found = match(*st))
            return found;
    }
    // Without links, each folder above is one the file would really lie in.
    char *real = ::realpath(folderOf(target).constData(), nullptr);
    if (!real)
        return nullptr; // nothing can be made there either
    QByteArray folder(real);
    std::free(real);
    for (;;) {
        struct stat above;
        if (::stat(folder.constData(), &above) == 0) {
            if (const ProtectedFolder *found = match(above))
                return found;
        }
        if (folder == "/")
            return nullptr;
        folder = folderOf(folder);
    }
}
} // namespace

DocumentSave::DocumentSave(const QString &path, std::span<const ProtectedFolder> protectedFolders)
    : path_(path)
    , protected_(protectedFolders.begin(), protectedFolders.end())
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
    unnamed_ = false;
    if (!temporary_.isEmpty())
        ::unlink(temporary_.constData());
    forgetTemporary(std::exchange(temporarySlot_, -1));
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
    if (const ProtectedFolder *backup
        = protectedFolderOf(protected_, target_, r.exists ? &r.st : nullptr))
        return fail(
            error, QStringLiteral("refusing to write inside the backup ") + backup->name, path_);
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
    return openTemporary(r.exists ? &r.st : nullptr, error);
}

bool DocumentSave::openTemporary(const struct stat *old, WriteError *error)
{
    const QByteArray folder = folderOf(target_);
    targetExisted_ = old != nullptr;
    fd_ = openUnnamed(folder);
    unnamed_ = fd_ >= 0;
    if (!unnamed_) {
        QByteArray name = temporaryName(folder, target_.mid(target_.lastIndexOf('/') + 1));
        fd_ = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd_ < 0)
            return fail(error, errno, path_);
        temporary_ = name;
        temporarySlot_ = rememberTemporary(name);
    }
    // The owner first: changing it may clear the set-user-ID and set-group-ID bits. Another
    // user's file keeps its owner only for a caller who may give files away (root); a group
    // of the caller's stays in any case.
    if (old && (old->st_uid != ::geteuid() || old->st_gid != ::getegid())) {
        // EINVAL: an owner that this user namespace cannot name.
        const auto refused = [] { return errno == EPERM || errno == EINVAL; };
        if (::fchown(fd_, old->st_uid, old->st_gid) != 0) {
            if (!refused())
                return fail(error, errno, path_);
            if (::fchown(fd_, uid_t(-1), old->st_gid) != 0 && !refused())
                return fail(error, errno, path_);
        }
    }
    const mode_t mode = old ? (old->st_mode & 07777) : (0666 & ~currentUmask());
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
    if (temporary_.isEmpty() && !unnamed_) { // written in place
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc == 0 || errno == EINTR || fail(error, errno, path_);
    }
    // Durable before it replaces anything: some file systems report a full disk only here.
    if (::fsync(fd_) != 0)
        return fail(error, errno, path_);
    if (unnamed_)
        return replaceWithUnnamed(error);
    const int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0 && errno != EINTR)
        return fail(error, errno, path_);
    if (::rename(temporary_.constData(), target_.constData()) != 0)
        return fail(error, errno, path_);
    forgetTemporary(std::exchange(temporarySlot_, -1));
    temporary_.clear();
    return true;
}

bool DocumentSave::replaceWithUnnamed(WriteError *error)
{
    // Where there was no file, the document takes its name at once; a file that has appeared
    // since is replaced as an old one is.
    if (!targetExisted_) {
        if (linkIn(fd_, target_)) {
            unnamed_ = false;
            ::close(std::exchange(fd_, -1)); // flushed already: nothing is left to report
            return true;
        }
        if (errno != EEXIST)
            return fail(error, errno, path_);
    }
    // A link cannot replace a file: a hidden name beside it, then renamed over it.
    QByteArray name = temporaryName(folderOf(target_), target_.mid(target_.lastIndexOf('/') + 1));
    for (int tries = 0;; ++tries) {
        randomSuffix(name);
        if (linkIn(fd_, name))
            break;
        if (errno != EEXIST || tries == 100)
            return fail(error, errno, path_);
    }
    temporary_ = name;
    temporarySlot_ = rememberTemporary(name);
    if (::rename(temporary_.constData(), target_.constData()) != 0)
        return fail(error, errno, path_);
    forgetTemporary(std::exchange(temporarySlot_, -1));
    temporary_.clear();
    unnamed_ = false;
    ::close(std::exchange(fd_, -1)); // flushed already: nothing is left to report
    return true;
}

void DocumentSave::removeTemporariesOnSignals()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction old;
            if (::sigaction(signal, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO)
                || old.sa_handler != SIG_DFL)
                continue;
            struct sigaction remove { };
            remove.sa_handler = removeTemporariesAndEnd;
            sigemptyset(&remove.sa_mask);
            for (const int other : {SIGINT, SIGTERM, SIGHUP})
                sigaddset(&remove.sa_mask, other);
            remove.sa_flags = SA_RESTART;
            ::sigaction(signal, &remove, nullptr);
        }
        std::atexit(removeTemporaries);
    });
}

bool isFileLocation(const QUrl &url, WriteError *error)
{
    if (url.isLocalFile())
        return true;
    if (error)
        *error = WriteError {QStringLiteral("not a file location"), url.toString()};
    return false;
}

bool saveDocument(const QUrl &url, const QByteArray &bytes, WriteError *error,
    std::span<const ProtectedFolder> protectedFolders)
{
    return saveDocument(
        url, [&] { return bytes; }, error, protectedFolders);
}
