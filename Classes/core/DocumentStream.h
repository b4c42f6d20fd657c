#pragma once

#include "ParallelJobs.h"

#include <QByteArray>
#include <QByteArrayView>

#include <condition_variable>
#include <mutex>
#include <thread>

// Where a streamed document's chunks go, in order: a save, or an entry of an archive.
class DocumentSink {
public:
    // False once a write has failed; the sink keeps the reason.
    virtual bool write(QByteArrayView bytes) = 0;

protected:
    ~DocumentSink() = default;
};

// A document handed to its sink while it is built, so that it is never held whole. The
// builder adopts the buffer it builds in and offers it at the end of each record; once it
// holds chunkBytes() the bytes go to the sink and the buffer starts again at its beginning.
// Without a stream open on this thread, or for any other buffer, neither does anything and
// the builder's buffer ends up holding the whole document. The builder's result is the
// document's tail, for the sink to take last.
//
// With more than one processor the chunks are written on a thread of the stream's own while
// the builder goes on with the next one in a second buffer; the sink is used by one thread at
// a time, in the order of the chunks, and is the caller's again once the stream is gone.
class DocumentStream {
public:
    static constexpr qsizetype kChunkBytes = qsizetype(8) << 20;

    explicit DocumentStream(DocumentSink &sink);
    ~DocumentStream();
    DocumentStream(const DocumentStream &) = delete;
    DocumentStream &operator=(const DocumentStream &) = delete;

    // True when `buffer` is now the open stream's; the first buffer adopted wins.
    static bool adopt(QByteArray &buffer);
    static void offer(QByteArray &buffer)
    {
        if (current_ && current_->buffer_ == &buffer && buffer.size() >= chunkBytes_)
            current_->flush();
    }
    static qsizetype chunkBytes() { return chunkBytes_; }
    // Smaller chunks (tests).
    static void setChunkBytes(qsizetype bytes) { chunkBytes_ = bytes; }

private:
    void flush();
    void writeChunks();
    void waitForWriter(std::unique_lock<std::mutex> &lock);

    DocumentSink &sink_;
    QByteArray *buffer_ = nullptr;
    DocumentStream *previous_;
    // The chunk being written on the thread, and the thread's state.
    QByteArray pending_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool hasPending_ = false;
    bool closing_ = false;
    HelperThread writer_;
    static thread_local DocumentStream *current_;
    static inline qsizetype chunkBytes_ = kChunkBytes;
};
