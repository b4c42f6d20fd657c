#include "LocationTables.h"

#include "LocationRows.h"
#include "SQLiteDB/SQLiteDatabase.h"
#include "SQLiteDB/SQLiteResultSet.h"
#include "core/ParallelJobs.h"
#include "core/WorkProgress.h"

#include <sqlite3.h>

#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

struct FixTable {
    const char *name;
    FixSource source;
    bool queriedWhenMissing;
};

constexpr FixTable kTables[] = {
    {"CellLocation", FixSource::Cell, true},
    {"WifiLocation", FixSource::Wifi, true},
    {"CdmaCellLocation", FixSource::Cdma, false},
};
// The tables in the order they are read: a newer backup puts CDMA cells before Wi-Fi.
constexpr int kOldOrder[] = {0, 1, 2};
constexpr int kNewerOrder[] = {0, 2, 1};

// Result codes that say the file itself could not be read, as opposed to a table or column
// that is not there.
bool isUnreadable(int code)
{
    switch (code & 0xFF) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
        return true;
    default:
        return false;
    }
}

// One table's query, prepared in the tables' order so that failures are logged in it: the
// whole table, or one range of its rows when the table is read in parts.
struct TableQuery {
    const FixTable *table;
    std::unique_ptr<SQLiteResultSet> result;
    QString sql; // without the closing semicolon
    bool placedOnly = false;
};

// The tables there are to read on `db`, each query prepared; a query that cannot be prepared
// marks the read unreadable when the file is at fault.
std::vector<TableQuery> prepareQueries(
    SQLiteDatabase &db, LocationTablesRead &read, const LocationTablesOptions &options = {})
{
    std::vector<TableQuery> queries;
    const QString positionColumns = LocationRows::columnNames().join(QLatin1Char(','));
    for (const int index : options.newerBackup ? kNewerOrder : kOldOrder) {
        const FixTable &table = kTables[index];
        const QString name = QLatin1String(table.name);
        const QStringList schema = db.tableColumns(name);
        if (schema.isEmpty() && !table.queriedWhenMissing)
            continue;
        QString columns = positionColumns;
        for (const QString &detail : LocationRows::detailColumnNames()) {
            if (schema.contains(detail))
                columns += QLatin1Char(',') + detail;
        }
        const QString sql = QStringLiteral("SELECT %1 FROM %2").arg(columns, name);
        auto result = db.executeQuery(sql + QLatin1Char(';'));
        if (!result) {
            read.unreadable = read.unreadable || isUnreadable(db.lastErrorCode());
            if ((db.lastErrorCode() & 0xFF) == SQLITE_NOMEM)
                read.complexTables.append(name);
            continue;
        }
        queries.push_back({&table, std::move(result), sql, options.newerBackup});
    }
    return queries;
}

void readQuery(TableQuery &query, LocationRows &rows, LocationTablesRead &read)
{
    rows.appendAll(*query.result, query.table->source, query.placedOnly);
    read.unreadable = read.unreadable || isUnreadable(query.result->errorCode());
    if (query.result->exceededWorkBound()
        && !read.slowTables.contains(QLatin1String(query.table->name)))
        read.slowTables.append(QLatin1String(query.table->name));
}

// Threads that read at once at most; the fewest rowids a part of a table covers.
constexpr unsigned kMaxReaders = 4;
quint64 minPartRows = 65536;

// The query plan's lines of `sql`; empty when it cannot be had.
QStringList planOf(SQLiteDatabase &db, const QString &sql)
{
    QStringList details;
    auto plan = db.executeQuery(QStringLiteral("EXPLAIN QUERY PLAN ") + sql + QLatin1Char(';'));
    if (!plan)
        return {};
    while (plan->next())
        details << QString::fromUtf8(plan->bytesValue(3));
    return plan->errorCode() ? QStringList() : details;
}

