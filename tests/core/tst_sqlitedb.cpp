#include "LocationDbBuilder.h"
#include "SQLiteDB/SQLiteDatabase.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using fixtures::LocationDbOptions;
using fixtures::LocationRow;
using Kind = SQLiteValue::Kind;

Q_DECLARE_METATYPE(SQLiteValue)

namespace {

// The column order matters to callers that read by index: 0 is latitude, 1 longitude and 2
// timestamp.
const QString kCellQuery = QStringLiteral("SELECT latitude,longitude,timestamp FROM CellLocation;");

// Hidden and system entries are included so that a journal, WAL or shared-memory file left beside
// a database would show up. QDir sorts by name by default, so two listings can be compared
// directly.
QStringList listing(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// An empty array means the file could not be opened; a real SHA-256 digest is 32 bytes long.
QByteArray fileHash(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Replaces any earlier content. A short write counts as failure, while empty input succeeds and
// leaves a file of zero bytes, which notADatabase() relies on.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Row i holds latitude i, longitude -i and timestamp 1000 + i, so row 2 is (2, -2, 1002). Tests
// derive their expected values and row counts from this pattern, so changing it breaks them.
QList<LocationRow> numberedRows(int n)
{
    QList<LocationRow> rows;
    for (int i = 0; i < n; ++i)
        rows.append({QVariant(double(i)), QVariant(-double(i)), QVariant(qint64(1000 + i))});
    return rows;
}

// Column index by lowercased name, -1 when missing.
int column(const SQLiteResultSet &rs, const QString &name)
{
    for (int i = 0; i < rs.columnCount(); ++i) {
        // The comparison is case-sensitive, so finding "latitude" also proves that the result set
        // lowercased a column declared as "Latitude".
        if (rs.columnName(i) == name)
            return i;
    }
    return -1;
}

// Compares the fields the kind does not use as well, so an expected value must leave those at zero
// or empty. Reals are compared exactly, without a tolerance.
bool sameValue(const SQLiteValue &a, const SQLiteValue &b)
{
    return a.kind == b.kind && a.integer == b.integer && a.real == b.real && a.bytes == b.bytes;
}

} // namespace

// A slot ending in _data fills the table of rows for the slot of the same name, which then runs
// once per row and reads its values with QFETCH.
class TestSQLiteDb : public QObject {
    Q_OBJECT

private slots:
    void init();
    void openMissingFileLogsAndCreatesNothing_data();
    void openMissingFileLogsAndCreatesNothing();
    void failedQueryLogsOnlyWhenLogging_data();
    void failedQueryLogsOnlyWhenLogging();
    void pathsNeedingEscapes_data();
    void pathsNeedingEscapes();
    void valuesOfEachKind_data();
    void valuesOfEachKind();
    void snapshotOutlivesSetAndDatabase();
    void walDatabaseLeavesFolderUnchanged();
    void imageReadsLikeTheFile_data();
    void imageReadsLikeTheFile();
    void readsPastAnotherConnectionsExclusiveLock_data();
    void readsPastAnotherConnectionsExclusiveLock();
    void notADatabase_data();
    void notADatabase();
    void stepFailureKeepsRowsTaken_data();
    void stepFailureKeepsRowsTaken();
};

// Qt Test drops these patterns when a test function ends, so they are set again before each one.
// Messages announced with ignoreMessage() are matched first and do not count as failures.
void TestSQLiteDb::init()
{
    // Every log line a test does not expect is a failure.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

void TestSQLiteDb::openMissingFileLogsAndCreatesNothing_data()
{
    QTest::addColumn<bool>("logging");
    QTest::newRow("logging on") << true;
    QTest::newRow("logging off") << false;
}

// Both rows expect the same warning, because a failed open is logged whatever setLogsErrors() was
// given. The query on the unopened database must then return null without logging, and the empty
// listing shows that no file was created.
void TestSQLiteDb::openMissingFileLogsAndCreatesNothing()
{
    QFETCH(bool, logging);
    QTemporaryDir dir;
    SQLiteDatabase db(dir.filePath(QStringLiteral("missing.db")));
    db.setLogsErrors(logging);
    // Code 14 is SQLITE_CANTOPEN. The expectation must precede open(), and the test also fails if
    // the message never arrives.
    QTest::ignoreMessage(QtWarningMsg, "error opening!: 14");
    QVERIFY(!db.open());
    QVERIFY(!db.executeQuery(kCellQuery));
    db.close();
    QCOMPARE(listing(dir.path()), QStringList());
}

void TestSQLiteDb::failedQueryLogsOnlyWhenLogging_data()
{
    QTest::addColumn<bool>("logging");
    QTest::newRow("logging on") << true;
    QTest::newRow("logging off") << false;
}

// With logging on, a failed query gives two warnings, the error and then the statement. With
// logging off nothing is announced, so a stray message would fail the test through init().
void TestSQLiteDb::failedQueryLogsOnlyWhenLogging()
{
    QFETCH(bool, logging);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cells-only.db"));
    LocationDbOptions options;
    // Leaves WifiLocation out, which makes the query on it fail while CellLocation stays readable.
    options.wifiTable = false;
    QVERIFY(fixtures::writeLocationDb(path, numberedRows(2), {}, options));

    SQLiteDatabase db(path);
    db.setLogsErrors(logging);
    QVERIFY(db.open());
    const QString sql = QStringLiteral("SELECT latitude,longitude,timestamp FROM WifiLocation;");
    if (logging) {
        QTest::ignoreMessage(QtWarningMsg, "DB Error: 1 \"no such table: WifiLocation\"");
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("DB Query: ") + sql));
    }
    QVERIFY(!db.executeQuery(sql));

    // The database stays usable for the other table.
    auto rows = db.executeQuery(kCellQuery);
    QVERIFY(rows);
    int n = 0;
    while (rows->next())
        ++n;
    QCOMPARE(n, 2);
    QVERIFY(db.close());
}

// These names contain characters with a meaning in SQLite's URI file names. Unescaped, "?" would
// start the parameters, "#" a fragment, and "a%41b" would decode to "aAb", a different folder.
void TestSQLiteDb::pathsNeedingEscapes_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("file");
    QTest::newRow("space") << "a b"
                           << "x y.db";
    QTest::newRow("query and fragment marks") << "what?mode=rw"
                                              << "x#y.db";
    QTest::newRow("percent escape look-alike") << "a%41b"
                                               << "%2e.db";
    QTest::newRow("non-ASCII") << QStringLiteral("Gerät") << QStringLiteral("Straße.db");
}

