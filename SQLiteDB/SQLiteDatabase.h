#pragma once

#include "SQLiteResultSet.h"

#include <QLoggingCategory>
#include <QString>

#include <memory>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcSQLite)

struct sqlite3;
struct SQLiteStatementState;

// A thin, read-only wrapper over one SQLite database file. Opens with
// "file:…?mode=ro&immutable=1", so that nothing is created or changed beside the file.
// Or over a database image held in memory (openImage), which never touches a file.
class SQLiteDatabase {
public:
    explicit SQLiteDatabase(const QString &path); // nothing opened yet; logging off
    ~SQLiteDatabase(); // closes
    SQLiteDatabase(const SQLiteDatabase &) = delete;
    SQLiteDatabase &operator=(const SQLiteDatabase &) = delete;

    void setLogsErrors(bool on);
    bool logsErrors() const;
    // The work bound of the statements prepared from now on, in thousands of instructions
    // beside one per row given (default 10,000: ten million instructions). A lookup in a large
    // table without an index needs more.
    void setBaseWork(quint64 thousands) { baseWork_ = thousands; }
    // Refuse, from the next open() on, a file that is a symbolic link.
    void setNoFollow(bool on) { noFollow_ = on; }

    // True on success; logs "error opening!: %d" on failure, whether logging is on or not.
    bool open();
    // Opens `size` bytes of a database image in place of the file, read-only. SQLite reads
    // the bytes where they are: they must stay alive and unchanged until close(). A WAL-mode
    // image gets header bytes 18 and 19 set to 1 in place, since SQLite opens an image from
    // memory only in rollback-journal mode. No file is created or read, temporary tables
    // included. Logs as open() does.
    bool openImage(unsigned char *image, qsizetype size);
    // A result before its first row, or null when preparing fails (logged with logging on).
    std::unique_ptr<SQLiteResultSet> executeQuery(const QString &sql);
    // The lowercased column names of the table `table` (its name in any letter case), read
    // from the schema; empty when there is no such table or the schema cannot be read. Never
    // logs: it only asks what the queries may name.
    QStringList tableColumns(const QString &table);
    // SQLite's error code of the last executeQuery that could not prepare; 0 after one that did.
    int lastErrorCode() const { return lastErrorCode_; }
    // Opens `other`, not open yet, on what this one is open on: the same file or the same
    // image (which must then outlive both). Logging as this one's. For reading on two threads,
    // one connection each.
    bool openSame(SQLiteDatabase &other) const;
    // The size of what is open: the image's bytes, or the file's; 0 when nothing is.
    qint64 openedBytes() const;
    // Finishes open results and closes; the database counts as closed all the same.
    bool close();

private:
    static void harden(sqlite3 *db);

    QString path_;
    bool logsErrors_ = false;
    int lastErrorCode_ = 0;
    quint64 baseWork_ = 10000;
    bool noFollow_ = false;
    sqlite3 *db_ = nullptr;
    unsigned char *image_ = nullptr; // set while open on an image
    qsizetype imageSize_ = 0;
    // Statements of result sets handed out; finalized here on close if still open.
    std::vector<std::weak_ptr<SQLiteStatementState>> statements_;
};
