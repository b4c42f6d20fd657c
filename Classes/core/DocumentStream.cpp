#include "DocumentStream.h"

#include "SaveDocument.h"

thread_local DocumentStream *DocumentStream::current_ = nullptr;

DocumentStream::DocumentStream(DocumentSave &save)
    : save_(save)
    , previous_(current_)
{
    current_ = this;
}

DocumentStream::~DocumentStream()
{
    current_ = previous_;
}

bool DocumentStream::adopt(QByteArray &buffer)
{
    if (!current_ || current_->buffer_)
        return false;
    current_->buffer_ = &buffer;
    return true;
}

void DocumentStream::flush()
{
    // A failed write is kept by the save and reported by its commit.
    save_.write(*buffer_);
    buffer_->resize(0); // keeps the capacity for the next chunk
}
