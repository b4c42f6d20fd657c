#pragma once

#include "SQLiteValue.h"

#include <QString>
#include <QStringList>

#include <memory>

struct sqlite3_stmt;
struct SQLiteStatementState;
class SQLiteDatabase;

// The rows of one prepared query, placed before its first row. Finished (statement released)
// when stepping ends, fails, close() is called, or its database closes. It may outlive its
// database object.
class SQLiteResultSet {
public:
    ~SQLiteResultSet();
    SQLiteResultSet(const SQLiteResultSet &) = delete;
    SQLiteResultSet &operator=(const SQLiteResultSet &) = delete;

    // Moves to the next row; false at the end or on an error (logged), finishing the set.
    bool next();
    bool isFinished() const;
    // Whether stepping ended because the statement did more work than any real table needs
    // (a crafted schema); the step then failed and was logged like any other.
    bool exceededWorkBound() const;
    // SQLite's result code of the step that failed; 0 when none has.
    int errorCode() const;

    int columnCount() const;
    QString columnName(int column) const; // lowercased
    // The current row's values; valid only between a true next() and the following call.
    // Outside a row, or for a column out of range, they read as NULL.
    SQLiteValue::Kind kind(int column) const;
    qint64 integerValue(int column) const;
    double realValue(int column) const;
    QByteArray bytesValue(int column) const;
    SQLiteValue value(int column) const;
    // The kind of a value and, for an integer or a real, the number, in one look at the value:
    // for readers of many rows.
    SQLiteValue::Kind numberValue(int column, qint64 &integer, double &real) const;
    // A snapshot map of the current row that stays valid after the set moves on or closes;
    // empty outside a row.
    SQLiteRowMap resultDictionary() const;

    void close();

private:
    friend class SQLiteDatabase;
    explicit SQLiteResultSet(std::shared_ptr<SQLiteStatementState> state);
    sqlite3_stmt *rowStatement(int column) const;

    std::shared_ptr<SQLiteStatementState> state_;
    QStringList columnNames_; // lowercased once per statement
};
