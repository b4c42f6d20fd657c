/*
 * Builds a zip archive in a byte array by giving minizip file callbacks that work on a Sink
 * instead of a file. The constructor starts the archive, entries then pass one at a time through
 * open(), write() and close(), and finish() ends the archive and moves the bytes out. A failure in
 * any step stays in failed_, so that finish() gives no damaged archive. Once finish() has run,
 * zip_ is null and further entries are refused.
 */
#include "ZipWriter.h"

#include <zip.h>

#include <algorithm>
#include <cstring>

// minizip writes through file callbacks; these keep the archive in a byte array. It seeks
// back to complete each entry's local header, so writes may land inside what is there.
struct ZipWriter::Sink {
    QByteArray bytes;
    qint64 pos = 0;

    // The opaque pointer is the Sink set in the constructor; returned as the stream, it comes back
    // to the other callbacks.
    static voidpf open(voidpf opaque, const void *, int) { return opaque; }
    static uLong read(voidpf, voidpf, void *, uLong) { return 0; }
    static uLong write(voidpf, voidpf stream, const void *buf, uLong size)
    {
        auto *s = static_cast<Sink *>(stream);
        const qint64 end = s->pos + qint64(size);
        // Grows only when the write passes the end. With 100 bytes held and pos at 14, a write of
        // 12 replaces bytes 14 to 25 and the size stays 100.
        if (end > s->bytes.size())
            s->bytes.resize(end);
        std::memcpy(s->bytes.data() + s->pos, buf, size);
        s->pos = end;
        return size;
    }
    static ZPOS64_T tell(voidpf, voidpf stream)
    {
        return ZPOS64_T(static_cast<Sink *>(stream)->pos);
    }
    static long seek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
    {
        auto *s = static_cast<Sink *>(stream);
        qint64 base = 0;
        if (origin == ZLIB_FILEFUNC_SEEK_CUR)
            base = s->pos;
        else if (origin == ZLIB_FILEFUNC_SEEK_END)
            base = s->bytes.size();
        const qint64 to = base + qint64(offset);
        // A position past the end is refused, so write() never leaves a gap of unset bytes.
        if (to < 0 || to > s->bytes.size())
            return -1;
        s->pos = to;
        return 0;
    }
    static int close(voidpf, voidpf) { return 0; }
    static int error(voidpf, voidpf) { return 0; }
};

ZipWriter::ZipWriter(int level)
    : sink_(std::make_unique<Sink>())
    , level_(std::clamp(level, 1, 9))
{
    zlib_filefunc64_def io {};
    io.zopen64_file = &Sink::open;
    io.zread_file = &Sink::read;
    io.zwrite_file = &Sink::write;
    io.ztell64_file = &Sink::tell;
    io.zseek64_file = &Sink::seek;
    io.zclose_file = &Sink::close;
    io.zerror_file = &Sink::error;
    // minizip keeps this raw pointer until zipClose, so the Sink must stay at its address for as
    // long as zip_ is open.
    io.opaque = sink_.get();
    zip_ = zipOpen2_64("", APPEND_STATUS_CREATE, nullptr, &io);
    failed_ = zip_ == nullptr;
}

ZipWriter::~ZipWriter()
{
    // Frees minizip's state when finish() was not called. The callbacks still write here, which
    // works because sink_ is destroyed only after this body.
    if (zip_)
        zipClose(zip_, nullptr);
}

bool ZipWriter::add(const char *name, const QByteArray &data)
{
    if (!open(name, quint64(data.size())))
        return false;
    write(data);
    return close(); // closed even after a failed write, as minizip expects
}

void ZipWriter::reserve(qsizetype bytes)
{
    sink_->bytes.reserve(bytes);
}

bool ZipWriter::open(const char *name, quint64 maxSize)
{
    if (failed_ || !zip_)
        return false;
    zip_fileinfo info {};
    info.tmz_date.tm_year = 1980;
    // Months count from 0 and days from 1, so this is 1 January.
    info.tmz_date.tm_mon = 0;
    info.tmz_date.tm_mday = 1;
    info.external_fa = 0100644u << 16; // a regular file, rw-r--r--
    constexpr uLong kMadeByUnix = (3u << 8) | 20u; // Unix, version 2.0
    // Sizes past 32 bits need the zip64 extensions, which older readers lack.
    const int zip64 = maxSize >= 0xffffffffu ? 1 : 0;
    // Negative window bits ask for raw deflate data without a zlib header, the form zip entries
    // hold.
    if (zipOpenNewFileInZip4_64(zip_, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
            level_, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, kMadeByUnix, 0,
            zip64)
        != ZIP_OK) {
        failed_ = true;
        return false;
    }
    return true;
}

bool ZipWriter::write(QByteArrayView data)
{
    const char *p = data.data();
    qint64 left = data.size();
    if (!zip_)
        return false;
    while (left > 0 && !failed_) {
        // minizip takes the length as unsigned int, so large data goes in pieces of at most 1 GiB:
        // 2.5 GiB takes three calls. Empty data skips the loop and succeeds unless the archive had
        // failed before.
        const unsigned chunk = unsigned(std::min<qint64>(left, 1 << 30));
        failed_ = zipWriteInFileInZip(zip_, p, chunk) != ZIP_OK;
        p += chunk;
        left -= chunk;
    }
    return !failed_;
}

bool ZipWriter::close()
{
    if (!zip_)
        return false;
    // The call stands left of || so that the entry is closed even when failed_ is already set.
    failed_ = zipCloseFileInZip(zip_) != ZIP_OK || failed_;
    return !failed_;
}

std::optional<QByteArray> ZipWriter::finish()
{
    if (!zip_)
        return std::nullopt;
    const bool closed = zipClose(zip_, nullptr) == ZIP_OK;
    // The handle is gone whatever zipClose returned; null keeps the destructor from closing it
    // again.
    zip_ = nullptr;
    if (!closed || failed_)
        return std::nullopt;
    return std::move(sink_->bytes);
}
