#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <optional>
#include <vector>

// SQLite's write-ahead log ("-wal" file): the transactions committed since the last
// checkpoint, as whole pages that replace the database file's. Read without SQLite so that a
// backed-up log can be applied to an image of the database in memory, and nothing is written.
//
// Layout (all integers big-endian): a 32-byte header (magic 0x377f0682 or 0x377f0683, format
// version 3007000, page size, checkpoint sequence, two salts, two checksum words over its first
// 24 bytes), then frames of a 24-byte header (page number; for a commit, the database's size
// in pages after it, else 0; the two salts; two checksum words) and one page. A frame counts
// only when its salts are the header's and its checksum, which runs on from the frame before
// (the header's for the first), matches; the log ends at the first frame that does not. Only
// frames up to the last valid commit frame are committed.
namespace WriteAheadLog {

struct Committed {
    qsizetype pageSize = 0;
    quint32 pages = 0; // the database's size in pages after the last commit
    // For each page the log holds, its number (from 1) and the offset of its newest committed
    // copy in the log, in page order.
    std::vector<std::pair<quint32, qsizetype>> frames;
};

// What `wal` has committed for a database of `databasePageSize` bytes per page (0: take the
// log's own, as for an empty database); nullopt when it holds no committed transaction or does
// not match.
std::optional<Committed> committed(QByteArrayView wal, qsizetype databasePageSize);

// The database's page size from its 100-byte header, or 0 when `database` has no valid one.
qsizetype pageSizeOf(QByteArrayView database);

// Writes the database as the log leaves it into `out`, which holds log.pages * log.pageSize
// bytes: the file's pages, then the log's over them.
void apply(const Committed &log, QByteArrayView database, QByteArrayView wal, unsigned char *out);

} // namespace WriteAheadLog
