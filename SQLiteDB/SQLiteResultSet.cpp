#include "SQLiteResultSet.h"

#include "LibraryNotes/LibraryNotes.h"
#include "SQLiteDatabase.h"
#include "SQLiteStatementState.h"

#include <sqlite3.h>

namespace {

// A crafted schema (generated columns built on each other) can make every row cost millions
// of instructions. Reading one row of a real location table takes about 8 (1,000,000 rows:
// 8 million), so a statement may use 10 million instructions plus 1,000 per row it gave, far
// more than any real table needs; past that its step fails as interrupted.
constexpr int kOpsPerTick = 1000;
constexpr quint64 kTicksPerRow = 1;

int onProgress(void *context)
{
    auto *state = static_cast<SQLiteStatementState *>(context);
    if (++state->ticks <= state->baseTicks + kTicksPerRow * state->rows)
        return 0;
    state->overBudget = true;
    return 1;
}

} // namespace

SQLiteResultSet::SQLiteResultSet(std::shared_ptr<SQLiteStatementState> state)
    : state_(std::move(state))
{
    // A state whose statement is already released gives a set with no columns, so every column
    // index is out of range.
    if (sqlite3_stmt *stmt = state_->stmt) {
        const int n = sqlite3_column_count(stmt);
        columnNames_.reserve(n);
        for (int i = 0; i < n; ++i)
            columnNames_.append(QString::fromUtf8(sqlite3_column_name(stmt, i)).toLower());
    }
}

// The database may still share the state, so dropping the pointer alone would not release the
// statement.
SQLiteResultSet::~SQLiteResultSet()
{
    close();
}

bool SQLiteResultSet::next()
{
    sqlite3_stmt *stmt = state_->stmt;
    if (!stmt)
        return false;
    state_->onRow = false;
    sqlite3 *db = sqlite3_db_handle(stmt);
    sqlite3_progress_handler(db, kOpsPerTick, &onProgress, state_.get());
    SQLiteBusyRetry retry;
    int rc;
    do {
        rc = sqlite3_step(stmt);
    } while (retry.again(rc));
    sqlite3_progress_handler(db, 0, nullptr, nullptr);
    if (rc == SQLITE_ROW) {
        state_->onRow = true;
        ++state_->rows;
        return true;
    }
    if (rc != SQLITE_DONE)
        state_->errorCode = rc;
    if (rc != SQLITE_DONE) {
        const char *message = sqlite3_errmsg(db);
        if (rc == SQLITE_ERROR || rc == SQLITE_MISUSE)
            LibraryNotes::write(lcSQLite,
                QString::asprintf("Error calling sqlite3_step (%d: %s) rs", rc, message).toUtf8());
        else
            LibraryNotes::write(lcSQLite,
                QString::asprintf("Unknown error calling sqlite3_step (%d: %s) rs", rc, message)
                    .toUtf8());
    }
    state_->finalize();
    return false;
}

bool SQLiteResultSet::isFinished() const
{
    return !state_->stmt;
}

bool SQLiteResultSet::exceededWorkBound() const
{
    return state_->overBudget;
}

int SQLiteResultSet::errorCode() const
{
    return state_->errorCode;
}

int SQLiteResultSet::columnCount() const
{
    return int(columnNames_.size());
}

QString SQLiteResultSet::columnName(int column) const
{
    return columnNames_.value(column);
}

// The gate for all column reads: SQLite leaves a column read without a current row or with a bad
// index undefined.
sqlite3_stmt *SQLiteResultSet::rowStatement(int column) const
{
    if (!state_->onRow || column < 0 || column >= columnNames_.size())
        return nullptr;
    return state_->stmt;
}

SQLiteValue::Kind SQLiteResultSet::kind(int column) const
{
    sqlite3_stmt *stmt = rowStatement(column);
    if (!stmt)
        return SQLiteValue::Kind::Null;
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
        return SQLiteValue::Kind::Integer;
    case SQLITE_FLOAT:
        return SQLiteValue::Kind::Real;
    case SQLITE_TEXT:
        return SQLiteValue::Kind::Text;
    case SQLITE_BLOB:
        return SQLiteValue::Kind::Blob;
    default:
        return SQLiteValue::Kind::Null;
    }
}

// Writes only the output that matches the returned kind; the other, or both for text, blob and
// NULL, keep the caller's values.
SQLiteValue::Kind SQLiteResultSet::numberValue(int column, qint64 &integer, double &real) const
{
    sqlite3_stmt *stmt = rowStatement(column);
    if (!stmt)
        return SQLiteValue::Kind::Null;
    // The column's value itself: its type and number without a second lookup of the column.
    sqlite3_value *value = sqlite3_column_value(stmt, column);
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
        integer = sqlite3_value_int64(value);
        return SQLiteValue::Kind::Integer;
    case SQLITE_FLOAT:
        real = sqlite3_value_double(value);
        return SQLiteValue::Kind::Real;
    case SQLITE_TEXT:
        return SQLiteValue::Kind::Text;
    case SQLITE_BLOB:
        return SQLiteValue::Kind::Blob;
    default:
        return SQLiteValue::Kind::Null;
    }
}

qint64 SQLiteResultSet::integerValue(int column) const
{
    sqlite3_stmt *stmt = rowStatement(column);
    // SQLite converts other types: a real 3.7 reads as 3.
    return stmt ? sqlite3_column_int64(stmt, column) : 0;
}

double SQLiteResultSet::realValue(int column) const
{
    sqlite3_stmt *stmt = rowStatement(column);
    return stmt ? sqlite3_column_double(stmt, column) : 0.0;
}

QByteArray SQLiteResultSet::bytesValue(int column) const
{
    sqlite3_stmt *stmt = rowStatement(column);
    if (!stmt)
        return {};
    // Text as UTF-8 whatever the file's encoding; the pointer must be taken before the length.
    const void *data = sqlite3_column_type(stmt, column) == SQLITE_TEXT
        ? static_cast<const void *>(sqlite3_column_text(stmt, column))
        : sqlite3_column_blob(stmt, column);
    const int size = sqlite3_column_bytes(stmt, column);
    // Copies the bytes, as SQLite's pointer ends with the row; an empty blob has a null pointer
    // and gives an empty array.
    return data ? QByteArray(static_cast<const char *>(data), size) : QByteArray();
}

SQLiteValue SQLiteResultSet::value(int column) const
{
    SQLiteValue v;
    // The type is asked first because SQLite leaves it undefined after a converting read.
    v.kind = kind(column);
    switch (v.kind) {
    case SQLiteValue::Kind::Integer:
        v.integer = integerValue(column);
        break;
    case SQLiteValue::Kind::Real:
        v.real = realValue(column);
        break;
    case SQLiteValue::Kind::Text:
    case SQLiteValue::Kind::Blob:
        v.bytes = bytesValue(column);
        break;
    case SQLiteValue::Kind::Null:
        break;
    }
    return v;
}

SQLiteRowMap SQLiteResultSet::resultDictionary() const
{
    SQLiteRowMap row;
    // Without this check the map would hold every column name with a NULL value.
    if (!state_->onRow)
        return row;
    // Of two columns with the same name the later one wins.
    for (int i = 0; i < columnNames_.size(); ++i)
        row.insert(columnNames_[i], value(i));
    return row;
}

void SQLiteResultSet::close()
{
    state_->finalize();
}
