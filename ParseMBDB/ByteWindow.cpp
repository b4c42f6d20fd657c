#include "ByteWindow.h"

#include <algorithm>
#include <cstring>

namespace mbdb_bytes {

ByteWindow::ByteWindow(Reader read, qsizetype chunkBytes)
    : read_(std::move(read))
    , chunk_(std::max<qsizetype>(chunkBytes, 1))
{ }

bool ByteWindow::fill(qint64 upTo)
{
    if (ended_)
        return false;
    // What is still needed moves to the front; the window grows only for a record larger than
    // it, never past what that record needs.
    if (mark_ > base_) {
        const qint64 keep = end_ - mark_;
        if (keep > 0)
            std::memmove(buffer_.data(), at(mark_), size_t(keep));
        base_ = mark_;
    }
    const qint64 need = std::max<qint64>(upTo - base_, chunk_);
    if (need > buffer_.size())
        buffer_.resize(qsizetype(need));
    while (end_ < upTo) {
        const qint64 got = read_(buffer_.data() + (end_ - base_), buffer_.size() - (end_ - base_));
        if (got <= 0) {
            ended_ = true;
            failed_ = got < 0;
            return false;
        }
        end_ += got;
    }
    return true;
}

void ByteWindow::drain()
{
    while (!ended_) {
        mark_ = end_;
        fill(end_ + 1);
    }
}

} // namespace mbdb_bytes
