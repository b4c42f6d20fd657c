#pragma once

#include <QByteArray>

#include <condition_variable>
#include <mutex>
#include <thread>

class DocumentSave;

// A document handed to its save while it is built, so that it is never held whole. The
// builder adopts the buffer it builds in and offers it at the end of each record; once it
// holds chunkBytes() the bytes go to the save and the buffer starts again at its beginning.
// Without a stream open on this thread, or for any other buffer, neither does anything and
// the builder's buffer ends up holding the whole document. The builder's result is the
// document's tail, for the save to write last.
//
// With more than one processor the chunks are written on a thread of the stream's own while
// the builder goes on with the next one in a second buffer; the save is used by one thread at
// a time, in the order of the chunks, and is the caller's again once the stream is gone.
class DocumentStream {
public:
    static constexpr qsizetype kChunkBytes = qsizetype(8) << 20;

    explicit DocumentStream(DocumentSave &save);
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

    DocumentSave &save_;
    QByteArray *buffer_ = nullptr;
    DocumentStream *previous_;
    // The chunk being written on the thread, and the thread's state.
    QByteArray pending_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool hasPending_ = false;
    bool closing_ = false;
    std::thread writer_;
    static thread_local DocumentStream *current_;
    static inline qsizetype chunkBytes_ = kChunkBytes;
};
