#include "WriteAheadLog.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <map>

namespace WriteAheadLog {

namespace {

constexpr qsizetype kHeader = 32;
constexpr qsizetype kFrameHeader = 24;
constexpr quint32 kMagic = 0x377f0682; // the low bit says the checksum words are big-endian
constexpr quint32 kVersion = 3007000;

quint32 be32(const uchar *p)
{
    return qFromBigEndian<quint32>(p);
}

// SQLite's checksum over `n` bytes (a multiple of 8), running on from `s`.
void checksum(const uchar *p, qsizetype n, bool bigEndian, quint32 s[2])
{
    for (qsizetype i = 0; i + 8 <= n; i += 8) {
        const quint32 x0
            = bigEndian ? qFromBigEndian<quint32>(p + i) : qFromLittleEndian<quint32>(p + i);
        const quint32 x1 = bigEndian ? qFromBigEndian<quint32>(p + i + 4)
                                     : qFromLittleEndian<quint32>(p + i + 4);
        s[0] += x0 + s[1];
        s[1] += x1 + s[0];
    }
}

bool isPageSize(qsizetype size)
{
    return size >= 512 && size <= 65536 && (size & (size - 1)) == 0;
}

} // namespace

qsizetype pageSizeOf(QByteArrayView database)
{
    static const char header[] = "SQLite format 3";
    if (database.size() < 100 || std::memcmp(database.data(), header, sizeof header) != 0)
        return 0;
    const auto *p = reinterpret_cast<const uchar *>(database.data());
    const qsizetype size = qFromBigEndian<quint16>(p + 16);
    const qsizetype pageSize = size == 1 ? 65536 : size;
    return isPageSize(pageSize) ? pageSize : 0;
}

std::optional<Committed> committed(QByteArrayView wal, qsizetype databasePageSize)
{
    if (wal.size() < kHeader)
        return std::nullopt;
    const auto *p = reinterpret_cast<const uchar *>(wal.data());
    const quint32 magic = be32(p);
    if ((magic & ~1u) != kMagic || be32(p + 4) != kVersion)
        return std::nullopt;
    const bool bigEndian = magic & 1;
    const qsizetype pageSize = be32(p + 8);
    if (!isPageSize(pageSize) || (databasePageSize && databasePageSize != pageSize))
        return std::nullopt;
    quint32 sum[2] = {0, 0};
    checksum(p, 24, bigEndian, sum);
    if (sum[0] != be32(p + 24) || sum[1] != be32(p + 28))
        return std::nullopt;
    const quint32 salt1 = be32(p + 16), salt2 = be32(p + 20);

    // The newest copy of each page as of the last commit seen so far, and the copies since.
    std::map<quint32, qsizetype> newest, pending;
    Committed log;
    log.pageSize = pageSize;
    bool any = false;
    const qsizetype frameSize = kFrameHeader + pageSize;
    for (qsizetype at = kHeader; wal.size() - at >= frameSize; at += frameSize) {
        const uchar *frame = p + at;
        const quint32 page = be32(frame);
        if (page == 0 || be32(frame + 8) != salt1 || be32(frame + 12) != salt2)
            break;
        checksum(frame, 8, bigEndian, sum);
        checksum(frame + kFrameHeader, pageSize, bigEndian, sum);
        if (sum[0] != be32(frame + 16) || sum[1] != be32(frame + 20))
            break;
        pending[page] = at + kFrameHeader;
        if (const quint32 pages = be32(frame + 4)) {
            for (const auto &[number, offset] : pending)
                newest[number] = offset;
            pending.clear();
            log.pages = pages;
            any = true;
        }
    }
    if (!any)
        return std::nullopt;
    for (const auto &[number, offset] : newest) {
        if (number <= log.pages)
            log.frames.emplace_back(number, offset);
    }
    return log;
}

void apply(const Committed &log, QByteArrayView database, QByteArrayView wal, unsigned char *out)
{
    const qsizetype size = qsizetype(log.pages) * log.pageSize;
    const qsizetype kept = std::min(size, database.size());
    std::memcpy(out, database.data(), size_t(kept));
    std::memset(out + kept, 0, size_t(size - kept));
    for (const auto &[number, offset] : log.frames)
        std::memcpy(
            out + qsizetype(number - 1) * log.pageSize, wal.data() + offset, size_t(log.pageSize));
}

} // namespace WriteAheadLog