void TestSQLiteDb::pathsNeedingEscapes()
{
    QFETCH(QString, folder);
    QFETCH(QString, file);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(folder));
    const QString path = dir.filePath(folder + QLatin1Char('/') + file);
    QVERIFY(fixtures::writeLocationDb(path, numberedRows(1), {}));

    SQLiteDatabase db(path);
    QVERIFY(db.open());
    auto rows = db.executeQuery(kCellQuery);
    QVERIFY(rows);
    QVERIFY(rows->next());
    // The first numbered row has timestamp 1000 + 0, which shows that the intended file was
    // opened.
    QCOMPARE(rows->integerValue(2), 1000);
    db.close();
    // A wrongly decoded name could leave a second file here; the folder must still hold just the
    // one written.
    QCOMPARE(listing(dir.filePath(folder)), QStringList {file});
}

void TestSQLiteDb::valuesOfEachKind_data()
{
    QTest::addColumn<QVariant>("given");
    QTest::addColumn<SQLiteValue>("expected");

    // Sets all four fields, with zero or empty in those the kind does not use, because sameValue()
    // compares them all.
    const auto make = [](Kind kind, qint64 i, double r, const QByteArray &b) {
        SQLiteValue v;
        v.kind = kind;
        v.integer = i;
        v.real = r;
        v.bytes = b;
        return v;
    };
    // This is 9007199254740993. A detour through double would turn it into 9007199254740992, so
    // the row catches an integer that is read as a real.
    const qint64 big = (qint64(1) << 53) + 1; // not exact as a double
    QTest::newRow("integer") << QVariant(big) << make(Kind::Integer, big, 0, {});
    QTest::newRow("negative integer") << QVariant(-7) << make(Kind::Integer, -7, 0, {});
    QTest::newRow("real") << QVariant(-122.03) << make(Kind::Real, 0, -122.03, {});
    // Text is expected as its UTF-8 bytes, so the umlaut takes two of them.
    QTest::newRow("text") << QVariant(QStringLiteral("Grad ü"))
                          << make(Kind::Text, 0, 0, QStringLiteral("Grad ü").toUtf8());
    // The explicit length is needed because the first byte is NUL, where a plain C string would
    // end.
    const QByteArray blob("\x00\x01\xff", 3);
    QTest::newRow("blob") << QVariant(blob) << make(Kind::Blob, 0, 0, blob);
    // An empty blob and NULL both have empty bytes and zero numbers; the kind alone tells them
    // apart.
    QTest::newRow("empty blob") << QVariant(QByteArray()) << make(Kind::Blob, 0, 0, {});
    QTest::newRow("NULL") << QVariant() << make(Kind::Null, 0, 0, {});
}

