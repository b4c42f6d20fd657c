// Test seam for an export caught while it writes, preloaded into the program under test: once
// LB_TEST_STALL_AFTER bytes in all have gone to regular files, the next write to one says
// "stalled" on standard error and waits for a signal, never to return. With
// LB_TEST_NO_TMPFILE set, no file without a name (O_TMPFILE) can be made, as on a file system
// that has none.
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" ssize_t write(int fd, const void *buffer, size_t count)
{
    using Write = ssize_t (*)(int, const void *, size_t);
    static const Write next = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
    static const char *limitText = std::getenv("LB_TEST_STALL_AFTER");
    static long long written = 0;
    struct stat st;
    if (!limitText || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return next(fd, buffer, count);
    const long long limit = std::atoll(limitText);
    if (written >= limit) {
        static const char note[] = "stalled\n";
        next(STDERR_FILENO, note, sizeof note - 1);
        for (;;)
            pause();
    }
    if (static_cast<long long>(count) > limit - written)
        count = static_cast<size_t>(limit - written);
    const ssize_t n = next(fd, buffer, count);
    if (n > 0)
        written += n;
    return n;
}

namespace {

using Open = int (*)(const char *, int, ...);

int openVia(const char *name, const char *path, int flags, va_list arguments)
{
    static const char *refuseUnnamed = std::getenv("LB_TEST_NO_TMPFILE");
    mode_t mode = 0;
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE)
        mode = va_arg(arguments, mode_t);
    if (refuseUnnamed && (flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    const Open next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, name));
    return next(path, flags, mode);
}

} // namespace

extern "C" int open(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const int fd = openVia("open", path, flags, arguments);
    va_end(arguments);
    return fd;
}

extern "C" int open64(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const int fd = openVia("open64", path, flags, arguments);
    va_end(arguments);
    return fd;
}
