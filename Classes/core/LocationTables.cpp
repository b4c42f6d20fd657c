#include "LocationTables.h"

#include "LocationRows.h"
#include "SQLiteDatabase.h"
#include "SQLiteResultSet.h"

#include <sqlite3.h>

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

} // namespace

LocationTablesRead readLocationTables(SQLiteDatabase &db, LocationRows &rows)
{
    LocationTablesRead read;
    const QString positionColumns = LocationRows::columnNames().join(QLatin1Char(','));
    for (const FixTable &table : kTables) {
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
        rows.appendAll(*result, table.source);
        read.unreadable = read.unreadable || isUnreadable(result->errorCode());
        if (result->exceededWorkBound())
            read.slowTables.append(name);
    }
    return read;
}