void TestSQLiteDb::valuesOfEachKind()
{
    QFETCH(QVariant, given);
    QFETCH(SQLiteValue, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("values.db"));
    // The device's tables name their columns in mixed case ("Latitude").
    QVERIFY(fixtures::writeLocationDb(path, {{given, QVariant(1.5), QVariant(600)}}, {}));

    SQLiteDatabase db(path);
    QVERIFY(db.open());
    // The second statement takes its column names and order from the table itself, so the test
    // looks columns up by name instead of assuming that latitude is at index 0.
    for (const QString &sql : {kCellQuery, QStringLiteral("SELECT * FROM CellLocation")}) {
        auto rows = db.executeQuery(sql);
        QVERIFY(rows);
        const int lat = column(*rows, QStringLiteral("latitude"));
        QVERIFY2(lat >= 0, qPrintable(sql));
        QVERIFY(column(*rows, QStringLiteral("timestamp")) >= 0);
        QVERIFY(rows->next());

        QCOMPARE(rows->kind(lat), expected.kind);
        QVERIFY(sameValue(rows->value(lat), expected));
        if (expected.kind == Kind::Integer)
            QCOMPARE(rows->integerValue(lat), expected.integer);
        if (expected.kind == Kind::Real)
            QCOMPARE(rows->realValue(lat), expected.real);
        if (expected.kind == Kind::Text || expected.kind == Kind::Blob)
            QCOMPARE(rows->bytesValue(lat), expected.bytes);

        const SQLiteRowMap map = rows->resultDictionary();
        // Equal sizes mean that each column has its own key and none was dropped or merged.
        QCOMPARE(map.size(), rows->columnCount());
        QVERIFY(map.contains(QStringLiteral("latitude"))); // NULL too: a key, never a gap
        QVERIFY(sameValue(map.value(QStringLiteral("latitude")), expected));
        QCOMPARE(map.value(QStringLiteral("longitude")).real, 1.5);
        QCOMPARE(map.value(QStringLiteral("timestamp")).integer, 600);

        // The fixture wrote a single row, so the second step ends the set. From then on a column
        // that just held a value must report Null.
        QVERIFY(!rows->next());
        QVERIFY(rows->isFinished());
        QCOMPARE(rows->kind(lat), Kind::Null);
    }
    QVERIFY(db.close());
}

// Takes a row as a dictionary, then closes one set directly and the other through its database,
// and reads the dictionary only after all three objects are gone. This proves that the dictionary
// owns its values, and that a set can be called and destroyed once its database no longer exists.
void TestSQLiteDb::snapshotOutlivesSetAndDatabase()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("snapshot.db"));
    const QByteArray blob("\x01\x02", 2);
    QVERIFY(fixtures::writeLocationDb(path,
        {{QVariant(QStringLiteral("north")), QVariant(blob), QVariant(1.25)}}, numberedRows(3)));

    SQLiteRowMap first;
    // Declared outside the inner block so that both sets outlive the database object.
    std::unique_ptr<SQLiteResultSet> cells, wifi;
    {
        SQLiteDatabase db(path);
        QVERIFY(db.open());
        cells = db.executeQuery(kCellQuery);
        wifi = db.executeQuery(QStringLiteral("SELECT * FROM WifiLocation"));
        QVERIFY(cells && wifi);
        QVERIFY(cells->next());
        QVERIFY(wifi->next());
        first = cells->resultDictionary();
        // Closing one set by hand must leave the other open, and a closed set reports itself
        // finished and yields no more rows.
        cells->close();
        QVERIFY(cells->isFinished());
        QVERIFY(!cells->next());
        // The Wi-Fi set is still open when the database closes, and goes on being used and
        // destroyed after the database object is gone.
        QVERIFY(db.close());
        // One of three Wi-Fi rows has been read, so the set is finished because the database
        // closed and not because it ran out of rows.
        QVERIFY(wifi->isFinished());
    }
    QVERIFY(!wifi->next());
    QCOMPARE(wifi->kind(0), Kind::Null);
    QVERIFY(wifi->resultDictionary().isEmpty());
    // Values are gone after the close, but the column names must still be available.
    QCOMPARE(wifi->columnName(0), QStringLiteral("mac"));
    // Destroys the sets here, after the database, so that a late release of a dead statement would
    // surface before the snapshot is checked.
    wifi.reset();
    cells.reset();

    QCOMPARE(first.value(QStringLiteral("latitude")).text(), QStringLiteral("north"));
    QCOMPARE(first.value(QStringLiteral("longitude")).bytes, blob);
    QCOMPARE(first.value(QStringLiteral("timestamp")).real, 1.25);
}

