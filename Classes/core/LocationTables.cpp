#include "LocationTables.h"

#include "LocationRows.h"
#include "SQLiteDatabase.h"
#include "SQLiteResultSet.h"
#include "WorkProgress.h"

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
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

// One table's query, prepared in the tables' order so that failures are logged in it.
struct TableQuery {
    const FixTable *table;
    std::unique_ptr<SQLiteResultSet> result;
};

// The tables there are to read on `db`, each query prepared; a query that cannot be prepared
// marks the read unreadable when the file is at fault.
std::vector<TableQuery> prepareQueries(
    SQLiteDatabase &db, LocationTablesRead &read, const FixTable *only = nullptr)
{
    std::vector<TableQuery> queries;
    const QString positionColumns = LocationRows::columnNames().join(QLatin1Char(','));
    for (const FixTable &table : kTables) {
        if (only && only != &table)
            continue;
        const QString name = QLatin1String(table.name);
        const QStringList schema = db.tableColumns(name);
        if (schema.isEmpty() && !table.queriedWhenMissing)
            continue;
        QString columns = positionColumns;
        for (const QString &detail : LocationRows::detailColumnNames()) {
            if (schema.contains(detail))
                columns += QLatin1Char(',') + detail;
        }
        auto result = db.executeQuery(QStringLiteral("SELECT %1 FROM %2;").arg(columns, name));
        if (!result) {
            read.unreadable = read.unreadable || isUnreadable(db.lastErrorCode());
            continue;
        }
        queries.push_back({&table, std::move(result)});
    }
    return queries;
}

void readQuery(TableQuery &query, LocationRows &rows, LocationTablesRead &read)
{
    rows.appendAll(*query.result, query.table->source);
    read.unreadable = read.unreadable || isUnreadable(query.result->errorCode());
    if (query.result->exceededWorkBound())
        read.slowTables.append(QLatin1String(query.table->name));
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

void setParallelReadsFrom(qint64 databaseBytes)
{
    parallelFrom = databaseBytes;
}

LocationTablesRead readSortedLocationTables(SQLiteDatabase &db, LocationRows &rows)
{
    LocationTablesRead read;
    std::vector<TableQuery> queries = prepareQueries(db, read);
    // Each table on a connection and a thread of its own, while this thread says how far
    // they have come. Small databases and single processors read in turn: the same rows.
    std::vector<std::unique_ptr<SQLiteDatabase>> others;
    bool parallel = queries.size() > 1 && db.openedBytes() >= parallelFrom
        && std::thread::hardware_concurrency() > 1;
    for (size_t i = 1; parallel && i < queries.size(); ++i) {
        auto other = std::make_unique<SQLiteDatabase>(QString());
        LocationTablesRead ignored;
        std::vector<TableQuery> again;
        if (db.openSame(*other))
            again = prepareQueries(*other, ignored, queries[i].table);
        if (again.size() != 1) {
            parallel = false;
            break;
        }
        queries[i] = std::move(again.front());
        others.push_back(std::move(other));
    }
    if (!parallel) {
        for (TableQuery &query : queries)
            readQuery(query, rows, read);
        rows.sortByTimestamp();
        return read;
    }

    const size_t n = queries.size();
    std::vector<LocationRows> parts(n);
    std::vector<LocationTablesRead> reads(n);
    std::vector<RowCounter> counters(n);
    std::mutex mutex;
    std::condition_variable finished;
    size_t running = n;
    std::vector<std::thread> threads;
    for (size_t i = 0; i < n; ++i) {
        threads.emplace_back([&, i] {
            {
                WorkProgress::Scope scope(&counters[i]);
                readQuery(queries[i], parts[i], reads[i]);
                queries[i].result.reset();
                parts[i].sortByTimestamp();
            }
            std::lock_guard lock(mutex);
            --running;
            finished.notify_all();
        });
    }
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
    for (std::thread &t : threads)
        t.join();
    qint64 total = 0;
    for (const LocationRows &part : parts)
        total += part.size();
    WorkProgress::reportTotal(WorkProgress::Phase::Reading, total);
    for (const LocationTablesRead &r : reads) {
        read.unreadable = read.unreadable || r.unreadable;
        read.slowTables += r.slowTables;
    }
    rows.mergeSorted(parts);
    return read;
}
