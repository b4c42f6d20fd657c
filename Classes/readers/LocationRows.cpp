#include "LocationRows.h"

#include "core/FixTexts.h"

#include "SQLiteDB/SQLiteResultSet.h"
#include "core/WorkProgress.h"

#include <algorithm>
#include <cmath>

const QStringList &LocationRows::columnNames()
{
    static const QStringList names {
        QStringLiteral("latitude"), QStringLiteral("longitude"), QStringLiteral("timestamp")};
    return names;
}

const QStringList &LocationRows::detailColumnNames()
{
    static const QStringList names {
        QStringLiteral("horizontalaccuracy"), QStringLiteral("confidence")};
    return names;
}

namespace {

Number numberAt(SQLiteResultSet &rows, int column)
{
    if (column < 0)
        return {};
    qint64 integer = 0;
    double real = 0.0;
    switch (rows.numberValue(column, integer, real)) {
    case SQLiteValue::Kind::Integer:
        return Number::fromInteger(integer);
    case SQLiteValue::Kind::Real:
        return Number::fromReal(real);
    default:
        return {};
    }
}

} // namespace

void LocationRows::appendAll(SQLiteResultSet &rows, FixSource fixSource, bool placedOnly)
{
    int source[ColumnCount] = {-1, -1, -1};
    int accuracyColumn = -1, confidenceColumn = -1, textColumn = -1;
    for (int c = 0; c < rows.columnCount(); ++c) {
        const QString name = rows.columnName(c);
        if (fixSource == FixSource::Photo && name == QLatin1String("detail") && textColumn < 0)
            textColumn = c;
        const int wanted = int(columnNames().indexOf(name));
        if (wanted >= 0 && source[wanted] < 0)
            source[wanted] = c;
        const int detail = int(detailColumnNames().indexOf(name));
        if (detail == 0 && accuracyColumn < 0)
            accuracyColumn = c;
        if (detail == 1 && confidenceColumn < 0)
            confidenceColumn = c;
    }
    const quint16 sourceTag = quint16(quint16(fixSource) << kSourceShift);
    while (rows.next()) {
        WorkProgress::step(WorkProgress::Phase::Reading);
        if (placedOnly) {
            const Number lat = numberAt(rows, source[Latitude]);
            const Number lon = numberAt(rows, source[Longitude]);
            const double y = lat.toDouble(), x = lon.toDouble();
            // NaN fails every comparison, so it is off the globe too.
            if (lat.isNull() || lon.isNull() || (y == 0.0 && x == 0.0)
                || !(y >= -90.0 && y <= 90.0 && x >= -180.0 && x <= 180.0))
                continue;
        }
        Row &row = append(chunks_, size_);
        row.accuracy = FixDetails::accuracyFrom(numberAt(rows, accuracyColumn));
        row.confidence = FixDetails::confidenceFrom(numberAt(rows, confidenceColumn));
        row.tags = sourceTag;
        for (int col = 0; col < ColumnCount; ++col) {
            Kind kind = Kind::Null;
            quint64 bits = 0;
            const int c = source[col];
            if (c >= 0) {
                qint64 integer = 0;
                double real = 0.0;
                switch (rows.numberValue(c, integer, real)) {
                case SQLiteValue::Kind::Integer:
                    kind = Kind::Integer;
                    bits = std::bit_cast<quint64>(integer);
                    break;
                case SQLiteValue::Kind::Real:
                    kind = Kind::Real;
                    bits = std::bit_cast<quint64>(real);
                    break;
                // Text and bytes count as no value, so only their kind is kept: a crafted
                // table of large values must not be copied whole into memory.
                case SQLiteValue::Kind::Text:
                    kind = Kind::Text;
                    break;
                case SQLiteValue::Kind::Blob:
                    kind = Kind::Blob;
                    break;
                case SQLiteValue::Kind::Null:
                    break;
                }
            }
            row.tags |= quint16(quint16(kind) << (kKindBits * col));
            row.bits[col] = bits;
        }
        if (fixSource == FixSource::Photo) {
            quint32 text = FixTexts::kNone;
            if (textColumn >= 0 && rows.kind(textColumn) == SQLiteValue::Kind::Text)
                text = FixTexts::add(QString::fromUtf8(rows.bytesValue(textColumn)));
            row.accuracy = std::bit_cast<float>(text);
            row.confidence = FixDetails::kUnknownConfidence;
        }
    }
}

LocationRows::Cell LocationRows::cell(qsizetype row, Column column) const
{
    const Row &r = at(row);
    Cell c;
    c.kind = kind(r, column);
    switch (c.kind) {
    case Kind::Real:
        c.real = std::bit_cast<double>(r.bits[column]);
        break;
    default:
        c.integer = std::bit_cast<qint64>(r.bits[column]);
        break;
    }
    return c;
}

