/*
 * Spreads numbered jobs over the calling thread and its helpers, which draw indexes from one
 * atomic counter, and makes threads wait for room under a byte limit.
 */
#include "ParallelJobs.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

void runJobs(std::size_t count, int threads, const std::function<void(std::size_t)> &job)
{
    std::atomic<std::size_t> next {0};
    const auto work = [&] {
        for (std::size_t i = next++; i < count; i = next++)
            job(i);
    };
    // The caller works too, so it is subtracted: 3 jobs with 8 threads start 2 helpers, and 0 jobs
    // start none.
    const std::size_t helpers = std::min(count, std::size_t(std::max(threads, 1))) - (count > 0);
    std::vector<std::thread> pool;
    try {
        pool.reserve(helpers);
        for (std::size_t i = 0; i < helpers; ++i)
            pool.emplace_back(work);
    } catch (const std::system_error &) {
        // Fewer threads than asked for: the caller's and those started share the jobs.
    } catch (const std::bad_alloc &) { }
    work();
    for (std::thread &t : pool)
        t.join();
}

int jobThreads(int cap)
{
    return std::clamp(QThread::idealThreadCount(), 1, std::max(cap, 1));
}

void ByteBudget::acquire(qint64 bytes)
{
    std::unique_lock lock(mutex_);
    // With no holders any request passes, so one larger than the whole limit goes ahead instead of
    // waiting forever.
    freed_.wait(lock, [&] { return holders_ == 0 || used_ + bytes <= limit_; });
    used_ += bytes;
    ++holders_;
}

void ByteBudget::release(qint64 bytes)
{
    {
        const std::lock_guard lock(mutex_);
        used_ -= bytes;
        --holders_;
    }
    freed_.notify_all();
}
