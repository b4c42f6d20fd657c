#include "ParseMBDB.h"

#include "MbdbBytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <limits>

using namespace mbdb_bytes;

namespace {

constexpr char kBadMbdb[] = "Bad header found for mbdb file";
constexpr char kBadMbdx[] = "Bad header found for mbdx file";

constexpr qsizetype kMbdbHeader = 6; // "mbdb" and two bytes not examined
constexpr qsizetype kMbdxHeader = 10; // "mbdx", two bytes, a record count that is not used
constexpr qsizetype kIndexRecord = 26; // file ID (20), record offset less 6 (4), unused (2)
constexpr qsizetype kFixedFields = 40; // "mode" to "numprops"

bool hasMagic(const QByteArray &bytes, const char *magic)
{
    return bytes.size() >= 4 && std::memcmp(bytes.constData(), magic, 4) == 0;
}

// Whether a string field's bytes hold the text `name` (which has no zero byte): the text ends
// at the field's first zero byte.
bool isText(QByteArrayView field, QByteArrayView name)
{
    // The byte after the name first: it tells almost every other field apart at once.
    const qsizetype n = name.size();
    return (field.size() == n || (field.size() > n && field[n] == 0))
        && std::memcmp(field.data(), name.data(), size_t(n)) == 0;
}

void complain(QByteArray *complaints, const char *message)
{
    if (complaints)
        complaints->append(message);
}

QByteArray readWhole(const QString &path, bool &tooLarge)
{
    // Only a regular file: a device never ends and a named pipe blocks the open.
    const QFileInfo info(path);
    QFile file(path);
    if (!info.isFile())
        return {};
    // The size first, so that a huge (or sparse) file is never allocated; the read's own
    // bound catches one that grows meanwhile.
    if (info.size() > ParseMBDB::kMaxFileBytes || !file.open(QIODevice::ReadOnly)) {
        tooLarge = tooLarge || info.size() > ParseMBDB::kMaxFileBytes;
        return {};
    }
    // QIODevice::read reserves all it may read at once, so ask for the size found; a file that
    // grew meanwhile is read on only up to the bound.
    QByteArray bytes = file.read(info.size());
    if (!file.atEnd())
        bytes += file.read(ParseMBDB::kMaxFileBytes - bytes.size() + 1);
    if (bytes.size() > ParseMBDB::kMaxFileBytes) {
        tooLarge = true;
        return {};
    }
    return bytes;
}

} // namespace

bool getstring(const char *data, qsizetype length, qsizetype &pos, QString &out)
{
    return readString(data, length, pos, out);
}

std::optional<ManifestMap> ParseMBDB::getFileListForPath(const QString &path, bool *tooLarge)
{
    QByteArray complaints;
    std::optional<ManifestMap> result = readFolder(path, {}, &complaints, tooLarge);
    if (!complaints.isEmpty()) {
        std::fwrite(complaints.constData(), 1, size_t(complaints.size()), stderr);
        std::fflush(stderr);
    }
    return result;
}

std::optional<ManifestMap> ParseMBDB::readFolder(const QString &path,
    std::span<const QByteArrayView> filenames, QByteArray *complaints, bool *tooLarge)
{
    const QDir folder(path);
    bool large = false;
    const QByteArray mbdb = readWhole(folder.filePath(QStringLiteral("Manifest.mbdb")), large);
    const QByteArray mbdx = readWhole(folder.filePath(QStringLiteral("Manifest.mbdx")), large);
    if (tooLarge)
        *tooLarge = large;
    if (large)
        return std::nullopt;
    return parse(mbdb, mbdx, complaints, filenames);
}

std::optional<ManifestMap> ParseMBDB::parse(const QByteArray &mbdb, const QByteArray &mbdx,
    QByteArray *complaints, std::span<const QByteArrayView> filenames)
{
    std::optional<ManifestMap> result;
    if (!mbdb.isEmpty()) {
        result.emplace();
        result->buffers_ = std::make_shared<manifest_detail::Buffers>();
        if (hasMagic(mbdb, "mbdb"))
            readRecords(mbdb, filenames, *result);
        else
            complain(complaints, kBadMbdb);
    }

    // The index file decides whether there is a result at all, even after a good manifest.
    if (mbdx.isEmpty())
        return std::nullopt;
    const bool goodIndex = hasMagic(mbdx, "mbdx");
    if (!goodIndex)
        complain(complaints, kBadMbdx);
    if (result && goodIndex)
        joinIndex(mbdx, *result);
    return result;
}

