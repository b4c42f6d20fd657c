#pragma once

#include <QStringList>

class LocationRows;
class SQLiteDatabase;

// Reads the fix tables of an open location database into `rows`, in this order: CellLocation
// and WifiLocation, always queried (a missing one logs its failed query), then
// CdmaCellLocation where the schema has it (a missing one is not asked for). Each query selects
// "latitude,longitude,timestamp", and "horizontalaccuracy" and "confidence" where the table's
// schema shows them; each row keeps its table as its source.
struct LocationTablesRead {
    bool unreadable = false; // a query failed because the file itself could not be read
    QStringList slowTables; // tables whose reading was cut short by the work bound
    // Tables whose query SQLite refused to prepare as too long a program (generated columns
    // that refer to each other), which it reports as running out of memory.
    QStringList complexTables;
    QStringList notes; // what is missing: a table, a column
};
// How a newer backup reads the same tables: CellLocation, CdmaCellLocation, WifiLocation for
// equal timestamps, and rows without a place (see LocationRows::appendAll) left out.
struct LocationTablesOptions {
    bool newerBackup = false;
};
LocationTablesRead readLocationTables(SQLiteDatabase &db, LocationRows &rows);
// The same, the rows then ordered as LocationRows::sortByTimestamp orders them. With more
// than one processor and a database of at least the size set below, each table is read and
// sorted on a connection and a thread of its own (up to four threads: a large plain table
// in ranges of its rowids, which its whole query reads in rowid order too), and the parts
// merged: the same rows in the same order. The queries are prepared in turn, so that their
// failures are logged in order.
LocationTablesRead readSortedLocationTables(
    SQLiteDatabase &db, LocationRows &rows, const LocationTablesOptions &options = {});
// A newer backup's photo library ("Photos.sqlite"): table ZASSET, else ZGENERICASSET (systems
// 11 to 13), its ZLATITUDE, ZLONGITUDE and ZDATECREATED, and ZDIRECTORY/ZFILENAME as each
// fix's text; photos without a place (a latitude of -180, or none) and trashed ones
// (ZTRASHEDSTATE not 0) are left out in the query. The rows sorted by timestamp.
LocationTablesRead readPhotoTable(SQLiteDatabase &db, LocationRows &rows);
// Its workout routes ("healthdb_secure.sqlite"): table location_series_data, its timestamp,
// latitude, longitude and horizontal_accuracy; rows without a place left out. Sorted.
LocationTablesRead readWorkoutTable(SQLiteDatabase &db, LocationRows &rows);

// From which size on a database's tables are read at once (4 MB), and the fewest rowids in
// a table's range (65,536); tests set less.
void setParallelReads(qint64 fromBytes, quint64 rowsPerPart);
