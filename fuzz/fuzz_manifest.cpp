// The manifest reader over crafted "Manifest.mbdb" and "Manifest.mbdx" bytes. The first two
// bytes (big-endian) give the length of the mbdb part; the rest after it is the mbdx part.
#include "FuzzSupport.h"
#include "ParseMBDB/ParseMBDB.h"

#include <algorithm>

namespace {

// Accepts the literal placeholder for a record without an index entry, or exactly 40 lowercase hex
// digits. An uppercase digit or a different length fails.
bool isFileId(const QString &id)
{
    if (id == QLatin1String("<nofileID>"))
        return true;
    return id.size() == 40 && std::all_of(id.cbegin(), id.cend(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
    });
}

void checkEntries(const ManifestMap &map, const QByteArray &mbdb, bool indexReadable)
{
    // Starting below zero lets the first record pass the strict comparison. Because each offset
    // must exceed the one before, two entries at the same offset fail too.
    qint64 previous = -1;
    qsizetype n = 0;
    for (const ManifestEntry &entry : map) {
        ++n;
        const qint64 offset = entry.startOffset();
        // A record cannot start inside the first 6 bytes, the "mbdb" mark and the two bytes after
        // it, nor at or past the end of the data.
        FUZZ_CHECK(offset > previous && offset >= 6 && offset < mbdb.size());
        previous = offset;
        // Addresses are compared, so the lookup must lead to the very entry being visited and not
        // to an equal one elsewhere.
        FUZZ_CHECK(map.find(offset) == &entry);
        for (const QString &key : ManifestEntry::keys())
            FUZZ_CHECK(entry.value(key).isValid());
        FUZZ_CHECK(!entry.value(u"no such key").isValid());
        FUZZ_CHECK(entry.value(u"start_offset").toLongLong() == offset);
        FUZZ_CHECK(entry.value(u"filename").toString() == entry.filename());
        FUZZ_CHECK(entry.value(u"domain").toString() == entry.domain());
        FUZZ_CHECK(entry.value(u"fileID").toString() == entry.fileID());
        FUZZ_CHECK(isFileId(entry.fileID()));
        // With a bad or absent index header no record can have been given an id, so each must show
        // the placeholder.
        FUZZ_CHECK(indexReadable || entry.fileID() == QLatin1String("<nofileID>"));
        const QByteArrayView raw = entry.filenameBytes();
        if (!raw.isEmpty())
            FUZZ_CHECK(QString::fromUtf8(raw) == entry.filename());
        const QMap<QString, QString> properties = entry.properties();
        // The record's own count may exceed the map's size, because a repeated property name
        // collapses into one key: two properties with the same name count 2 but leave 1.
        FUZZ_CHECK(properties.size() <= entry.value(u"numprops").toInt());
        FUZZ_CHECK(entry.value(u"properties").toMap().size() == properties.size());
    }
    FUZZ_CHECK(n == map.size());
    // Both lookups lie just outside the range of possible offsets, one below it and one at the end
    // of the data.
    FUZZ_CHECK(map.find(-1) == nullptr && map.find(mbdb.size()) == nullptr);
}

void checkKeptInChunks(const std::optional<ManifestMap> &whole, const QByteArray &mbdb,
    const QByteArray &mbdx, const QByteArray &complaints, const QList<QByteArray> &names,
    std::span<const QByteArrayView> views, qsizetype chunk);

// A map that keeps only some file names holds exactly the whole map's entries of those names,
// read a window at a time.
void checkKept(const std::optional<ManifestMap> &whole, const QByteArray &mbdb,
    const QByteArray &mbdx, const QByteArray &complaints)
{
    // This name is tried whatever the input holds; the first record's own name, when it has one,
    // makes sure that something is kept.
    QList<QByteArray> names {"Library/Caches/locationd/consolidated.db"};
    if (whole && !whole->isEmpty()) {
        const QByteArrayView first = whole->begin()->filenameBytes();
        if (!first.isEmpty())
            names.append(first.toByteArray());
    }
    // The views point into the byte arrays of the list, so the list must not change from here on.
    // With one name in it both views are the same, which tries a repeated filter.
    const QByteArrayView views[] = {names.first(), names.last()};
    // A window of 7 bytes is just longer than the 6-byte header, so longer fields must cross
    // window edges. The second size is the reader's own.
    for (const qsizetype chunk : {qsizetype(7), ParseMBDB::kChunkBytes})
        checkKeptInChunks(whole, mbdb, mbdx, complaints, names, views, chunk);
}

// Walks the whole map and the filtered one side by side: k moves on only when an entry of the
// whole map has a wanted name, so a missing, extra or reordered entry shows up.
void checkKeptInChunks(const std::optional<ManifestMap> &whole, const QByteArray &mbdb,
    const QByteArray &mbdx, const QByteArray &complaints, const QList<QByteArray> &names,
    std::span<const QByteArrayView> views, qsizetype chunk)
{
    QByteArray keptComplaints;
    const std::optional<ManifestMap> kept
        = ParseMBDB::parse(mbdb, mbdx, &keptComplaints, views, chunk);
    FUZZ_CHECK(keptComplaints == complaints);
    FUZZ_CHECK(kept.has_value() == whole.has_value());
    if (!kept)
        return;
    const ManifestEntry *k = kept->begin();
    for (const ManifestEntry &entry : *whole) {
        if (!names.contains(entry.filenameBytes().toByteArray()))
            continue;
        // This has to come before k is dereferenced, since the filtered map may have run out.
        FUZZ_CHECK(k != kept->end());
        FUZZ_CHECK(k->startOffset() == entry.startOffset());
        FUZZ_CHECK(k->fileID() == entry.fileID());
        FUZZ_CHECK(k->unknown1Bytes() == entry.unknown1Bytes());
        FUZZ_CHECK(k->properties() == entry.properties());
        ++k;
    }
    FUZZ_CHECK(k == kept->end());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quietMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Without two bytes there is no length to read, and size - 2 would wrap round.
    if (size < 2)
        return 0;
    // The stated length is cut to what is there. Bytes 01 00 ask for 256, but an input of 100
    // bytes gives 98 to the first part and none to the second.
    const size_t mbdbLength = std::min<size_t>((size_t(data[0]) << 8) | data[1], size - 2);
    const QByteArray mbdb = fuzz::bytes(data + 2, mbdbLength);
    const QByteArray mbdx = fuzz::bytes(data + 2 + mbdbLength, size - 2 - mbdbLength);

    QByteArray complaints;
    const std::optional<ManifestMap> map = ParseMBDB::parse(mbdb, mbdx, &complaints);

    const bool mbdbGood = mbdb.startsWith("mbdb");
    const bool mbdxGood = mbdx.startsWith("mbdx");
    // Complaints are joined without a separator, mbdb first. An empty part draws none.
    QByteArray expected;
    if (!mbdb.isEmpty() && !mbdbGood)
        expected += "Bad header found for mbdb file";
    if (!mbdx.isEmpty() && !mbdxGood)
        expected += "Bad header found for mbdx file";
    FUZZ_CHECK(complaints == expected);
    // A map needs both parts to be non-empty, yet not good headers: a bad mbdb header still gives
    // a map, an empty one.
    FUZZ_CHECK(map.has_value() == (!mbdb.isEmpty() && !mbdx.isEmpty()));
    if (map) {
        FUZZ_CHECK(mbdbGood || map->isEmpty());
        checkEntries(*map, mbdb, mbdxGood);
    }
    checkKept(map, mbdb, mbdx, complaints);

    // The string-field reader on its own over the raw input, from its first few positions.
    const char *raw = reinterpret_cast<const char *>(data);
    for (qsizetype start = 0; start < qsizetype(std::min<size_t>(size, 4)); ++start) {
        qsizetype pos = start;
        QString text;
        while (pos < qsizetype(size)) {
            const qsizetype before = pos;
            // A refused read must leave the position where it was; a successful one moves it by at
            // least the two length bytes, which is what ends this loop.
            if (!getstring(raw, qsizetype(size), pos, text)) {
                FUZZ_CHECK(pos == before);
                break;
            }
            FUZZ_CHECK(pos >= before + 2 && pos <= qsizetype(size));
        }
    }
    return 0;
}
