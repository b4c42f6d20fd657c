#pragma once

#include <QByteArray>

class DocumentSave;

// A document handed to its save while it is built, so that it is never held whole. The
// builder adopts the buffer it builds in and offers it at the end of each record; once it
// holds chunkBytes() the bytes go to the save and the buffer starts again at its beginning.
// Without a stream open on this thread, or for any other buffer, neither does anything and
// the builder's buffer ends up holding the whole document. The builder's result is the
// document's tail, for the save to write last.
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

    DocumentSave &save_;
    QByteArray *buffer_ = nullptr;
    DocumentStream *previous_;
    static thread_local DocumentStream *current_;
    static inline qsizetype chunkBytes_ = kChunkBytes;
};