// SQLite normally creates -wal and -shm files when it opens a WAL database, and may write to the
// database itself. The test compares the folder listing and the file's hash before and after
// reading to show that neither happens.
void TestSQLiteDb::walDatabaseLeavesFolderUnchanged()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("4096c9ec676f2847dc283405900e284a7c815836"));
    LocationDbOptions options;
    options.wal = true;
    QVERIFY(fixtures::writeLocationDb(path, numberedRows(5), numberedRows(2), options));
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("Info.plist")), "<plist/>"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray header = f.read(20);
        QCOMPARE(int(header.at(18)), 2); // the write and read versions that mark WAL mode
        QCOMPARE(int(header.at(19)), 2);
    }
    const QStringList before = listing(dir.path());
    // Two entries, the database and Info.plist, prove that the fixture left no side files of its
    // own. Otherwise they would be part of the baseline and hide the ones this test looks for.
    QCOMPARE(before.size(), 2);
    const QByteArray hash = fileHash(path);

    SQLiteDatabase db(path);
    db.setLogsErrors(true);
    QVERIFY(db.open());
    int n = 0;
    for (const char *table : {"CellLocation", "WifiLocation"}) {
        auto rows
            = db.executeQuery(QStringLiteral("SELECT latitude FROM %1;").arg(QLatin1String(table)));
        QVERIFY(rows);
        while (rows->next())
            ++n;
        // Checked while the result set still exists, since side files could vanish again when the
        // database closes.
        QCOMPARE(listing(dir.path()), before);
    }
    // Five cell rows and two Wi-Fi rows.
    QCOMPARE(n, 7);
    QVERIFY(db.close());
    QCOMPARE(listing(dir.path()), before);
    QCOMPARE(fileHash(path), hash);
}

void TestSQLiteDb::imageReadsLikeTheFile_data()
{
    QTest::addColumn<bool>("wal");
    QTest::newRow("rollback journal") << false;
    QTest::newRow("WAL mode") << true;
}

