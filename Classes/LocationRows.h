#pragma once

#include "Number.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

class SQLiteResultSet;

// The rows a backup read from its location database, kept compactly: the lowercased
// column names once, then per row one cell for each of "latitude", "longitude" and
// "timestamp" as SQLite gave it (integer, real, text, bytes or NULL).
class LocationRows {
public:
    enum Column { Latitude, Longitude, Timestamp, ColumnCount };
    enum class Kind : quint8 { Null, Integer, Real, Text, Blob };

    struct Cell {
        Kind kind = Kind::Null;
        union {
            qint64 integer = 0;
            double real;
            quint32 payload; // index into the text/bytes store
        };
    };

    static const QStringList &columnNames();

    // Appends every remaining row of `rows`; a column the result lacks reads as NULL.
    void appendAll(SQLiteResultSet &rows);
    // Orders the rows by timestamp, ascending and stable; rows whose timestamp is not a
    // number (NULL, text, bytes, NaN) go last.
    void sortByTimestamp();

    qsizetype size() const { return qsizetype(cells_.size() / ColumnCount); }
    bool isEmpty() const { return cells_.empty(); }
    const Cell &cell(qsizetype row, Column column) const { return cells_[row * ColumnCount + column]; }
    // The number in a cell, or null for NULL, text and bytes (which count as no value).
    Number number(qsizetype row, Column column) const;
    QByteArray payload(const Cell &cell) const;

private:
    std::vector<Cell> cells_;
    std::vector<QByteArray> payloads_;
};