void ParseMBDB::readRecords(
    const QByteArray &mbdb, std::span<const QByteArrayView> filenames, ManifestMap &map)
{
    map.buffers_->mbdb = mbdb;
    const char *data = mbdb.constData();
    const qsizetype length = mbdb.size();
    const bool keepAll = filenames.empty();
    // The smallest record is five empty strings and the fixed fields.
    if (keepAll)
        map.entries_.reserve(size_t((length - kMbdbHeader) / (5 * 2 + kFixedFields) + 1));

    qsizetype pos = kMbdbHeader;
    while (pos < length) {
        manifest_detail::EntryFields f;
        f.buffers = map.buffers_.get();
        f.start = pos;
        bool keep = keepAll;
        for (int i = 0; i < 5; ++i) {
            const qsizetype at = pos;
            if (!skipString(data, length, pos))
                return;
            f.lengthField[i] = be16(data + at);
            if (i == 1) {
                const QByteArrayView field(data + at + 2, pos - at - 2);
                keep = keep || std::any_of(filenames.begin(), filenames.end(), [&](auto name) {
                    return isText(field, name);
                });
                if (keep) {
                    const QByteArrayView text = textBytes(field.data(), field.size());
                    f.filenameLength = quint16(text.size());
                    f.filenameValid = isValidUtf8(text.data(), text.size());
                }
            }
        }
        if (length - pos < kFixedFields)
            return;
        const int numprops = uchar(data[pos + kFixedFields - 1]);
        pos += kFixedFields;
        for (int i = 0; i < 2 * numprops; ++i) {
            if (!skipString(data, length, pos))
                return;
        }
        if (keep)
            map.entries_.emplace_back(ManifestEntry::Key(), f);
    }
}

void ParseMBDB::joinIndex(const QByteArray &mbdx, ManifestMap &map)
{
    map.buffers_->mbdx = mbdx;
    std::vector<ManifestEntry> &entries = map.entries_;
    if (entries.empty())
        return;

    // An open-addressing table from start offset to entry: the index is in file ID order, so
    // its lookups jump all over the entries, and a binary search there misses the cache.
    // A slot holds the offset's low 32 bits and the entry number plus one (0: empty); a match
    // of the low bits is confirmed on the entry, whose line the join writes to anyway.
    // Entry numbers fit: every record takes at least 50 bytes of a file read whole.
    struct Slot {
        quint32 startLow = 0;
        quint32 entry = 0;
    };
    if (entries.size() >= std::numeric_limits<quint32>::max())
        return;
    const int bits = std::bit_width(2 * entries.size() - 1);
    const size_t mask = (size_t(1) << bits) - 1;
    const auto home = [bits](qint64 start) {
        return size_t((quint64(start) * 0x9E3779B97F4A7C15ULL) >> (64 - bits));
    };
    std::vector<Slot> table(mask + 1);
    for (size_t i = 0; i < entries.size(); ++i) {
        size_t s = home(entries[i].f_.start);
        while (table[s].entry)
            s = (s + 1) & mask;
        table[s] = {quint32(entries[i].f_.start), quint32(i + 1)};
    }

    // A later index record for the same offset replaces the earlier one by being assigned
    // after it; records that match no entry are ignored.
    const char *data = mbdx.constData();
    for (qsizetype pos = kMbdxHeader; mbdx.size() - pos >= kIndexRecord; pos += kIndexRecord) {
        const qint64 start = qint64(qint32(be32(data + pos + 20))) + kMbdbHeader;
        for (size_t s = home(start); table[s].entry; s = (s + 1) & mask) {
            ManifestEntry &entry = entries[table[s].entry - 1];
            if (table[s].startLow == quint32(start) && entry.f_.start == start) {
                entry.f_.idPos = pos;
                break;
            }
        }
    }
}