// An image in memory gives the file's rows; a WAL image is marked rollback-journal in place,
// and nothing appears in the temporary folder even for a query that sorts.
void TestSQLiteDb::imageReadsLikeTheFile()
{
    QFETCH(bool, wal);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("db"));
    LocationDbOptions options;
    options.wal = wal;
    QVERIFY(fixtures::writeLocationDb(path, numberedRows(3000), numberedRows(2), options));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Must be a writable copy, because openImage() changes header bytes in it. It is declared
    // before the database and so is destroyed after it.
    QByteArray image = file.readAll();
    file.close();
    // With the file gone, rows can come only from the image, and the folder must still be empty at
    // the end.
    QVERIFY(QFile::remove(path));
    QCOMPARE(int(image.at(19)), wal ? 2 : 1);
    QTemporaryDir tmp;
    // SQLite on Unix looks at TMPDIR when it chooses a place for temporary files, so a sort that
    // spilled to disk would leave its trace in this folder. The guard also runs when a failed
    // check returns early.
    qputenv("TMPDIR", tmp.path().toUtf8());
    const auto restore = qScopeGuard([] { qunsetenv("TMPDIR"); });

    SQLiteDatabase db(path);
    db.setLogsErrors(true);
    QVERIFY(db.openImage(reinterpret_cast<unsigned char *>(image.data()), image.size()));
    // For the WAL row both bytes have gone from 2 to 1 in the caller's own buffer; for the other
    // row they were 1 already.
    QCOMPARE(int(image.at(18)), 1);
    QCOMPARE(int(image.at(19)), 1);
    int n = 0;
    for (const char *sql : {"SELECT latitude FROM CellLocation;",
             "SELECT latitude FROM CellLocation UNION SELECT longitude FROM WifiLocation "
             "ORDER BY 1 DESC;"}) {
        auto rows = db.executeQuery(QLatin1String(sql));
        QVERIFY(rows);
        while (rows->next())
            ++n;
    }
    // The first query gives 3000 rows. The union has latitudes 0 to 2999 plus longitudes 0 and -1;
    // the two zeros merge, which leaves 3001.
    QCOMPARE(n, 3000 + 3001); // the union holds longitude 0 once
    QVERIFY(db.close());
    QCOMPARE(listing(dir.path()), QStringList());
    QCOMPARE(listing(tmp.path()), QStringList());
}

void TestSQLiteDb::readsPastAnotherConnectionsExclusiveLock_data()
{
    QTest::addColumn<bool>("wal");
    QTest::newRow("rollback journal") << false;
    QTest::newRow("WAL") << true;
}

// A second connection holds an exclusive transaction with uncommitted changes while the reader
// runs. In rollback-journal mode an ordinary reader would get a busy error at this point.
void TestSQLiteDb::readsPastAnotherConnectionsExclusiveLock()
{
    QFETCH(bool, wal);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("locked.db"));
    LocationDbOptions options;
    options.wal = wal;
    QVERIFY(fixtures::writeLocationDb(path, numberedRows(4), {}, options));

    sqlite3 *writer = nullptr;
    QCOMPARE(sqlite3_open_v2(path.toUtf8().constData(), &writer, SQLITE_OPEN_READWRITE, nullptr),
        SQLITE_OK);
    // Both changes stay uncommitted. If they leaked to the reader, it would see latitudes of 99 or
    // a fifth row.
    QCOMPARE(sqlite3_exec(writer,
                 "BEGIN EXCLUSIVE; UPDATE CellLocation SET Latitude = 99;"
                 "INSERT INTO CellLocation (Timestamp) VALUES (5);",
                 nullptr, nullptr, nullptr),
        SQLITE_OK);

    // The reader sees the file as committed and neither waits for the lock nor fails on it.
    QList<double> latitudes;
    {
        SQLiteDatabase db(path);
        db.setLogsErrors(true);
        QVERIFY(db.open());
        auto rows = db.executeQuery(kCellQuery);
        QVERIFY(rows);
        while (rows->next())
            latitudes.append(rows->realValue(0));
        db.close();
    }
    QCOMPARE(latitudes, (QList<double> {0, 1, 2, 3}));

    // The writer's transaction must still be intact after the reader has come and gone, so rolling
    // it back has to succeed.
    QCOMPARE(sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    QCOMPARE(sqlite3_close(writer), SQLITE_OK);
}

void TestSQLiteDb::notADatabase_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("error");

    QByteArray noise(8192, Qt::Uninitialized);
    // The fixed seed gives the same bytes on each run. The buffer starts uninitialized and is
    // filled completely, as 8192 / 4 = 2048 words of 32 bits.
    QRandomGenerator random(20240229);
    random.fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    QTest::newRow("random bytes") << noise << QByteArray("DB Error: 26 \"file is not a database\"");
    // SQLite takes an empty file for an empty database.
    QTest::newRow("zero bytes") << QByteArray()
                                << QByteArray("DB Error: 1 \"no such table: CellLocation\"");
}

