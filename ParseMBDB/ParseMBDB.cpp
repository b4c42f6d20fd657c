#include "ParseMBDB.h"

#include "ByteWindow.h"
#include "LibraryNotes/LibraryNotes.h"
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

// Reads the regular file at `path` through `file`, at most one byte more than the reader
// allows; nothing when it is no regular file or cannot be opened, nothing and `tooLarge` when
// it is larger than allowed.
ByteWindow::Reader boundedReader(const QString &path, QFile &file, bool &tooLarge)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return [](char *, qint64) { return qint64(0); };
    file.setFileName(path);
    if (info.size() > ParseMBDB::kMaxFileBytes
        || !file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        tooLarge = tooLarge || info.size() > ParseMBDB::kMaxFileBytes;
        return [](char *, qint64) { return qint64(0); };
    }
    return [&file, left = ParseMBDB::kMaxFileBytes + 1](char *into, qint64 max) mutable {
        const qint64 got = left > 0 ? file.read(into, std::min(max, left)) : 0;
        left -= std::max<qint64>(got, 0);
        return got;
    };
}

ByteWindow::Reader memoryReader(const QByteArray &bytes)
{
    return [&bytes, pos = qsizetype(0)](char *into, qint64 max) mutable {
        const qsizetype n = qsizetype(std::min<qint64>(max, bytes.size() - pos));
        if (n > 0)
            std::memcpy(into, bytes.constData() + pos, size_t(n));
        pos += n;
        return qint64(n);
    };
}

// What a stream begins with: nothing, fewer than four bytes or another magic, or `magic`.
enum class Start { Empty, Bad, Good };

Start startOf(ByteWindow &window, const char *magic)
{
    if (!window.ensure(0, 1))
        return Start::Empty;
    return window.ensure(0, 4) && std::memcmp(window.at(0), magic, 4) == 0 ? Start::Good
                                                                           : Start::Bad;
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
    if (!complaints.isEmpty())
        LibraryNotes::write(nullptr, complaints);
    return result;
}

std::optional<ManifestMap> ParseMBDB::readFolder(const QString &path,
    std::span<const QByteArrayView> filenames, QByteArray *complaints, bool *tooLarge)
{
    const QDir folder(path);
    bool large = false;
    if (!filenames.empty()) {
        QFile mbdbFile, mbdxFile;
        ByteWindow mbdb(
            boundedReader(folder.filePath(QStringLiteral("Manifest.mbdb")), mbdbFile, large),
            kChunkBytes);
        ByteWindow mbdx(
            boundedReader(folder.filePath(QStringLiteral("Manifest.mbdx")), mbdxFile, large),
            kChunkBytes);
        std::optional<ManifestMap> result
            = large ? std::nullopt : readKept(mbdb, mbdx, filenames, complaints, &large);
        if (tooLarge)
            *tooLarge = large;
        return large ? std::nullopt : std::move(result);
    }
    const QByteArray mbdb = readWhole(folder.filePath(QStringLiteral("Manifest.mbdb")), large);
    const QByteArray mbdx = readWhole(folder.filePath(QStringLiteral("Manifest.mbdx")), large);
    if (tooLarge)
        *tooLarge = large;
    if (large)
        return std::nullopt;
    return parse(mbdb, mbdx, complaints, filenames);
}

