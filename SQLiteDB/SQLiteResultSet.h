#pragma once

#include "SQLiteValue.h"

#include <QString>
#include <QStringList>

#include <memory>

struct sqlite3_stmt;
class SQLiteDatabase;

// The rows of one prepared query, placed before its first row. Finished (statement released)
// when stepping ends, fails, close() is called, or its database closes.
// INTERFACE SKETCH: the implementer of the wrapper may change the private part freely.
class SQLiteResultSet {
public:
    ~SQLiteResultSet();
    SQLiteResultSet(const SQLiteResultSet &) = delete;
    SQLiteResultSet &operator=(const SQLiteResultSet &) = delete;

    // Moves to the next row; false at the end or on an error (logged), finishing the set.
    bool next();
    bool isFinished() const;

    int columnCount() const;
    QString columnName(int column) const; // lowercased
    // The current row's values; valid only between a true next() and the following call.
    SQLiteValue::Kind kind(int column) const;
    qint64 integerValue(int column) const;
    double realValue(int column) const;
    QByteArray bytesValue(int column) const;
    SQLiteValue value(int column) const;
    // A snapshot map of the current row that stays valid after the set moves on or closes.
    SQLiteRowMap resultDictionary() const;

    void close();
};
