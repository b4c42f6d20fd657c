#include "SQLiteDatabase.h"

#include "LibraryNotes/LibraryNotes.h"
#include "SQLiteStatementState.h"

#include <QFileInfo>
#include <QUrl>

#include <sqlite3.h>

#include <cstring>

Q_LOGGING_CATEGORY(lcSQLite, "location.sqlite")

SQLiteDatabase::SQLiteDatabase(const QString &path)
    : path_(path)
{ }

SQLiteDatabase::~SQLiteDatabase()
{
    close();
}

void SQLiteDatabase::setLogsErrors(bool on)
{
    logsErrors_ = on;
}

bool SQLiteDatabase::logsErrors() const
{
    return logsErrors_;
}

bool SQLiteDatabase::open()
{
    if (db_)
        return true;
    // A backed-up database is a still copy: "immutable" reads it without locks, journal, WAL
    // or shared-memory files, so nothing is ever created beside it. "?", "#" and "%" in the
    // path would end or garble the URI's path part, hence the percent-encoding.
    const QByteArray uri
        = "file:" + QUrl::toPercentEncoding(QFileInfo(path_).absoluteFilePath(), "/")
        + "?mode=ro&immutable=1";
    // Only a regular file: SQLite's open blocks on a named pipe, and a device is no database.
    const QFileInfo info(path_);
    if ((info.exists() && !info.isFile()) || (noFollow_ && info.isSymLink())) {
        LibraryNotes::write(
            lcSQLite, QString::asprintf("error opening!: %d", SQLITE_CANTOPEN).toUtf8());
        return false;
    }
    sqlite3 *db = nullptr;
    // One thread uses a connection: without its mutex, reading a value costs no lock.
    const int rc = sqlite3_open_v2(uri.constData(), &db,
        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX
            | (noFollow_ ? SQLITE_OPEN_NOFOLLOW : 0),
        nullptr);
    if (rc != SQLITE_OK) {
        LibraryNotes::write(lcSQLite, QString::asprintf("error opening!: %d", rc).toUtf8());
        sqlite3_close(db); // SQLite hands out a handle even when opening fails
        return false;
    }
    harden(db);
    db_ = db;
    return true;
}

bool SQLiteDatabase::openImage(unsigned char *image, qsizetype size)
{
    if (db_)
        return true;
    // Bytes 18 and 19, the file format's write and read versions, are 2 in WAL mode.
    static const char header[] = "SQLite format 3";
    if (size >= 100 && std::memcmp(image, header, sizeof header) == 0
        && (image[18] == 2 || image[19] == 2))
        image[18] = image[19] = 1;
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(
        ":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY | SQLITE_OPEN_NOMUTEX, nullptr);
    // Read-only and not resizable; SQLite does not free bytes that it did not allocate.
    if (rc == SQLITE_OK)
        rc = sqlite3_deserialize(db, "main", image, size, size, SQLITE_DESERIALIZE_READONLY);
    // Sorting or a temporary index would otherwise spill to a temporary file.
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "PRAGMA temp_store=MEMORY;", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        LibraryNotes::write(lcSQLite, QString::asprintf("error opening!: %d", rc).toUtf8());
        sqlite3_close(db);
        return false;
    }
    harden(db);
    db_ = db;
    image_ = image;
    imageSize_ = size;
    return true;
}

bool SQLiteDatabase::openSame(SQLiteDatabase &other) const
{
    if (!db_ || other.db_)
        return false;
    other.logsErrors_ = logsErrors_;
    if (image_)
        return other.openImage(image_, imageSize_);
    other.path_ = path_;
    other.noFollow_ = noFollow_;
    return other.open();
}

qint64 SQLiteDatabase::openedBytes() const
{
    if (!db_)
        return 0;
    return image_ ? imageSize_ : QFileInfo(path_).size();
}

void SQLiteDatabase::harden(sqlite3 *db)
{
    // The file may be crafted: a view can yield rows without end (a recursive query), so turn
    // views off, trust no function that the schema names, and bound the size of one value.
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 1 << 20);
    // Generated columns that refer to each other twice grow a statement's program
    // exponentially: 24 levels took 5 s and 1.3 GB to prepare. The queries run here compile
    // to a few dozen instructions; a longer program fails to prepare (as out of memory).
    sqlite3_limit(db, SQLITE_LIMIT_VDBE_OP, 100000);
}

std::unique_ptr<SQLiteResultSet> SQLiteDatabase::executeQuery(const QString &sql)
{
    lastErrorCode_ = 0;
    if (!db_)
        return nullptr;
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    SQLiteBusyRetry retry;
    int rc;
    do {
        sqlite3_finalize(stmt);
        stmt = nullptr;
        rc = sqlite3_prepare_v2(db_, text.constData(), int(text.size()), &stmt, nullptr);
    } while (retry.again(rc));
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        lastErrorCode_ = sqlite3_errcode(db_);
        if (logsErrors_) {
            LibraryNotes::write(lcSQLite,
                QString::asprintf("DB Error: %d \"%s\"", sqlite3_errcode(db_), sqlite3_errmsg(db_))
                    .toUtf8());
            LibraryNotes::write(
                lcSQLite, QString::asprintf("DB Query: %s", text.constData()).toUtf8());
        }
        return nullptr;
    }

    std::erase_if(statements_, [](const auto &s) { return s.expired(); });
    auto state = std::make_shared<SQLiteStatementState>();
    state->stmt = stmt; // null for SQL without a statement: a set without rows
    state->baseTicks = baseWork_;
    statements_.push_back(state);
    return std::unique_ptr<SQLiteResultSet>(new SQLiteResultSet(std::move(state)));
}

QStringList SQLiteDatabase::tableColumns(const QString &table)
{
    QStringList columns;
    if (!db_)
        return columns;
    static const char sql[]
        = "SELECT p.name FROM sqlite_master AS m, pragma_table_info(m.name) AS p"
          " WHERE m.type = 'table' AND m.name = ?1 COLLATE NOCASE";
    sqlite3_stmt *stmt = nullptr;
    SQLiteBusyRetry retry;
    int rc;
    do {
        sqlite3_finalize(stmt);
        stmt = nullptr;
        rc = sqlite3_prepare_v2(db_, sql, int(sizeof sql - 1), &stmt, nullptr);
    } while (retry.again(rc));
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return columns;
    }
    const QByteArray name = table.toUtf8();
    sqlite3_bind_text(stmt, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    for (;;) {
        SQLiteBusyRetry stepRetry;
        do {
            rc = sqlite3_step(stmt);
        } while (stepRetry.again(rc));
        if (rc != SQLITE_ROW)
            break;
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
        columns.append(QString::fromUtf8(text, sqlite3_column_bytes(stmt, 0)).toLower());
    }
    sqlite3_finalize(stmt);
    // A schema read only in part names no table for sure.
    if (rc != SQLITE_DONE)
        columns.clear();
    return columns;
}

bool SQLiteDatabase::close()
{
    if (!db_)
        return true;
    image_ = nullptr;
    imageSize_ = 0;
    for (const auto &weak : statements_) {
        if (const auto state = weak.lock())
            state->finalize();
    }
    statements_.clear();

    SQLiteBusyRetry retry;
    int rc;
    do {
        rc = sqlite3_close(db_);
    } while (retry.again(rc));
    if (rc != SQLITE_OK) {
        LibraryNotes::write(lcSQLite, QString::asprintf("error closing!: %d", rc).toUtf8());
        // Counts as closed: let SQLite release the handle once whatever holds it lets go.
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
            sqlite3_close_v2(db_);
    }
    db_ = nullptr;
    return rc == SQLITE_OK;
}