// The queries of `query`'s table in `parts` ranges of its rowids, which read its rows in the
// order the whole query does; empty when that is not sure: only a plain table that the whole
// query scans in rowid order (no index, no view), with no column hiding the rowid, and rows
// enough. Asked without logging: a table without rowids is simply read whole.
QStringList partsOf(SQLiteDatabase &db, const TableQuery &query, unsigned parts)
{
    const QString name = QLatin1String(query.table->name);
    const QStringList schema = db.tableColumns(name);
    for (const char *alias : {"rowid", "_rowid_", "oid"}) {
        if (schema.contains(QLatin1String(alias)))
            return {};
    }
    const bool logs = db.logsErrors();
    db.setLogsErrors(false);
    const auto restore = qScopeGuard([&] { db.setLogsErrors(logs); });
    const QStringList plan = planOf(db, query.sql);
    if (plan != QStringList {QStringLiteral("SCAN ") + name}
        && plan != QStringList {QStringLiteral("SCAN TABLE ") + name})
        return {};
    // Each end on its own: one query of both would scan the whole table.
    const auto end = [&](const char *aggregate, qint64 &out) {
        auto result = db.executeQuery(
            QStringLiteral("SELECT %1(rowid) FROM %2;").arg(QLatin1String(aggregate), name));
        if (!result || !result->next() || result->kind(0) != SQLiteValue::Kind::Integer)
            return false;
        out = result->integerValue(0);
        return true;
    };
    qint64 lo = 0, hi = 0;
    if (!end("min", lo) || !end("max", hi))
        return {};
    const quint64 span = quint64(hi) - quint64(lo);
    if (hi < lo || span / parts < minPartRows)
        return {};
    QStringList queries;
    for (unsigned i = 0; i < parts; ++i) {
        // The first and the last part open-ended: every row falls in exactly one.
        const qint64 from = qint64(quint64(lo) + span / parts * i);
        const qint64 to = qint64(quint64(lo) + span / parts * (i + 1));
        QString where;
        if (i == 0)
            where = QStringLiteral(" WHERE rowid < %1").arg(to);
        else if (i + 1 == parts)
            where = QStringLiteral(" WHERE rowid >= %1").arg(from);
        else
            where = QStringLiteral(" WHERE rowid >= %1 AND rowid < %2").arg(from).arg(to);
        const QStringList partPlan = planOf(db, query.sql + where);
        if (partPlan.size() != 1
            || !partPlan.front().startsWith(
                QStringLiteral("SEARCH ") + name + QStringLiteral(" USING INTEGER PRIMARY KEY")))
            return {};
        queries << query.sql + where;
    }
    return queries;
}

qint64 parallelFrom = qint64(4) << 20;

// Counts a worker's rows for the thread that reports the progress.
class RowCounter : public WorkProgress::Listener {
public:
    void progressed(WorkProgress::Phase, qint64 fixes) override
    {
        count.store(fixes, std::memory_order_relaxed);
    }
    std::atomic<qint64> count {0};
};

} // namespace

LocationTablesRead readLocationTables(SQLiteDatabase &db, LocationRows &rows)
{
    LocationTablesRead read;
    for (TableQuery &query : prepareQueries(db, read))
        readQuery(query, rows, read);
    return read;
}

void setParallelReads(qint64 fromBytes, quint64 rowsPerPart)
{
    parallelFrom = fromBytes;
    minPartRows = std::max<quint64>(rowsPerPart, 1);
}