std::optional<ManifestMap> ParseMBDB::parse(const QByteArray &mbdb, const QByteArray &mbdx,
    QByteArray *complaints, std::span<const QByteArrayView> filenames, qsizetype chunkBytes)
{
    if (!filenames.empty()) {
        ByteWindow mbdbWindow(memoryReader(mbdb), chunkBytes);
        ByteWindow mbdxWindow(memoryReader(mbdx), chunkBytes);
        return readKept(mbdbWindow, mbdxWindow, filenames, complaints, nullptr);
    }
    std::optional<ManifestMap> result;
    if (!mbdb.isEmpty()) {
        result.emplace();
        result->buffers_ = std::make_shared<manifest_detail::Buffers>();
        if (hasMagic(mbdb, "mbdb"))
            readRecords(mbdb, *result);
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

void ParseMBDB::readRecords(const QByteArray &mbdb, ManifestMap &map)
{
    map.buffers_->mbdb = mbdb;
    const char *data = mbdb.constData();
    const qsizetype length = mbdb.size();
    // The smallest record is five empty strings and the fixed fields.
    map.entries_.reserve(size_t((length - kMbdbHeader) / (5 * 2 + kFixedFields) + 1));

    qsizetype pos = kMbdbHeader;
    while (pos < length) {
        manifest_detail::EntryFields f;
        f.buffers = map.buffers_.get();
        f.start = pos;
        f.at = pos;
        for (int i = 0; i < 5; ++i) {
            const qsizetype at = pos;
            if (!skipString(data, length, pos))
                return;
            f.lengthField[i] = be16(data + at);
            if (i == 1) {
                const QByteArrayView text = textBytes(data + at + 2, pos - at - 2);
                f.filenameLength = quint16(text.size());
                f.filenameValid = isValidUtf8(text.data(), text.size());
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

std::optional<ManifestMap> ParseMBDB::readKept(ByteWindow &mbdb, ByteWindow &mbdx,
    std::span<const QByteArrayView> filenames, QByteArray *complaints, bool *tooLarge)
{
    // The same outcomes as the whole files' parse: a file that fails while it is read counts
    // as unreadable, one that grows past the bound as too large.
    ManifestMap map;
    map.buffers_ = std::make_shared<manifest_detail::Buffers>();
    Start records = startOf(mbdb, "mbdb");
    if (records == Start::Good)
        keepRecords(mbdb, filenames, map);
    mbdb.drain();
    if (mbdb.failed())
        records = Start::Empty;
    Start index = startOf(mbdx, "mbdx");
    if (records != Start::Empty && index == Start::Good && !map.entries_.empty())
        keepIndex(mbdx, map);
    mbdx.drain();
    if (mbdx.failed())
        index = Start::Empty;
    if (tooLarge && (mbdb.bytesRead() > kMaxFileBytes || mbdx.bytesRead() > kMaxFileBytes)) {
        *tooLarge = true;
        return std::nullopt;
    }

    std::optional<ManifestMap> result;
    if (records != Start::Empty) {
        if (records == Start::Good)
            result = std::move(map);
        else {
            result.emplace();
            complain(complaints, kBadMbdb);
        }
    }
    if (index == Start::Empty)
        return std::nullopt;
    if (index == Start::Bad)
        complain(complaints, kBadMbdx);
    return result;
}

void ParseMBDB::keepRecords(
    ByteWindow &window, std::span<const QByteArrayView> filenames, ManifestMap &map)
{
    QByteArray &kept = map.buffers_->mbdb;
    for (qint64 pos = kMbdbHeader; window.ensure(pos, 1);) {
        window.mark(pos);
        manifest_detail::EntryFields f;
        f.buffers = map.buffers_.get();
        f.start = pos;
        bool keep = false;
        for (int i = 0; i < 5; ++i) {
            if (!window.ensure(pos, 2))
                return;
            f.lengthField[i] = be16(window.at(pos));
            const qsizetype bytes = stringBytes(f.lengthField[i]);
            if (!window.ensure(pos + 2, bytes))
                return;
            if (i == 1) {
                const QByteArrayView field(window.at(pos + 2), bytes);
                keep = std::any_of(filenames.begin(), filenames.end(),
                    [&](QByteArrayView name) { return isText(field, name); });
            }
            pos += 2 + bytes;
        }
        if (!window.ensure(pos, kFixedFields))
            return;
        const int numprops = uchar(*window.at(pos + kFixedFields - 1));
        pos += kFixedFields;
        for (int i = 0; i < 2 * numprops; ++i) {
            if (!window.ensure(pos, 2))
                return;
            const qsizetype bytes = stringBytes(be16(window.at(pos)));
            if (!window.ensure(pos + 2, bytes))
                return;
            pos += 2 + bytes;
        }
        if (!keep)
            continue;
        f.at = kept.size();
        kept.append(window.at(f.start), qsizetype(pos - f.start));
        ManifestEntry entry(ManifestEntry::Key(), f);
        const qsizetype name = entry.fieldPos(1) + 2;
        const QByteArrayView text
            = textBytes(kept.constData() + f.at + name, stringBytes(f.lengthField[1]));
        entry.f_.filenameLength = quint16(text.size());
        entry.f_.filenameValid = isValidUtf8(text.data(), text.size());
        map.entries_.push_back(std::move(entry));
    }
}

void ParseMBDB::keepIndex(ByteWindow &window, ManifestMap &map)
{
    // Few entries, in offset order: a binary search among them. A later index record for the
    // same offset replaces the earlier one's file ID.
    std::vector<ManifestEntry> &entries = map.entries_;
    QByteArray &ids = map.buffers_->mbdx;
    for (qint64 pos = kMbdxHeader; window.ensure(pos, kIndexRecord); pos += kIndexRecord) {
        window.mark(pos);
        const qint64 start = qint64(qint32(be32(window.at(pos + 20)))) + kMbdbHeader;
        const auto it = std::lower_bound(entries.begin(), entries.end(), start,
            [](const ManifestEntry &e, qint64 offset) { return e.f_.start < offset; });
        if (it == entries.end() || it->f_.start != start)
            continue;
        if (it->f_.idPos < 0) {
            it->f_.idPos = ids.size();
            ids.append(window.at(pos), 20);
        } else {
            std::memcpy(ids.data() + it->f_.idPos, window.at(pos), 20);
        }
    }
}
