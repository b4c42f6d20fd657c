#include "LocationTables.h"

#include "LocationRows.h"
#include "SQLiteDatabase.h"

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

} // namespace

void readLocationTables(SQLiteDatabase &db, LocationRows &rows)
{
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
        if (auto result = db.executeQuery(QStringLiteral("SELECT %1 FROM %2;").arg(columns, name)))
            rows.appendAll(*result, table.source);
    }
}
