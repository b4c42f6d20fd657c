// Test seam for a full file system, preloaded into the program under test: write() to a
// regular file fails with ENOSPC once LB_TEST_ENOSPC_AFTER bytes in all have gone to regular
// files (the write that reaches the limit is cut short there, as a file system does).
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" ssize_t write(int fd, const void *buffer, size_t count)
{
    using Write = ssize_t (*)(int, const void *, size_t);
    static const Write next = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
    static const char *limitText = std::getenv("LB_TEST_ENOSPC_AFTER");
    static long long written = 0;
    struct stat st;
    if (!limitText || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return next(fd, buffer, count);
    const long long limit = std::atoll(limitText);
    if (written >= limit) {
        errno = ENOSPC;
        return -1;
    }
    if (static_cast<long long>(count) > limit - written)
        count = static_cast<size_t>(limit - written);
    const ssize_t n = next(fd, buffer, count);
    if (n > 0)
        written += n;
    return n;
}
