/*
 * Copies the three wanted columns of a query result into one flat run of cells, three to a row,
 * and orders the rows by time. Text and bytes go to a side store while the cell keeps their index
 * there, so sorting moves small cells and leaves the store untouched. Appending adds to the rows
 * already held and does not keep them in order, so the sort belongs after the last append.
 */
#include "LocationRows.h"

#include "SQLiteDB/SQLiteResultSet.h"

#include <algorithm>
#include <cmath>

const QStringList &LocationRows::columnNames()
{
    static const QStringList names{QStringLiteral("latitude"), QStringLiteral("longitude"),
                                   QStringLiteral("timestamp")};
    return names;
}

void LocationRows::appendAll(SQLiteResultSet &rows)
{
    // -1 marks a column the result lacks; its cell then stays NULL in each row.
    int source[ColumnCount] = {-1, -1, -1};
    for (int c = 0; c < rows.columnCount(); ++c) {
        const int wanted = int(columnNames().indexOf(rows.columnName(c)));
        // When two result columns share a name, the first one is used.
        if (wanted >= 0 && source[wanted] < 0)
            source[wanted] = c;
    }
    while (rows.next()) {
        for (int col = 0; col < ColumnCount; ++col) {
            Cell cell;
            const int c = source[col];
            if (c >= 0) {
                switch (rows.kind(c)) {
                case SQLiteValue::Kind::Integer:
                    cell.kind = Kind::Integer;
                    cell.integer = rows.integerValue(c);
                    break;
                case SQLiteValue::Kind::Real:
                    cell.kind = Kind::Real;
                    cell.real = rows.realValue(c);
                    break;
                case SQLiteValue::Kind::Text:
                case SQLiteValue::Kind::Blob:
                    cell.kind = rows.kind(c) == SQLiteValue::Kind::Text ? Kind::Text : Kind::Blob;
                    cell.payload = quint32(payloads_.size());
                    payloads_.push_back(rows.bytesValue(c));
                    break;
                case SQLiteValue::Kind::Null:
                    break;
                }
            }
            // Pushed even when the column is missing, because size() and cell() count on exactly
            // three cells a row.
            cells_.push_back(cell);
        }
    }
}

Number LocationRows::number(qsizetype row, Column column) const
{
    const Cell &c = cell(row, column);
    switch (c.kind) {
    case Kind::Integer:
        return Number::fromInteger(c.integer);
    case Kind::Real:
        return Number::fromReal(c.real);
    default:
        return {};
    }
}

QByteArray LocationRows::payload(const Cell &cell) const
{
    if (cell.kind != Kind::Text && cell.kind != Kind::Blob)
        return {};
    return payloads_[cell.payload];
}

void LocationRows::sortByTimestamp()
{
    // Sort (key, row) pairs, then permute the cells once.
    struct Key {
        bool noNumber;
        double value;
        quint32 row;
    };
    const qsizetype n = size();
    std::vector<Key> keys;
    keys.reserve(size_t(n));
    bool sorted = true;
    for (qsizetype r = 0; r < n; ++r) {
        const Number t = number(r, Timestamp);
        const double v = t.toDouble();
        // NaN is flagged along with the non-numbers: it compares false with every value, which
        // would break the strict ordering that stable_sort needs.
        Key k{t.isNull() || std::isnan(v), v, quint32(r)};
        if (!keys.empty()) {
            const Key &p = keys.back();
            if (p.noNumber > k.noNumber || (!k.noNumber && !p.noNumber && k.value < p.value))
                sorted = false;
        }
        keys.push_back(k);
    }
    if (sorted)
        return;
    // Timestamps 5, NULL, 3 come out as rows 2, 0, 1: the flag decides first, then the value.
    std::stable_sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) {
        if (a.noNumber != b.noNumber)
            return b.noNumber;
        return !a.noNumber && a.value < b.value;
    });
    std::vector<Cell> ordered;
    ordered.reserve(cells_.size());
    for (const Key &k : keys) {
        // Row 2, for example, starts at cell 6.
        const Cell *row = &cells_[size_t(k.row) * ColumnCount];
        ordered.insert(ordered.end(), row, row + ColumnCount);
    }
    cells_.swap(ordered);
}
