#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>
#include <optional>

// A zip archive built in memory through zlib's minizip: every entry deflated at one level and
// stamped with the same fixed time (1980-01-01 00:00, the earliest the format holds) and the
// same Unix mode, so that the same entries in the same order give the same bytes.
class ZipWriter {
public:
    // `level`: zlib's compression level, 1 (fastest) to 9.
    explicit ZipWriter(int level = 1);
    ~ZipWriter();
    ZipWriter(const ZipWriter &) = delete;
    ZipWriter &operator=(const ZipWriter &) = delete;

    // Room for an archive of `bytes`, so that it is not copied as it grows; room never written
    // costs no memory.
    void reserve(qsizetype bytes);
    // Adds an entry named `name` (a relative path with forward slashes); false when the
    // archive could not take it, after which nothing more is added.
    bool add(const char *name, const QByteArray &data);
    // The same in parts: open() an entry of at most `maxSize` bytes, write() its bytes in as
    // many parts as the caller likes, close() it. The bound chooses the header's form, so an
    // entry opened with its exact size gives the bytes add() gives. Each is false once the
    // archive has failed.
    bool open(const char *name, quint64 maxSize);
    bool write(QByteArrayView data);
    bool close();
    // The archive, once; nullopt when an entry failed or it was taken already.
    std::optional<QByteArray> finish();

private:
    struct Sink;
    std::unique_ptr<Sink> sink_;
    void *zip_ = nullptr;
    int level_;
    bool failed_ = false;
};
