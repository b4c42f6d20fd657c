#pragma once

#include "SQLiteResultSet.h"

#include <QLoggingCategory>
#include <QString>

#include <memory>

Q_DECLARE_LOGGING_CATEGORY(lcSQLite)

struct sqlite3;

// A thin, read-only wrapper over one SQLite database file. Opens with
// "file:…?mode=ro&immutable=1", so that nothing is created or changed beside the file.
// INTERFACE SKETCH: the implementer of the wrapper may change the private part freely.
class SQLiteDatabase {
public:
    explicit SQLiteDatabase(const QString &path); // nothing opened yet; logging off
    ~SQLiteDatabase();                            // closes
    SQLiteDatabase(const SQLiteDatabase &) = delete;
    SQLiteDatabase &operator=(const SQLiteDatabase &) = delete;

    void setLogsErrors(bool on);
    bool logsErrors() const;

    // True on success; logs "error opening!: %d" on failure, whether logging is on or not.
    bool open();
    // A result before its first row, or null when preparing fails (logged with logging on).
    std::unique_ptr<SQLiteResultSet> executeQuery(const QString &sql);
    // Finishes open results and closes; the database counts as closed all the same.
    bool close();
};
