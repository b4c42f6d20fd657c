#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <functional>

namespace mbdb_bytes {

// A stream of bytes (a file, or bytes in memory) read forward a window at a time: the window
// holds the bytes from the oldest one still needed to the newest one read, so that a file is
// parsed while its bytes are still in the processor's cache. Offsets count from the stream's
// start.
class ByteWindow {
public:
    // Fills up to `max` bytes at `into` and gives how many: 0 at the end, -1 on failure.
    using Reader = std::function<qint64(char *into, qint64 max)>;
    ByteWindow(Reader read, qsizetype chunkBytes);

    // Whether the bytes [at, at + n) are there, reading on as needed; false when the stream
    // ends (or fails) first. `at` is not before the mark.
    bool ensure(qint64 at, qint64 n) { return at + n <= end_ || fill(at + n); }
    // The byte at stream offset `offset`, once ensured.
    const char *at(qint64 offset) const { return buffer_.constData() + (offset - base_); }
    // The bytes before `offset` are needed no more.
    void mark(qint64 offset) { mark_ = offset; }
    // Reads on to the stream's end.
    void drain();
    qint64 bytesRead() const { return end_; }
    bool failed() const { return failed_; }

private:
    bool fill(qint64 upTo);

    Reader read_;
    qsizetype chunk_;
    QByteArray buffer_;
    qint64 base_ = 0; // the stream offset of buffer_[0]
    qint64 end_ = 0; // the stream offset after the last byte read
    qint64 mark_ = 0;
    bool ended_ = false;
    bool failed_ = false;
};

} // namespace mbdb_bytes
