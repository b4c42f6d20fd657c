#pragma once

#include "ManifestEntry.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <span>

// Reads the two manifest files of one backup folder. Stateless.
namespace mbdb_bytes {
class ByteWindow;
}

class ParseMBDB {
public:
    // Neither file is read beyond this size. The largest real "Manifest.mbdb" seen holds
    // about 150,000 records in some 45 MB ("Manifest.mbdx" is half that); the bound leaves a
    // margin of five and keeps the memory of one backup's scan within about 1 GB.
    static constexpr qint64 kMaxFileBytes = qint64(256) << 20;

    // The manifest map of the backup folder at `path`, or nullopt; complaints about bad
    // headers go to standard error with no line end. A file larger than kMaxFileBytes gives
    // nullopt and sets `tooLarge` (when given).
    static std::optional<ManifestMap> getFileListForPath(
        const QString &path, bool *tooLarge = nullptr);

    // The same, with the complaints appended to `complaints` (may be null) instead of standard
    // error, keeping only the entries whose "filename" text is one of `filenames` (valid UTF-8
    // without zero bytes; none given: every entry). Every record is read and checked all the
    // same, so the kept entries are exactly those of the whole map. Safe to call from several
    // threads at once.
    static std::optional<ManifestMap> readFolder(const QString &path,
        std::span<const QByteArrayView> filenames, QByteArray *complaints, bool *tooLarge);

    // The same over the two files' bytes (empty = missing, unreadable or empty), with the
    // complaints appended to `complaints` (may be null) instead of standard error. Pure: no I/O.
    // `chunkBytes`: how much the reader takes at a time when it keeps only some entries.
    static std::optional<ManifestMap> parse(const QByteArray &mbdb, const QByteArray &mbdx,
        QByteArray *complaints, std::span<const QByteArrayView> filenames = {},
        qsizetype chunkBytes = kChunkBytes);

    // A file is read this much at a time when only some entries are kept: little enough to be
    // parsed while it is still in the processor's cache.
    static constexpr qsizetype kChunkBytes = qsizetype(256) << 10;

private:
    static std::optional<ManifestMap> readKept(mbdb_bytes::ByteWindow &mbdb,
        mbdb_bytes::ByteWindow &mbdx, std::span<const QByteArrayView> filenames,
        QByteArray *complaints, bool *tooLarge);
    static void keepRecords(mbdb_bytes::ByteWindow &window,
        std::span<const QByteArrayView> filenames, ManifestMap &map);
    static void keepIndex(mbdb_bytes::ByteWindow &window, ManifestMap &map);
    static void readRecords(const QByteArray &mbdb, ManifestMap &map);
    static void joinIndex(const QByteArray &mbdx, ManifestMap &map);
};

// Reads the string field at `pos` of `data` (`length` bytes) into `out` and advances `pos`
// past it; false, with `pos` unchanged, when the field runs past the end.
bool getstring(const char *data, qsizetype length, qsizetype &pos, QString &out);