LocationTablesRead readSortedLocationTables(
    SQLiteDatabase &db, LocationRows &rows, const LocationTablesOptions &options)
{
    LocationTablesRead read;
    std::vector<TableQuery> queries = prepareQueries(db, read, options);
    // Each table, or each part of a table, on a connection and a thread of its own, while this
    // thread says how far they have come. Small databases and single processors read in
    // turn: the same rows.
    const unsigned readers = std::min(std::thread::hardware_concurrency(), kMaxReaders);
    std::vector<TableQuery> parts;
    bool parallel = !queries.empty() && db.openedBytes() >= parallelFrom && readers > 1;
    for (const TableQuery &query : queries) {
        if (!parallel)
            break;
        const unsigned split = readers / unsigned(queries.size());
        QStringList texts = split > 1 ? partsOf(db, query, split) : QStringList();
        if (texts.isEmpty())
            texts << query.sql;
        for (const QString &sql : texts)
            parts.push_back({query.table, nullptr, sql, query.placedOnly});
    }
    parallel = parallel && parts.size() > 1;
    std::vector<std::unique_ptr<SQLiteDatabase>> others;
    for (size_t i = 0; parallel && i < parts.size(); ++i) {
        SQLiteDatabase *connection = &db;
        if (i > 0) {
            others.push_back(std::make_unique<SQLiteDatabase>(QString()));
            connection = others.back().get();
            if (!db.openSame(*connection)) {
                parallel = false;
                break;
            }
        }
        parts[i].result = connection->executeQuery(parts[i].sql + QLatin1Char(';'));
        parallel = parts[i].result != nullptr;
    }
    if (!parallel) {
        parts.clear();
        others.clear();
        for (TableQuery &query : queries)
            readQuery(query, rows, read);
        rows.sortByTimestamp();
        return read;
    }
    // Finished before any thread steps a statement of the same connection.
    queries.clear();

    const size_t n = parts.size();
    std::vector<LocationRows> partRows(n);
    std::vector<LocationTablesRead> reads(n);
    std::vector<RowCounter> counters(n);
    std::mutex mutex;
    std::condition_variable finished;
    size_t running = n;
    const auto readPart = [&](size_t i) {
        {
            WorkProgress::Scope scope(&counters[i]);
            readQuery(parts[i], partRows[i], reads[i]);
            parts[i].result.reset();
            partRows[i].sortByTimestamp();
        }
        std::lock_guard lock(mutex);
        --running;
        finished.notify_all();
    };
    std::vector<HelperThread> threads;
    threads.reserve(n);
    size_t started = 0;
    for (; started < n; ++started) {
        HelperThread thread([&readPart, started] { readPart(started); });
        if (!thread.joinable())
            break; // the parts without a thread are read here, in turn
        threads.push_back(std::move(thread));
    }
    for (size_t i = started; i < n; ++i)
        readPart(i);
    {
        std::unique_lock lock(mutex);
        while (
            !finished.wait_for(lock, std::chrono::milliseconds(20), [&] { return running == 0; })) {
            qint64 total = 0;
            for (const RowCounter &c : counters)
                total += c.count.load(std::memory_order_relaxed);
            lock.unlock();
            WorkProgress::reportTotal(WorkProgress::Phase::Reading, total);
            lock.lock();
        }
    }
    for (HelperThread &t : threads)
        t.join();
    qint64 total = 0;
    for (const LocationRows &part : partRows)
        total += part.size();
    WorkProgress::reportTotal(WorkProgress::Phase::Reading, total);
    for (const LocationTablesRead &r : reads) {
        read.unreadable = read.unreadable || r.unreadable;
        for (const QString &table : r.slowTables) {
            if (!read.slowTables.contains(table))
                read.slowTables.append(table);
        }
    }
    rows.mergeSorted(partRows);
    return read;
}

namespace {

// Reads `sql` (a query of `table`) into `rows` as `source`, placed rows only, and sorts them.
void readSourceQuery(SQLiteDatabase &db, const QString &table, const QString &sql, FixSource source,
    LocationRows &rows, LocationTablesRead &read)
{
    auto result = db.executeQuery(sql);
    if (!result) {
        read.unreadable = isUnreadable(db.lastErrorCode());
        return;
    }
    rows.appendAll(*result, source, true);
    read.unreadable = isUnreadable(result->errorCode());
    if (result->exceededWorkBound())
        read.slowTables << table;
    rows.sortByTimestamp();
}

// The first of `needed` that `schema` lacks; empty when it has them all.
QString missingColumn(const QStringList &schema, const QStringList &needed)
{
    for (const QString &column : needed) {
        if (!schema.contains(column.toLower()))
            return column;
    }
    return {};
}

} // namespace

