#pragma once

#include <QtGlobal>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>

// A function started on a thread of its own, joined by join() or at the latest on destruction.
// When no thread can be started it is not joinable and has run nothing: the caller does the
// work itself, in turn.
class HelperThread {
public:
    HelperThread() = default;
    explicit HelperThread(std::function<void()> work);
    HelperThread(HelperThread &&) = default;
    HelperThread &operator=(HelperThread &&other);
    ~HelperThread() { join(); }

    bool joinable() const { return thread_.joinable(); }
    void join()
    {
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::thread thread_;
};

// Runs job(0) ... job(count - 1), each once, on up to `threads` threads (the caller's among
// them) and returns when all are done. Jobs start in index order but may end in any order;
// each must catch what it throws. With one thread, or when no thread can be started, the
// caller runs them all in order.
void runJobs(std::size_t count, int threads, const std::function<void(std::size_t)> &job);

// The threads worth starting for work that reads and parses files: the processors this process
// may run on, at most `cap`.
int jobThreads(int cap);

// Bytes that jobs running at once may hold: a job waits for its share until the others have
// given back enough. A job alone always gets its share, however large, so none waits forever.
class ByteBudget {
public:
    explicit ByteBudget(qint64 limit)
        : limit_(limit)
    { }
    // A job's share, held from construction until destruction.
    class Share {
    public:
        Share(ByteBudget &budget, qint64 bytes)
            : budget_(budget)
            , bytes_(bytes)
        {
            budget_.acquire(bytes_);
        }
        ~Share() { budget_.release(bytes_); }
        Share(const Share &) = delete;
        Share &operator=(const Share &) = delete;

    private:
        ByteBudget &budget_;
        const qint64 bytes_;
    };

private:
    void acquire(qint64 bytes);
    void release(qint64 bytes);

    const qint64 limit_;
    qint64 used_ = 0;
    int holders_ = 0;
    std::mutex mutex_;
    std::condition_variable freed_;
};
