#pragma once

#include "ManifestEntry.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Reads the two manifest files of one backup folder. Stateless.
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

    // The same over the two files' bytes (empty = missing, unreadable or empty), with the
    // complaints appended to `complaints` (may be null) instead of standard error. Pure: no I/O.
    static std::optional<ManifestMap> parse(
        const QByteArray &mbdb, const QByteArray &mbdx, QByteArray *complaints);

private:
    static void readRecords(const QByteArray &mbdb, ManifestMap &map);
    static void joinIndex(const QByteArray &mbdx, ManifestMap &map);
};

// Reads the string field at `pos` of `data` (`length` bytes) into `out` and advances `pos`
// past it; false, with `pos` unchanged, when the field runs past the end.
bool getstring(const char *data, qsizetype length, qsizetype &pos, QString &out);
