#pragma once

#include "core/FixDetails.h"
#include "core/Number.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <bit>
#include <memory>
#include <vector>

class SQLiteResultSet;

// The rows a backup read from its location database, kept compactly: the lowercased
// column names once, then per row one cell for each of "latitude", "longitude" and
// "timestamp" as SQLite gave it: an integer, a real, or the kind alone for text, bytes and
// NULL, which count as no value; and the row's FixDetails: its table, and its
// "horizontalaccuracy" and "confidence" where the result has those columns.
class LocationRows {
public:
    enum Column { Latitude, Longitude, Timestamp, ColumnCount };
    enum class Kind : quint8 { Null, Integer, Real, Text, Blob };

    struct Cell {
        Kind kind = Kind::Null;
        union {
            qint64 integer = 0;
            double real;
        };
    };

    static const QStringList &columnNames();
    // The columns read into FixDetails when a table has them.
    static const QStringList &detailColumnNames();

    // Appends every remaining row of `rows`, each from the table `source`; a column the result
    // lacks reads as NULL, a detail column as unknown. A photo's column "detail", where the
    // result has it, is its text (FixTexts). With `placedOnly`, a row without a place
    // (a latitude or longitude that is no number, both 0, or off the globe) is left out.
    void appendAll(
        SQLiteResultSet &rows, FixSource source = FixSource::Unknown, bool placedOnly = false);
    // Orders the rows by timestamp, ascending and stable; rows whose timestamp is not a
    // number (NULL, text, bytes, NaN) go last.
    void sortByTimestamp();
    // Appends the rows of `parts`, each ordered by sortByTimestamp, in the order that sorting
    // them one part after another would give: on equal keys a row of an earlier part first.
    // The parts are empty afterwards.
    void mergeSorted(std::vector<LocationRows> &parts);

    qsizetype size() const { return size_; }
    bool isEmpty() const { return size_ == 0; }
    Cell cell(qsizetype row, Column column) const;
    // The number in a cell, or null for NULL, text and bytes (which count as no value).
    Number number(qsizetype row, Column column) const { return number(at(row), column); }
    FixDetails details(qsizetype row) const
    {
        const Row &r = at(row);
        const FixSource source = FixSource(r.tags >> kSourceShift);
        // A photo has no accuracy: its row keeps its text's index there.
        if (source == FixSource::Photo)
            return {source, FixDetails::kUnknownAccuracy, FixDetails::kUnknownConfidence,
                std::bit_cast<quint32>(r.accuracy)};
        return {source, r.accuracy, r.confidence};
    }
    // Frees every row; the rows are empty afterwards.
    void clear();
    // Frees the memory of rows before `row` as far as it can (whole chunks); those rows must
    // not be read again. For a reader that is done with them, so that what it builds can reuse
    // their memory.
    void releaseRowsBefore(qsizetype row)
    {
        for (size_t c = released_; c < size_t(row >> kChunkBits); ++c)
            chunks_[c].reset();
        released_ = std::max(released_, size_t(row >> kChunkBits));
    }

private:
    // One row in 32 bytes: each value's bits (an integer or a real), the accuracy and the
    // confidence, then the three kinds and the source packed into `tags`.
    struct Row {
        quint64 bits[ColumnCount];
        float accuracy;
        qint16 confidence;
        quint16 tags;
    };
    static_assert(sizeof(float) == 4 && alignof(quint64) == 8);
    static constexpr int kKindBits = 3;
    static constexpr quint16 kKindMask = (1u << kKindBits) - 1;
    static constexpr int kSourceShift = kKindBits * ColumnCount;
    static Kind kind(const Row &r, Column column)
    {
        return Kind((r.tags >> (kKindBits * column)) & kKindMask);
    }
    static Number number(const Row &r, Column column)
    {
        switch (kind(r, column)) {
        case Kind::Integer:
            return Number::fromInteger(std::bit_cast<qint64>(r.bits[column]));
        case Kind::Real:
            return Number::fromReal(std::bit_cast<double>(r.bits[column]));
        default:
            return {};
        }
    }
    // Rows live in chunks of fixed size, so that appending never moves or copies what was
    // read and memory grows by what is used, not by doubling. 64 KB chunks come from the
    // heap rather than mappings of their own, so the memory that the sort frees is reused by
    // the tree built next instead of being returned and faulted in afresh.
    static constexpr int kChunkBits = 11;
    static constexpr qsizetype kChunkMask = (qsizetype(1) << kChunkBits) - 1;
    using Chunks = std::vector<std::unique_ptr<Row[]>>;

    static Row &at(const Chunks &chunks, qsizetype row)
    {
        return chunks[size_t(row >> kChunkBits)][row & kChunkMask];
    }
    const Row &at(qsizetype row) const { return at(chunks_, row); }
    static Row &append(Chunks &chunks, qsizetype &size)
    {
        if ((size & kChunkMask) == 0)
            chunks.emplace_back(new Row[size_t(kChunkMask) + 1]);
        return chunks.back()[size++ & kChunkMask];
    }
    // Sorting: a key per row whose unsigned order is the sort's, and a recursive split. The
    // key: numbers ascending (an integer as the real it reads as), the two zeros alike (they
    // compare equal), then every row without a number. Distinct numbers give distinct keys, so
    // equal keys are exactly the ties that a stable sort keeps in place.
    static quint64 sortKey(const Row &row)
    {
        double v;
        switch (kind(row, Timestamp)) {
        case Kind::Integer:
            v = double(std::bit_cast<qint64>(row.bits[Timestamp]));
            break;
        case Kind::Real:
            v = std::bit_cast<double>(row.bits[Timestamp]);
            if (v != v)
                return ~quint64(0);
            break;
        default:
            return ~quint64(0);
        }
        const quint64 bits = std::bit_cast<quint64>(v == 0.0 ? 0.0 : v);
        return (bits >> 63) ? ~bits : bits | (quint64(1) << 63);
    }
    static void sortRange(
        const Chunks &from, const Chunks &to, qsizetype begin, qsizetype n, quint64 lo, quint64 hi);

    Chunks chunks_;
    qsizetype size_ = 0;
    size_t released_ = 0; // chunks freed by releaseRowsBefore
};