LocationTablesRead readPhotoTable(SQLiteDatabase &db, LocationRows &rows)
{
    LocationTablesRead read;
    QString table = QStringLiteral("ZASSET");
    QStringList schema = db.tableColumns(table);
    if (schema.isEmpty()) {
        table = QStringLiteral("ZGENERICASSET");
        schema = db.tableColumns(table);
    }
    if (schema.isEmpty()) {
        // A file that is no database has no tables either.
        auto probe = db.executeQuery(QStringLiteral("SELECT 1 FROM sqlite_master LIMIT 1;"));
        if (!probe || (!probe->next() && isUnreadable(probe->errorCode())))
            read.unreadable = true;
        else
            read.notes << QStringLiteral("Photos.sqlite has no photo table");
        return read;
    }
    const QString missing = missingColumn(schema,
        {QStringLiteral("ZLATITUDE"), QStringLiteral("ZLONGITUDE"),
            QStringLiteral("ZDATECREATED")});
    if (!missing.isEmpty()) {
        read.notes << QStringLiteral("%1 in Photos.sqlite has no column %2").arg(table, missing);
        return read;
    }
    QString sql = QStringLiteral(
        "SELECT ZLATITUDE AS latitude, ZLONGITUDE AS longitude, ZDATECREATED AS timestamp");
    // The file's name under its folder, bounded: a crafted library may hold long texts.
    if (schema.contains(QLatin1String("zfilename"))) {
        const QString name = QStringLiteral("CAST(ZFILENAME AS TEXT)");
        const QString path = schema.contains(QLatin1String("zdirectory"))
            ? QStringLiteral("CASE WHEN ZDIRECTORY IS NULL OR ZDIRECTORY = '' THEN %1"
                             " ELSE CAST(ZDIRECTORY AS TEXT) || '/' || %1 END")
                  .arg(name)
            : name;
        sql += QStringLiteral(", substr(%1, 1, 1024) AS detail").arg(path);
    }
    sql += QStringLiteral(" FROM %1 WHERE ZLATITUDE <> -180").arg(table);
    if (schema.contains(QLatin1String("ztrashedstate")))
        sql += QStringLiteral(" AND (ZTRASHEDSTATE IS NULL OR ZTRASHEDSTATE = 0)");
    readSourceQuery(db, table, sql + QLatin1Char(';'), FixSource::Photo, rows, read);
    return read;
}

LocationTablesRead readWorkoutTable(SQLiteDatabase &db, LocationRows &rows)
{
    LocationTablesRead read;
    const QString table = QStringLiteral("location_series_data");
    const QStringList schema = db.tableColumns(table);
    if (schema.isEmpty()) {
        auto probe = db.executeQuery(QStringLiteral("SELECT 1 FROM sqlite_master LIMIT 1;"));
        if (!probe || (!probe->next() && isUnreadable(probe->errorCode())))
            read.unreadable = true;
        else
            read.notes << QStringLiteral("healthdb_secure.sqlite has no workout route table");
        return read;
    }
    const QString missing = missingColumn(schema,
        {QStringLiteral("timestamp"), QStringLiteral("latitude"), QStringLiteral("longitude")});
    if (!missing.isEmpty()) {
        read.notes
            << QStringLiteral("%1 in healthdb_secure.sqlite has no column %2").arg(table, missing);
        return read;
    }
    QString sql = QStringLiteral("SELECT latitude, longitude, timestamp");
    if (schema.contains(QLatin1String("horizontal_accuracy")))
        sql += QStringLiteral(", horizontal_accuracy AS horizontalaccuracy");
    readSourceQuery(
        db, table, sql + QStringLiteral(" FROM %1;").arg(table), FixSource::Workout, rows, read);
    return read;
}