void TestSQLiteDb::notADatabase()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, error);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("junk"));
    QVERIFY(writeBytes(path, bytes));

    SQLiteDatabase db(path);
    db.setLogsErrors(true);
    QVERIFY(db.open()); // SQLite reads the file only when a query needs it
    QTest::ignoreMessage(QtWarningMsg, error.constData());
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("DB Query: ") + kCellQuery));
    QVERIFY(!db.executeQuery(kCellQuery));
    QVERIFY(db.close());
    // Neither the failed query nor the close may add a file or change the size; in particular, the
    // empty file must not be turned into a database.
    QCOMPARE(listing(dir.path()), QStringList {QStringLiteral("junk")});
    QCOMPARE(QFileInfo(path).size(), bytes.size());

    // The same bytes as an image in memory fail the same way.
    QByteArray image = bytes;
    SQLiteDatabase inMemory(path);
    inMemory.setLogsErrors(true);
    QVERIFY(inMemory.openImage(reinterpret_cast<unsigned char *>(image.data()), image.size()));
    // Announced again because each ignoreMessage() call accounts for one message, and the first
    // pair was used up by the file.
    QTest::ignoreMessage(QtWarningMsg, error.constData());
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("DB Query: ") + kCellQuery));
    QVERIFY(!inMemory.executeQuery(kCellQuery));
    QVERIFY(inMemory.close());
}

void TestSQLiteDb::stepFailureKeepsRowsTaken_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("corruptLastPage");
    QTest::addColumn<QByteArray>("error");
    QTest::addColumn<int>("expectedRows"); // 0: some, not all

    // Timestamps 1000 and 1001 take the zero branch. The third row, 1002, evaluates abs() of the
    // smallest 64-bit integer, whose positive value does not fit, so SQLite fails that step after
    // two good rows.
    QTest::newRow("error at the third row")
        << QStringLiteral("SELECT Latitude, CASE WHEN Timestamp < 1002 THEN 0 "
                          "ELSE abs(-9223372036854775807 - 1) END FROM CellLocation")
        << false << QByteArray("Error calling sqlite3_step (1: integer overflow) rs") << 2;
    // How many rows precede the damaged page depends on the file's layout, so the expected count
    // is left open with 0.
    QTest::newRow("malformed page")
        << kCellQuery << true
        << QByteArray(
               "Unknown error calling sqlite3_step (11: database disk image is malformed) rs")
        << 0;
}

void TestSQLiteDb::stepFailureKeepsRowsTaken()
{
    QFETCH(QString, sql);
    QFETCH(bool, corruptLastPage);
    QFETCH(QByteArray, error);
    QFETCH(int, expectedRows);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("failing.db"));
    constexpr int total = 2000; // several pages of rows, so that the last page is a table leaf
    LocationDbOptions options;
    options.fullColumns = false;
    // Without this table, no Wi-Fi page can end up last in the file, where the damage is placed.
    options.wifiTable = false;
    QVERIFY(fixtures::writeLocationDb(path, numberedRows(total), {}, options));
    if (corruptLastPage) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        const qint64 pageSize = 4096;
        // Makes sure that the page overwritten below is far from the first one, which holds the
        // header and schema. If that were damaged, the query would fail before giving a row.
        QVERIFY(f.size() > 4 * pageSize);
        QVERIFY(f.seek(f.size() - pageSize));
        // A page filled with 0xFF has no valid b-tree page type, so SQLite reports corruption on
        // reaching it.
        QCOMPARE(f.write(QByteArray(pageSize, '\xff')), pageSize);
    }

    SQLiteDatabase db(path);
    db.setLogsErrors(true);
    QVERIFY(db.open());
    auto rows = db.executeQuery(sql);
    QVERIFY(rows);
    QList<SQLiteRowMap> taken;
    // Announced only after executeQuery() has succeeded, so the error has to come from stepping
    // through the rows.
    QTest::ignoreMessage(QtWarningMsg, error.constData());
    while (rows->next())
        taken.append(rows->resultDictionary());
    QVERIFY(rows->isFinished());
    db.close();

    if (expectedRows)
        QCOMPARE(taken.size(), expectedRows);
    QVERIFY(!taken.isEmpty());
    QVERIFY(taken.size() < total);
    // Row i was written with latitude i, so the rows kept must be the first ones, in order and
    // undamaged.
    for (int i = 0; i < taken.size(); ++i)
        QCOMPARE(taken[i].value(QStringLiteral("latitude")).real, double(i));
}

// Supplies a main() with a QCoreApplication and no GUI. The moc file is included below because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSQLiteDb)
#include "tst_sqlitedb.moc"