void LocationRows::clear()
{
    Chunks().swap(chunks_);
    size_ = 0;
    released_ = 0;
}

namespace {

// Ranges this small are sorted by insertion; larger ones are split into up to 2^11 buckets.
constexpr qsizetype kInsertionRange = 16;
constexpr int kMaxDigitBits = 11;

} // namespace

// Moves rows [begin, begin + n) of `from` into the same places of `to`, sorted by key and
// stably; `from` is scratch afterwards. The keys lie in [lo, hi]. The range is split by the
// highest bits in which its keys differ, in one pass that reads the rows in order and keeps
// each bucket's order (a most significant digit radix sort); then each bucket is sorted the
// same way, soon inside the cache. There are no random reads over the whole table, and the
// work grows in step with the rows.
void LocationRows::sortRange(
    const Chunks &from, const Chunks &to, qsizetype begin, qsizetype n, quint64 lo, quint64 hi)
{
    const qsizetype end = begin + n;
    if (n <= kInsertionRange || lo == hi) {
        for (qsizetype i = begin; i < end; ++i) {
            const Row row = at(from, i);
            const quint64 key = sortKey(row);
            qsizetype j = i;
            for (; j > begin && sortKey(at(to, j - 1)) > key; --j)
                at(to, j) = at(to, j - 1);
            at(to, j) = row;
        }
        return;
    }
    // About two rows per bucket for a small range, so that few levels follow.
    const int bits = std::clamp(int(std::bit_width(quint64(n))) - 1, 1, kMaxDigitBits);
    const int width = std::bit_width(lo ^ hi);
    const int shift = width > bits ? width - bits : 0;
    const quint64 base = lo >> shift;
    struct Bucket {
        qsizetype start = 0;
        qsizetype count = 0;
        quint64 lo = ~quint64(0);
        quint64 hi = 0;
    };
    std::vector<Bucket> buckets(size_t(1) << bits);
    for (qsizetype i = begin; i < end; ++i) {
        const quint64 key = sortKey(at(from, i));
        Bucket &b = buckets[size_t((key >> shift) - base)];
        ++b.count;
        b.lo = std::min(b.lo, key);
        b.hi = std::max(b.hi, key);
    }
    qsizetype start = begin;
    for (Bucket &b : buckets) {
        b.start = start;
        start += b.count;
        b.count = 0; // counts again while filling
    }
    for (qsizetype i = begin; i < end; ++i) {
        const Row &row = at(from, i);
        Bucket &b = buckets[size_t((sortKey(row) >> shift) - base)];
        at(to, b.start + b.count++) = row;
    }
    // Each bucket into `from` and back: by then it is in the cache.
    for (const Bucket &b : buckets) {
        if (b.count < 2 || b.lo == b.hi)
            continue;
        sortRange(to, from, b.start, b.count, b.lo, b.hi);
        for (qsizetype i = b.start; i < b.start + b.count; ++i)
            at(to, i) = at(from, i);
    }
}

void LocationRows::sortByTimestamp()
{
    Q_ASSERT(released_ == 0);
    const qsizetype n = size_;
    bool sorted = true;
    quint64 previous = 0, lo = ~quint64(0), hi = 0;
    for (qsizetype r = 0; r < n; ++r) {
        const quint64 key = sortKey(at(chunks_, r));
        sorted = sorted && key >= previous;
        previous = key;
        lo = std::min(lo, key);
        hi = std::max(hi, key);
    }
    if (sorted)
        return;
    Chunks ordered;
    for (qsizetype r = 0; r < n; r += kChunkMask + 1)
        ordered.emplace_back(new Row[size_t(kChunkMask) + 1]);
    sortRange(chunks_, ordered, 0, n, lo, hi);
    chunks_.swap(ordered);
}

void LocationRows::mergeSorted(std::vector<LocationRows> &parts)
{
    struct Head {
        LocationRows *part;
        qsizetype next;
        quint64 key;
    };
    std::vector<Head> heads; // in the parts' order; a part whose rows are all taken has none
    for (LocationRows &part : parts) {
        if (!part.isEmpty())
            heads.push_back({&part, 0, sortKey(part.at(0))});
    }
    while (!heads.empty()) {
        // The earliest part wins a tie, as in a stable sort of the parts one after another.
        size_t best = 0;
        for (size_t h = 1; h < heads.size(); ++h) {
            if (heads[h].key < heads[best].key)
                best = h;
        }
        Head &head = heads[best];
        LocationRows &part = *head.part;
        append(chunks_, size_) = part.at(head.next);
        if (++head.next == part.size_) {
            part.clear();
            heads.erase(heads.begin() + qsizetype(best));
        } else {
            head.key = sortKey(part.at(head.next));
            part.releaseRowsBefore(head.next);
        }
    }
}
