#include "DocumentStream.h"

#include <system_error>

thread_local DocumentStream *DocumentStream::current_ = nullptr;

DocumentStream::DocumentStream(DocumentSink &sink)
    : sink_(sink)
    , previous_(current_)
{
    current_ = this;
    // On one processor the thread would only take turns with the builder; without a thread
    // the chunks are written in turn as well.
    if (std::thread::hardware_concurrency() > 1) {
        writer_ = HelperThread([this] { writeChunks(); });
    }
}

DocumentStream::~DocumentStream()
{
    if (writer_.joinable()) {
        {
            std::unique_lock lock(mutex_);
            waitForWriter(lock);
            closing_ = true;
        }
        changed_.notify_all();
        writer_.join();
    }
    current_ = previous_;
}

bool DocumentStream::adopt(QByteArray &buffer)
{
    if (!current_ || current_->buffer_)
        return false;
    current_->buffer_ = &buffer;
    return true;
}

void DocumentStream::waitForWriter(std::unique_lock<std::mutex> &lock)
{
    changed_.wait(lock, [this] { return !hasPending_; });
}

void DocumentStream::flush()
{
    // A failed write is kept by the sink and reported by it at its end.
    if (!writer_.joinable()) {
        sink_.write(*buffer_);
        buffer_->resize(0); // keeps the capacity for the next chunk
        return;
    }
    {
        std::unique_lock lock(mutex_);
        waitForWriter(lock);
        // The builder goes on in the buffer of the chunk before, written by now.
        if (pending_.capacity() < buffer_->capacity())
            pending_.reserve(buffer_->capacity());
        pending_.swap(*buffer_);
        buffer_->resize(0);
        hasPending_ = true;
    }
    changed_.notify_all();
}

void DocumentStream::writeChunks()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return hasPending_ || closing_; });
        if (!hasPending_)
            return;
        lock.unlock();
        sink_.write(pending_);
        lock.lock();
        hasPending_ = false;
        changed_.notify_all();
    }
}
