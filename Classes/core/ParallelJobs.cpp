#include "ParallelJobs.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

HelperThread::HelperThread(std::function<void()> work)
{
    try {
        thread_ = std::thread(std::move(work));
    } catch (const std::system_error &) {
    } catch (const std::bad_alloc &) { }
}

HelperThread &HelperThread::operator=(HelperThread &&other)
{
    join();
    thread_ = std::move(other.thread_);
    return *this;
}

void runJobs(std::size_t count, int threads, const std::function<void(std::size_t)> &job)
{
    std::atomic<std::size_t> next {0};
    const auto work = [&] {
        for (std::size_t i = next++; i < count; i = next++)
            job(i);
    };
    const std::size_t helpers = std::min(count, std::size_t(std::max(threads, 1))) - (count > 0);
    std::vector<HelperThread> pool;
    try {
        pool.reserve(helpers);
    } catch (const std::bad_alloc &) {
        pool.clear();
    }
    // Fewer threads than asked for: the caller's and those started share the jobs.
    for (std::size_t i = 0; i < helpers && pool.size() < pool.capacity(); ++i) {
        HelperThread helper(work);
        if (!helper.joinable())
            break;
        pool.push_back(std::move(helper));
    }
    work();
    for (HelperThread &t : pool)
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
