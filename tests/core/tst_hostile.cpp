// Backups copied from anywhere: broken, crafted or odd databases, manifests, property lists
// and folders. Each must end without a crash or a hang, in the documented outcome: the backup
// skipped, fewer fixes, and the database wrapper's log lines, nothing else.
#include "BackupBuilder.h"
#include "ConnectionFiles.h"
#include "ParseMBDB/ParseMBDB.h"
#include "SystemMessage.h"
#include "core/DateServices.h"
#include "core/PropertyList.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <QtEndian>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <limits>

using namespace fixtures;

namespace {

using Rows = QList<LocationRow>;
// Prepares something below a backup root; the row's good backup "good" is already there.
using Setup = std::function<void(BackupRootBuilder &root, const QString &outside)>;

// The base time of the fixtures. The SQL texts and the expected document below spell the same
// number out as 321090303, because a string literal cannot take the constant, so a change here has
// to be made there too.
const qint64 kTime = 321090303; // 2011-03-05, seconds since 2001-01-01 UTC
const double kInf = std::numeric_limits<double>::infinity();

// The location database lies in a backup folder under its file ID, not under its own name. The
// tests join this to the folder's path to replace, damage or compare that file.
QString dbName()
{
    return QLatin1String(kLocationFileId);
}

// A file that cannot be opened gives the same empty array as an empty file, so a caller that must
// tell the two apart has to check by other means.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The generator is seeded, so one size and seed give the same bytes on each run, and a row that
// expects a certain SQLite error stays repeatable. The array may start uninitialised because the
// loop writes every byte before it is returned.
QByteArray noise(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    for (char &c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

// The bytes of a location database written by the fixture builder.
QByteArray locationDb(const Rows &cell, const Rows &wifi, const LocationDbOptions &options = {})
{
    // The folder and the file in it vanish when the function returns, so the bytes have to be read
    // into memory first. A failure is returned as a marker text, as QVERIFY cannot be used in a
    // function with a return value; database() compares its bytes with that marker before it uses
    // them.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("db"));
    if (!writeLocationDb(path, cell, wifi, options))
        return QByteArray("<fixture failed>");
    return readAll(path);
}

// The bytes of a database made by running `sql`.
QByteArray sqlDb(const char *sql)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("db"));
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    // The result code is taken before the connection closes and the file is read after it, so the
    // bytes are those of a finished database that no connection holds open.
    sqlite3_close(db);
    return rc == SQLITE_OK ? readAll(path) : QByteArray("<fixture failed>");
}

// Makes `n` rows a minute apart, each at its own position. numbered(3) gives the times 321090303,
// 321090363 and 321090423 at latitudes 1.0, 1.0001 and 1.0002. All of them lie on the globe and
// have plain times, so a sound reader yields exactly `n` fixes.
Rows numbered(int n, qint64 from = kTime)
{
    Rows rows;
    for (int i = 0; i < n; ++i)
        rows.append({1.0 + i * 1e-4, 2.0 - i * 1e-4, from + i * 60});
    return rows;
}

// An expected message is searched for its pattern, so an unanchored one would also accept a longer
// line. The escaping is needed because the log lines hold brackets, dots and stars that mean
// something else in a pattern.
QString exact(const QString &line)
{
    return QRegularExpression::anchoredPattern(QRegularExpression::escape(line));
}

// The two lines of a query that cannot be prepared.
QStringList queryFailed(const char *table, int code, const QString &message)
{
    return {exact(QStringLiteral("DB Error: %1 \"%2\"").arg(code).arg(message)),
        exact(QStringLiteral("DB Query: SELECT latitude,longitude,timestamp FROM %1;")
                  .arg(QLatin1String(table)))};
}

// Four lines in all, two for each table. The cell query failing does not keep the Wi-Fi query from
// being tried, so both show up with the same code and message.
QStringList bothQueriesFailed(int code, const QString &message)
{
    return queryFailed("CellLocation", code, message) + queryFailed("WifiLocation", code, message);
}

// Names, sizes and contents of everything below a folder, links not followed.
QStringList snapshot(const QString &folder)
{
    // Taken before and after a load, two such lists show whether reading a backup changed its
    // folder, for instance by leaving a journal or a shared-memory file of SQLite beside the
    // database. Sorting by name makes the two comparable, and the hidden and system filters bring
    // in dangling links and pipes.
    QStringList out;
    QDir dir(folder);
    const QFileInfoList entries = dir.entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &info : entries) {
        QString line = info.fileName() + QLatin1Char(' ') + QString::number(info.size());
        // The link test has to come first, since isFile() and isDir() answer for the target of a
        // link. The same care below keeps the recursion out of linked folders, which could
        // otherwise lead back to a folder already being listed.
        if (info.isSymLink())
            line += QStringLiteral(" -> ") + info.symLinkTarget();
        else if (info.isFile())
            line += QLatin1Char(' ')
                + QCryptographicHash::hash(readAll(info.filePath()), QCryptographicHash::Sha1)
                      .toHex();
        out << line;
        if (info.isDir() && !info.isSymLink())
            out << snapshot(info.filePath());
    }
    return out;
}

// The reader also counts as being at its end once it has met an error, so the loop stops on a
// broken document as well, and only hasError() tells the two ends apart.
bool wellFormed(const QByteArray &xml)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

// What one load produced. `fixes` is counted in the exported document rather than asked of the
// backup, so it says what truly reached the export, and the two names let a test see whether the
// count was added to the name.
struct Load {
    qsizetype fixes = 0;
    QString nameAfter;
    QString nameBefore;
    QByteArray document;
};

// Uses the same DateServices calls to write the expected times, so database() checks which fixes
// are exported and in what order, not how a time of day is spelled.
QByteArray timeOfDay(double timestamp)
{
    return DateServices::timeOfDayText(DateServices::dateFromTimestamp(timestamp)).toUtf8();
}

// Loads the backup by exporting it, as the export of a never expanded backup does.
Load loadAndExport(ConnectionBase *backup)
{
    Load l;
    // The name must be taken before the export, because making the document loads the fixes and a
    // loaded backup carries their number in its name: "x" with two fixes becomes "x, 2".
    l.nameBefore = backup->name();
    l.document = ConnectionFiles::kmlDocument(NodeList {backup});
    l.nameAfter = backup->name();
    l.fixes = l.document.count("<Placemark>");
    return l;
}

// Sorted by folder name, so the comparison does not depend on the order in which the catalogue
// holds its backups. The lists the tests compare with have to be in sorted order as well.
QStringList listedFolders(const ConnectionFiles &catalogue)
{
    QStringList names;
    for (quint64 i = 0; i < catalogue.count(); ++i)
        names << QFileInfo(catalogue.objectAtIndex(i)->childPath()).fileName();
    names.sort();
    return names;
}

// Has to run before the step that logs. Each pattern takes up one message: a line that comes
// without a pattern fails through the rule set in init(), and a pattern whose line does not come
// fails the test too, so the lists must match the log line for line.
void expectLines(const QStringList &patterns)
{
    for (const QString &pattern : patterns)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(pattern));
}

// A manifest with the location database's record at the end, after `others`, all indexed.
QPair<QByteArray, QByteArray> manifests(
    QList<MbdbRecord> others, MbdbRecord location = {}, QList<MbdxRecord> extraIndex = {})
{
    // The domain is set whatever the caller passed, but a file name given by the caller is kept.
    // So a row can hand in a padded name or a record with many properties and still have it stand
    // for the location database.
    location.domain = "RootDomain";
    if (location.filename.bytes == QByteArray())
        location.filename = kLocationDbName;
    QList<MbdbRecord> records = others;
    records.append(location);
    const QList<qint64> offsets = mbdbOffsets(records);
    // The extra index records go in first, so a reader meets their wild offsets for the database's
    // ID before it comes to the right one at the end.
    QList<MbdxRecord> index = extraIndex;
    for (int i = 0; i < others.size(); ++i) {
        // The other records get made-up IDs of 40 hexadecimal digits, counted from one: the first
        // is 39 zeros and a 1. Offsets in the index count from the end of the manifest's six-byte
        // header, hence the subtraction; a record right behind the header has offset 0.
        const QByteArray hex = QByteArray::number(i + 1, 16).rightJustified(40, '0');
        index.append({fileIdBytes(hex), qint32(offsets[i] - 6)});
    }
    index.append({fileIdBytes(kLocationFileId), qint32(offsets.last() - 6)});
    return {mbdbBytes(records), mbdxBytes(index)};
}

// Builds a record whose five text fields all have the same length, followed by properties named
// "0", "1" and so on with values of that length. A length of 0 gives empty strings throughout,
// which leaves little but the length fields for the parser to step over.
MbdbRecord fatRecord(int properties, int stringLength)
{
    MbdbRecord r;
    const QByteArray text(stringLength, 'x');
    r.domain = text;
    r.filename = text;
    r.linktarget = text;
    r.datahash = text;
    r.unknown1 = text;
    for (int i = 0; i < properties; ++i)
        r.properties.append({QByteArray::number(i), QByteArray(stringLength, 'v')});
    return r;
}

// The high half of the marker byte says ASCII text and the low half is its length, so "Device
// Name" with 11 characters starts with 0x5B. Only texts below 15 characters may be passed: 15 in
// the low half announces a separate length, which is not written here.
QByteArray asciiObject(const QByteArray &text)
{
    return char(0x50 | text.size()) + text;
}

QByteArray utf16Object(QStringView text)
{
    QByteArray b(1, char(0x60 | text.size()));
    for (QChar c : text)
        b += QByteArray(1, char(c.unicode() >> 8)) + char(c.unicode() & 0xFF);
    return b;
}

// Serves both for references between objects and for entries of the offset table, as binaryList()
// declares both to be four bytes wide. Two bytes would not do, since one of the nested lists holds
// over 300,000 objects.
QByteArray ref(quint32 object)
{
    QByteArray b(4, '\0');
    qToBigEndian(object, b.data());
    return b;
}

// A binary property list of the given objects, the first one at the top; offsets and
// references are four bytes wide.
QByteArray binaryList(const QList<QByteArray> &objects)
{
    // The layout is the eight-byte header, the objects, the table of their offsets and a trailer
    // of 32 bytes. Each offset is noted before its object is appended, so the first object is
    // entered at 8, right behind the header.
    QByteArray b = "bplist00";
    QByteArray table;
    for (const QByteArray &object : objects) {
        table += ref(quint32(b.size()));
        b += object;
    }
    // Bytes 8 to 15 of the trailer hold the number of objects and bytes 24 to 31 the start of the
    // offset table, which is the length of header and objects together. Bytes 16 to 23 name the
    // top object and stay zero, which makes the first object the top one.
    QByteArray trailer(32, '\0');
    trailer[6] = 4; // offset width
    trailer[7] = 4; // reference width
    qToBigEndian(quint64(objects.size()), trailer.data() + 8);
    qToBigEndian(quint64(b.size()), trailer.data() + 24);
    return b + table + trailer;
}

// A map of one pair: objects 1 and 2.
QByteArray binaryPlist(const QByteArray &keyObject, const QByteArray &valueObject)
{
    // 0xD1 marks a map with one pair. The references to its keys come first and those to its
    // values after them, so object 1 is the key and object 2 the value.
    return binaryList({char(0xD1) + ref(1) + ref(2), keyObject, valueObject});
}

// "Device Name" mapped to `levels` arrays, each holding the next one `width` times.
QByteArray binaryNesting(int levels, int width)
{
    // The map and its key are objects 0 and 1, so the arrays start at object 2, where the map's
    // value reference points.
    QList<QByteArray> objects {char(0xD1) + ref(1) + ref(2), asciiObject("Device Name")};
    for (int i = 0; i < levels; ++i)
        objects.append(char(0xA0 | width) + ref(quint32(objects.size() + 1)).repeated(width));
    // The last array is empty and ends the chain; without it the innermost references would point
    // past the last object. With 64 levels and a width of 2 the file holds 67 objects, yet written
    // out in full the innermost array would appear 2^64 times.
    objects.append(QByteArray(1, char(0xA0)));
    return binaryList(objects);
}

} // namespace

// Values of these types travel through the data tables, which store them as Qt meta-types. The
// macro specialises a Qt template, so it has to stand outside the unnamed namespace that ends just
// above.
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(fixtures::EncryptionSpec)

class TestHostile : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each run of a test. A pattern for failing on warnings does not
    // outlast the test it was set in, so setting it once for the whole class would leave the later
    // tests without it.
    void init();

    void database_data();
    void database();
    void databaseLockedByAnotherProcess_data();
    void databaseLockedByAnotherProcess();
    void encrypted_data();
    void encrypted();
    void encryptedLikePlain_data();
    void encryptedLikePlain();
    void encryptedTooLarge_data();
    void encryptedTooLarge();
    void manifest_data();
    void manifest();
    void infoPlist_data();
    void infoPlist();
    void generatedColumnChain_data();
    void generatedColumnChain();
    void oversizedFiles_data();
    void oversizedFiles();
    void changedSinceTheScan_data();
    void changedSinceTheScan();
    void folders_data();
    void folders();
    void folderNameNotUtf8();
    void unreadableFolder();
};

void TestHostile::init()
{
    // Every log line that a row does not expect is a failure.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

// A row gives the bytes of the database and the outcome of loading it. `renamed` goes with
// reading, not with finding: a table that was read but held no usable row still adds ", 0" to the
// name, while a database from which no table could be read leaves the name alone.
void TestHostile::database_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QVariantMap>("beside"); // suffix -> bytes of files next to the database
    QTest::addColumn<int>("fixes"); // -1: the Wi-Fi fix and some of the 3,000 cell fixes
    QTest::addColumn<bool>("renamed");
    QTest::addColumn<QStringList>("lines");

    // Code 26 is SQLITE_NOTADB: SQLite looks for its magic text at the start of the file and finds
    // noise. In the rows further down, code 11 stands for a malformed database and code 1 for a
    // general SQL error such as a missing table or column.
    const QString notADb = QStringLiteral("file is not a database");
    QTest::newRow("random bytes") << noise(8192, 1) << QVariantMap() << 0 << false
                                  << bothQueriesFailed(26, notADb);
    // To SQLite a file without a single byte is a valid database with no tables. It therefore
    // opens, and the complaint is about the tables rather than about the file.
    QTest::newRow("zero bytes long")
        << QByteArray() << QVariantMap() << 0 << false
        << queryFailed("CellLocation", 1, QStringLiteral("no such table: CellLocation"))
            + queryFailed("WifiLocation", 1, QStringLiteral("no such table: WifiLocation"));

    // Whole pages of noise, as an encrypted database looks: no header, no structure.
    QByteArray encrypted = locationDb(numbered(50), numbered(5));
    // The key is as long as the database, so each byte is changed by a noise byte of its own. The
    // result keeps the size of a real database but not the magic text at its start.
    const QByteArray key = noise(encrypted.size(), 2);
    for (qsizetype i = 0; i < encrypted.size(); ++i)
        encrypted[i] = char(encrypted[i] ^ key[i]);
    QTest::newRow("encrypted-looking")
        << encrypted << QVariantMap() << 0 << false << bothQueriesFailed(26, notADb);

    // The database header of SQLite is exactly 100 bytes long. Its magic text is whole, so the
    // file is taken for a database and the error is 11 and not 26.
    QTest::newRow("header page only, cut after its first 100 bytes")
        << locationDb(numbered(5), numbered(5)).left(100) << QVariantMap() << 0 << false
        << bothQueriesFailed(11, QStringLiteral("database disk image is malformed"));
    // The header gives the size of the whole file, which no longer holds it. Both tables
    // lie in the first pages, the cell rows fill the rest.
    const QByteArray many
        = sqlDb("CREATE TABLE CellLocation (Timestamp, Latitude, Longitude);"
                "CREATE TABLE WifiLocation (Timestamp, Latitude, Longitude);"
                "INSERT INTO WifiLocation VALUES (321090303, 3, 4);"
                "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n LIMIT 3000)"
                " INSERT INTO CellLocation SELECT 321090303 + x, 1, 2 FROM n;");
    // Takes off one page and a half at the page size of 4096 bytes, so the file ends in the middle
    // of a page. The header still tells the old number of pages, which is enough for SQLite to
    // refuse both queries.
    QByteArray truncated = many.left(many.size() - 4096 - 2048);
    QTest::newRow("truncated mid-page")
        << truncated << QVariantMap() << 0 << false
        << bothQueriesFailed(11, QStringLiteral("database disk image is malformed"));
    // A header whose size is stale (as older writers leave it) lets the reading start and
    // stop at the first page that is missing.
    truncated[95] = char(truncated[95] ^ 1); // "version-valid-for" no longer matches
    // The Wi-Fi table is read whole and the cell table up to a missing page, so one error line is
    // expected. How many cell rows come before that page depends on how SQLite filled the pages,
    // which is why the count is left open with -1.
    QTest::newRow("truncated mid-page, stale size in the header")
        << truncated << QVariantMap() << -1 << true
        << QStringList {exact(QStringLiteral("Unknown error calling sqlite3_step (11: database "
                                             "disk image is malformed) rs"))};

    // Rows committed to the file, and more rows only in a write-ahead log beside it that the
    // manifest does not name: such a log is not read (a log the manifest names is).
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("db"));
        sqlite3 *db = nullptr;
        sqlite3_open(path.toUtf8().constData(), &db);
        // With automatic checkpoints off, the explicit one decides what lands where: the two cell
        // rows go into the main file and the log is emptied, then the two Wi-Fi rows are written
        // to the log alone. Reading only the main file therefore gives 2 fixes, reading the log as
        // well would give 4.
        sqlite3_exec(db,
            "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
            "CREATE TABLE CellLocation (Timestamp, Latitude, Longitude);"
            "CREATE TABLE WifiLocation (Timestamp, Latitude, Longitude);"
            "INSERT INTO CellLocation VALUES (321090303, 1, 2), (321090363, 1, 2);"
            "PRAGMA wal_checkpoint(TRUNCATE);"
            "INSERT INTO WifiLocation VALUES (321090423, 3, 4), (321090483, 3, 4);",
            nullptr, nullptr, nullptr);
        // All three files must be read while the connection is open. Closing the last connection
        // to a WAL database copies the log into the main file and deletes the log and its index,
        // and the row would lose its point.
        const QByteArray main = readAll(path);
        const QVariantMap beside {{QStringLiteral("-wal"), readAll(path + QStringLiteral("-wal"))},
            {QStringLiteral("-shm"), readAll(path + QStringLiteral("-shm"))}};
        sqlite3_close(db);
        QTest::newRow("WAL mode, an unapplied log and its index beside it")
            << main << beside << 2 << true << QStringList();
    }

    // A broken table costs only its own rows: the cell query fails with its two lines, and the two
    // Wi-Fi fixes are still loaded, so the name gets its count.
    QTest::newRow("a table without the timestamp column")
        << sqlDb("CREATE TABLE CellLocation (Latitude, Longitude);"
                 "INSERT INTO CellLocation VALUES (1, 2);"
                 "CREATE TABLE WifiLocation (Timestamp, Latitude, Longitude);"
                 "INSERT INTO WifiLocation VALUES (321090303, 3, 4), (321090363, 3, 4);")
        << QVariantMap() << 2 << true
        << queryFailed("CellLocation", 1, QStringLiteral("no such column: timestamp"));
    // The third table is asked for only when the schema has it; a broken one is a failed query
    // like the others', a view of that name is not looked at.
    QTest::newRow("a CDMA table without the timestamp column")
        << sqlDb("CREATE TABLE CellLocation (Timestamp, Latitude, Longitude);"
                 "INSERT INTO CellLocation VALUES (321090303, 1, 2);"
                 "CREATE TABLE WifiLocation (Timestamp, Latitude, Longitude);"
                 "CREATE TABLE CdmaCellLocation (Latitude, Longitude, HorizontalAccuracy);"
                 "INSERT INTO CdmaCellLocation VALUES (1, 2, 3);")
        << QVariantMap() << 1 << true
        << QStringList {exact(QStringLiteral("DB Error: 1 \"no such column: timestamp\"")),
               exact(QStringLiteral("DB Query: SELECT latitude,longitude,timestamp,"
                                    "horizontalaccuracy FROM CdmaCellLocation;"))};
    QTest::newRow("a view without end in place of the CDMA table") << sqlDb(
        "CREATE TABLE CellLocation (Timestamp, Latitude, Longitude);"
        "INSERT INTO CellLocation VALUES (321090303, 1, 2);"
        "CREATE TABLE WifiLocation (Timestamp, Latitude, Longitude);"
        "CREATE VIEW CdmaCellLocation AS WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL"
        " SELECT x + 1 FROM n) SELECT x AS latitude, x AS longitude, x AS timestamp"
        " FROM n;") << QVariantMap() << 1 << true << QStringList();
    // The query names its columns, so SQLite finds them in any order and letter case, and the
    // extra ones are not touched. The absent Wi-Fi table gives its two lines but does not take
    // away the three cell fixes.
    QTest::newRow("extra columns, another order and letter case, no Wi-Fi table")
        << sqlDb("CREATE TABLE CellLocation (MAC TEXT, TIMESTAMP FLOAT, Junk BLOB,"
                 " LONGITUDE FLOAT, latitude FLOAT, Extra);"
                 "INSERT INTO CellLocation VALUES ('a', 321090303, x'00', 2, 1, 5),"
                 " ('b', 321090363, NULL, 2, 1, 6), ('c', 321090423, zeroblob(9), 2, 1, 7);")
        << QVariantMap() << 3 << true
        << queryFailed("WifiLocation", 1, QStringLiteral("no such table: WifiLocation"));
    // This name is asked for without a look at the schema, unlike the CDMA table's, so the view
    // does reach a query, and that query has to fail instead of running on. The pattern fixes the
    // code 1 and leaves the wording of the message open.
    QTest::newRow("a view without end in place of a table")
        << sqlDb("CREATE VIEW CellLocation AS WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL"
                 " SELECT x + 1 FROM n) SELECT x AS latitude, x AS longitude, x AS timestamp"
                 " FROM n;"
                 "CREATE TABLE WifiLocation (Timestamp, Latitude, Longitude);"
                 "INSERT INTO WifiLocation VALUES (321090303, 3, 4);")
        << QVariantMap() << 1 << true
        << QStringList {QStringLiteral("^DB Error: 1 \".*\"$"),
               exact(QStringLiteral("DB Query: SELECT latitude,longitude,timestamp "
                                    "FROM CellLocation;"))};

    LocationDbOptions three;
    three.fullColumns = false;
    // Each of the four rows has at least one value that is not a number, and a text such as "37.5"
    // is not converted even though it reads like one. The table itself was read without trouble,
    // so there is no log line and the name ends in ", 0".
    QTest::newRow("text and blob values count as no value") << locationDb(
        {{QStringLiteral("37.5"), QStringLiteral("-122"), kTime},
            {1.0, QByteArray("\x01\x02", 2), kTime + 1}, {1.0, 2.0, QStringLiteral("321090303")},
            {1.0, 2.0, QByteArray(8, '\0')}},
        {}, three) << QVariantMap() << 0 << true << QStringList();
    // A position off the globe is no position: the row gives no sample.
    QTest::newRow("infinite positions")
        << locationDb({{kInf, -kInf, kTime}, {kInf, 0.0, kTime + 1}}, {}, three) << QVariantMap()
        << 0 << true << QStringList();
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    // The limits themselves belong to the globe: of the eight rows the two at 90, 180 and -90,
    // -180 stay. The rows at 90.000001, -180.000001, -91 and 181 fall out, as do the two with a
    // NaN in either coordinate.
    QTest::newRow("positions at and beyond the globe's edges") << locationDb(
        {{90.0, 180.0, kTime}, {-90.0, -180.0, kTime + 1}, {90.000001, 1.0, kTime + 2},
            {1.0, -180.000001, kTime + 3}, {-91, 1, kTime + 4}, {1, 181, kTime + 5},
            {kNaN, 1.0, kTime + 6}, {1.0, kNaN, kTime + 7}},
        {}, three) << QVariantMap() << 2 << true << QStringList();
    // Of seven rows only the one at kTime stays. The times of plus and minus 1e308 and the two
    // ends of the 64-bit range are finite numbers, so testing for infinity alone would not be
    // enough to drop them.
    QTest::newRow("infinite, huge and extreme times") << locationDb(
        {{1.0, 2.0, kInf}, {1.0, 2.0, -kInf}, {1.0, 2.0, 1e308}, {1.0, 2.0, -1e308},
            {1.0, 2.0, std::numeric_limits<qint64>::max()},
            {1.0, 2.0, std::numeric_limits<qint64>::min()}, {1.0, 2.0, kTime}},
        {}, three) << QVariantMap() << 1 << true << QStringList();
    // The two rows of huge numbers are off the globe. The third holds the smallest doubles above
    // and below zero, which are valid coordinates next to 0, 0, so it is the one fix that is kept.
    QTest::newRow("huge positions") << locationDb(
        {{1e308, -1e308, kTime},
            {std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min(), kTime + 1},
            {5e-324, -5e-324, kTime + 2}},
        {}, three) << QVariantMap() << 1
                                    << true << QStringList();
    const QString megabyte(1000 * 1000, QLatin1Char('9'));
    // A text of a million bytes is still within the length allowed for one value. It counts as no
    // value, and reading goes on to the good row behind it; the row of two megabytes at the end of
    // this table shows what happens beyond the limit.
    QTest::newRow("a megabyte of text in every column")
        << locationDb({{megabyte, megabyte, megabyte}, {1.0, 2.0, kTime}}, {}, three)
        << QVariantMap() << 1 << true << QStringList();
    // A small file whose generated column makes every row a large value: only the kinds of
    // such values are kept, so memory stays small however many rows there are.
    QTest::newRow("a generated column of large blobs")
        << sqlDb("CREATE TABLE CellLocation (Timestamp, Longitude,"
                 " Latitude AS (zeroblob(900000)));"
                 "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n LIMIT 3000)"
                 " INSERT INTO CellLocation SELECT 321090303 + x, 2 FROM n;"
                 "CREATE TABLE WifiLocation (Timestamp, Latitude, Longitude);"
                 "INSERT INTO WifiLocation VALUES (321090303, 3, 4);")
        << QVariantMap() << 1 << true << QStringList();
    // Longer than any one value may be: reading stops at that row, the rows before it stay.
    QTest::newRow("a value of two megabytes")
        << locationDb({{1.0, 2.0, kTime}, {QByteArray(2 << 20, 'x'), 2.0, kTime + 1}},
               {{3.0, 4.0, kTime + 2}}, three)
        << QVariantMap() << 2 << true
        << QStringList {exact(QStringLiteral(
               "Unknown error calling sqlite3_step (18: string or blob too big) rs"))};
}

// Runs one row: the given bytes take the database's place in an otherwise good backup, the root is
// scanned, and the export loads the fixes. The folder must look the same afterwards, and the
// document has to be well-formed XML whatever the database held.
void TestHostile::database()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QVariantMap, beside);
    QFETCH(int, fixes);
    QFETCH(bool, renamed);
    QFETCH(QStringList, lines);
    QVERIFY(bytes != "<fixture failed>");

    BackupRootBuilder root;
    BackupSpec contents;
    // The backup is made without a database, so the file written below is the row's own and the
    // manifest still names it.
    contents.writeDatabase = false;
    const QString folder = root.addBackup(QStringLiteral("b"), contents);
    const QString path = folder + QLatin1Char('/') + dbName();
    QVERIFY(writeFile(path, bytes));
    for (auto it = beside.cbegin(); it != beside.cend(); ++it)
        QVERIFY(writeFile(path + it.key(), it.value().toByteArray()));
    const QStringList before = snapshot(folder);

    ConnectionFiles catalogue(root.root());
    catalogue.fetchLogs();
    QCOMPARE(catalogue.count(), 1u);
    // The lines are announced after the scan, so a warning logged while scanning fails the row
    // even when it has the right text. The scan has to list such a backup without complaint.
    expectLines(lines);
    const Load l = loadAndExport(catalogue.objectAtIndex(0));

    if (fixes >= 0) {
        QCOMPARE(l.fixes, fixes);
    } else {
        // Read up to the first missing page: the Wi-Fi fix, then the cell fixes in order.
        QVERIFY2(l.fixes > 1 && l.fixes < 3001, qPrintable(QString::number(l.fixes)));
        // Coordinates are written with the longitude first, so the Wi-Fi row at latitude 3 and
        // longitude 4 reads "4.000000,3.000000". Its time is one second before the first cell
        // row's, whose x starts at 1, which puts it first; cell fix number i has the time
        // 321090303 + i.
        QByteArray expected = "<Placemark><name>" + timeOfDay(321090303)
            + "</name><styleUrl>#white_arrow</styleUrl>\n"
              "<Point><coordinates>4.000000,3.000000,0</coordinates></Point></Placemark>";
        for (qsizetype i = 1; i < l.fixes; ++i)
            expected += "\n<Placemark><name>" + timeOfDay(321090303 + double(i))
                + "</name><styleUrl>#white_arrow</styleUrl>\n"
                  "<Point><coordinates>2.000000,1.000000,0</coordinates></Point></Placemark>";
        // The fixes are compared as one run of text, so a missing, doubled or swapped fix among
        // them is noticed as well as a wrong number.
        QVERIFY2(l.document.contains(expected), l.document.constData());
    }
    QCOMPARE(l.nameAfter,
        renamed ? l.nameBefore + QStringLiteral(", ") + QString::number(l.fixes) : l.nameBefore);
    QVERIFY(wellFormed(l.document));
    QCOMPARE(snapshot(folder), before);
}

void TestHostile::generatedColumnChain_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("cutShort"); // stepping stopped by the work bound
    QTest::addColumn<bool>("encrypted");
    // Each level adds the one below to itself: a row costs 2^depth additions.
    const QStringList interrupted {
        exact(QStringLiteral("Unknown error calling sqlite3_step (9: interrupted) rs"))};
    // At 14 levels a row needs 2^14 = 16,384 additions, and 3,000 rows need about 49 million. The
    // statement is short enough to be prepared, so the work bound has to stop it while it is being
    // stepped.
    QTest::newRow("14 levels: every row costs 50,000 instructions")
        << 14 << interrupted << true << false;
    // The encrypted twin of a row expects the same line and the same note, so the work bound has
    // to hold for a decrypted database as well.
    QTest::newRow("14 levels, encrypted") << 14 << interrupted << true << true;
    // The statement's program itself grows as fast: it is refused before it runs, which
    // SQLite reports as running out of memory.
    const QStringList refused = queryFailed("CellLocation", 7, QStringLiteral("out of memory"));
    QTest::newRow("30 levels: too long a program to prepare") << 30 << refused << false << false;
    QTest::newRow("30 levels, encrypted") << 30 << refused << false << true;
}

// Builds the chain, loads the backup plain or encrypted, and checks that the trouble stays within
// the cell table and that the backup's note names that table.
void TestHostile::generatedColumnChain()
{
    QFETCH(int, depth);
    QFETCH(QStringList, lines);
    QFETCH(bool, cutShort);
    QFETCH(bool, encrypted);

    // For a depth of 2 this makes "c1 AS (c0 + c0), c2 AS (c1 + c1), Latitude AS (c2 * 0 + 1)".
    // Multiplying by zero makes every latitude a valid 1, so the rows that are read count as
    // fixes, while the whole chain still has to be worked out for each of them.
    QByteArray columns = "Timestamp, Longitude, c0";
    for (int k = 1; k <= depth; ++k)
        columns += QStringLiteral(", c%1 AS (c%2 + c%2)").arg(k).arg(k - 1).toUtf8();
    columns += QStringLiteral(", Latitude AS (c%1 * 0 + 1)").arg(depth).toUtf8();
    // The insert lists its columns because generated columns cannot be given a value. The Wi-Fi
    // row has an earlier time than the cell rows and a position of its own, by which the test
    // finds it in the document.
    const QByteArray sql = "CREATE TABLE CellLocation (" + columns
        + ");"
          "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n LIMIT 3000)"
          " INSERT INTO CellLocation (Timestamp, Longitude, c0) SELECT 321090303 + x, 2, 1"
          " FROM n;"
          "CREATE TABLE WifiLocation (Timestamp, Latitude, Longitude);"
          "INSERT INTO WifiLocation VALUES (300000000, 3, 4);";
    const QByteArray bytes = sqlDb(sql.constData());
    QVERIFY(bytes != "<fixture failed>");

    BackupRootBuilder root;
    BackupSpec contents;
    contents.databaseBytes = bytes;
    if (encrypted)
        contents.encryption.emplace();
    root.addBackup(QStringLiteral("b"), contents);
    ConnectionFiles catalogue(root.root());
    catalogue.fetchLogs();
    QCOMPARE(catalogue.count(), 1u);
    expectLines(lines);
    // An encrypted backup has to be unlocked before the export, since the export is what loads the
    // fixes.
    ConnectionBase *backup = catalogue.objectAtIndex(0);
    if (encrypted)
        QVERIFY(backup->keys()->unlock(contents.encryption->password));
    const Load l = loadAndExport(backup);

    // The Wi-Fi table is still read; of the cell rows, those taken before the bound stay.
    QVERIFY(l.document.contains("<coordinates>4.000000,3.000000,0</coordinates>"));
    if (cutShort) {
        // Counting the one Wi-Fi fix, a result above 1 proves that cell rows taken before the stop
        // were kept, and one below 3001 that the stop came before the last of them.
        QVERIFY2(l.fixes > 1 && l.fixes < 3001, qPrintable(QString::number(l.fixes)));
        QCOMPARE(backup->readabilityNote(),
            QStringLiteral("reading CellLocation took too long; the fixes read before it "
                           "stopped are shown"));
    } else {
        QCOMPARE(l.fixes, 1);
        QCOMPARE(backup->readabilityNote(),
            QStringLiteral("its table CellLocation is too complex to read"));
    }
}

// Each row makes one file of an otherwise good backup large. The rows one byte past a bound take
// it from the class that sets it, so they follow when the bound is changed.
void TestHostile::oversizedFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("skipped");
    // Sparse files: they take no room on disk, only a reader that believes their size.
    const qint64 big = qint64(6) << 30;
    QTest::newRow("Manifest.mbdb of 6 GB") << QStringLiteral("Manifest.mbdb") << big << true;
    QTest::newRow("Manifest.mbdx of 6 GB") << QStringLiteral("Manifest.mbdx") << big << true;
    QTest::newRow("Manifest.mbdb just past its bound")
        << QStringLiteral("Manifest.mbdb") << ParseMBDB::kMaxFileBytes + 1 << true;
    QTest::newRow("Info.plist of 6 GB") << QStringLiteral("Info.plist") << big << true;
    QTest::newRow("Info.plist just past its bound")
        << QStringLiteral("Info.plist") << PropertyList::kMaxFileBytes + 1 << true;
    QTest::newRow("Manifest.plist of 6 GB") << QStringLiteral("Manifest.plist") << big << true;
    // Within the bound: read, found to be no property list, and the backup counts as not
    // encrypted as before.
    QTest::newRow("Manifest.plist of 1 MB")
        << QStringLiteral("Manifest.plist") << qint64(1 << 20) << false;
}

void TestHostile::oversizedFiles()
{
    QFETCH(QString, file);
    QFETCH(qint64, size);
    QFETCH(bool, skipped);

    BackupRootBuilder root;
    BackupSpec contents;
    contents.cellRows = numbered(2);
    root.addBackup(QStringLiteral("good"), contents);
    const QString big = root.addBackup(QStringLiteral("big"), contents);
    // Opening for reading and writing keeps what the file holds, and growing it adds zero bytes at
    // the end. The start of an existing file stays as it was, so its size is the only new thing
    // about it.
    QFile grown(big + QLatin1Char('/') + file);
    QVERIFY(grown.open(QIODevice::ReadWrite));
    QVERIFY(grown.resize(size));
    grown.close();

    ConnectionFiles catalogue(root.root());
    catalogue.fetchLogs();
    const QStringList bothListed {QStringLiteral("big"), QStringLiteral("good")};
    const QStringList goodOnly {QStringLiteral("good")};
    // The same note is expected whichever of the files is too large, and the good backup beside
    // the big one has to stay listed in each case.
    const QStringList note {QStringLiteral("skipped big: manifest too large")};
    QCOMPARE(listedFolders(catalogue), skipped ? goodOnly : bothListed);
    QCOMPARE(catalogue.scanNotes(), skipped ? note : QStringList());
}

void TestHostile::changedSinceTheScan_data()
{
    QTest::addColumn<int>("change"); // 0: deleted, 1: cut short, 2: scrambled after its header
    QTest::addColumn<QStringList>("lines");
    // A deleted file fails on opening with code 14, SQLite's "cannot open", so no query is tried
    // and there is a single line. In the other two rows the file opens and both queries fail.
    QTest::newRow("deleted") << 0 << QStringList {exact(QStringLiteral("error opening!: 14"))};
    QTest::newRow("cut short after its header")
        << 1 << bothQueriesFailed(11, QStringLiteral("database disk image is malformed"));
    // Noise behind a sound header can strike SQLite as a malformed database or as none at all, so
    // either code passes for each of the two queries.
    QTest::newRow("scrambled after its header")
        << 2
        << QStringList {QStringLiteral("^DB Error: (11|26) .*"), QStringLiteral("^DB Query: .*"),
               QStringLiteral("^DB Error: (11|26) .*"), QStringLiteral("^DB Query: .*")};
}

// A database that was fine at the scan and is gone or broken when the backup is loaded says
// so, as one that was broken from the start does.
void TestHostile::changedSinceTheScan()
{
    QFETCH(int, change);
    QFETCH(QStringList, lines);
    BackupRootBuilder root;
    BackupSpec contents;
    contents.cellRows = numbered(200);
    const QString path
        = root.addBackup(QStringLiteral("b"), contents) + QLatin1Char('/') + dbName();
    // The scan has to come before the change, so that the backup is listed with a sound database
    // and only the later load meets the broken one.
    ConnectionFiles catalogue(root.root());
    catalogue.fetchLogs();
    QCOMPARE(catalogue.count(), 1u);
    ConnectionBase *backup = catalogue.objectAtIndex(0);
    QCOMPARE(backup->readabilityNote(), QString()); // fine while the header was checked

    const QByteArray bytes = readAll(path);
    if (change == 0)
        QVERIFY(QFile::remove(path));
    else if (change == 1)
        QVERIFY(writeFile(path, bytes.left(100)));
    else
        QVERIFY(writeFile(path, bytes.left(100) + noise(bytes.size() - 100, 5)));
    expectLines(lines);
    QCOMPARE(loadAndExport(backup).fixes, 0);
    QCOMPARE(backup->readabilityNote(), QStringLiteral("not a readable database"));
}

void TestHostile::databaseLockedByAnotherProcess_data()
{
    QTest::addColumn<bool>("wal");
    QTest::newRow("rollback journal") << false;
    QTest::newRow("WAL") << true;
}

// Holds the database under an exclusive lock from the sqlite3 shell while this process loads it.
// No log lines are announced, so a warning about the lock would fail the row as well.
void TestHostile::databaseLockedByAnotherProcess()
{
    QFETCH(bool, wal);
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (shell.isEmpty())
        QSKIP("the sqlite3 shell is not installed");

    BackupRootBuilder root;
    BackupSpec contents;
    contents.cellRows = numbered(20);
    contents.dbOptions.wal = wal;
    const QString folder = root.addBackup(QStringLiteral("b"), contents);

    // Another process takes the file for itself, changes every row and keeps it so.
    QProcess holder;
    holder.start(shell, {folder + QLatin1Char('/') + dbName()});
    QVERIFY(holder.waitForStarted());
    // The update is left uncommitted. The word printed at the end tells that the shell has worked
    // through the lines before it, so the load below does not start ahead of the lock.
    holder.write("PRAGMA locking_mode=EXCLUSIVE;\nBEGIN EXCLUSIVE;\n"
                 "UPDATE CellLocation SET Latitude = 99;\nSELECT 'held';\n");
    QByteArray said;
    // Output may arrive in pieces, so it is gathered until the word is complete. Ten seconds
    // without any output, or an end of the shell, leave the loop, and the check below then shows
    // what the shell wrote as errors.
    while (!said.contains("held") && holder.waitForReadyRead(10000))
        said += holder.readAllStandardOutput();
    QVERIFY2(said.contains("held"), holder.readAllStandardError().constData());

    ConnectionFiles catalogue(root.root());
    catalogue.fetchLogs();
    QCOMPARE(catalogue.count(), 1u);
    const Load l = loadAndExport(catalogue.objectAtIndex(0));
    // The committed rows, read past the lock without waiting on it.
    QCOMPARE(l.fixes, 20);
    QVERIFY(!l.document.contains(",99.000000,0<"));

    // The shell has to let go of the file and end before the backup root is removed, so the test
    // waits for it here.
    holder.write("ROLLBACK;\n.quit\n");
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(10000));
}

// There are three kinds of rows: a key bag that cannot be used at all, where no password is tried;
// a good bag with the wrong password; and a bag that opens while the database's own key, data or
// length is bad. `note` is the backup's explanation after the load.
void TestHostile::encrypted_data()
{
    QTest::addColumn<EncryptionSpec>("spec");
    QTest::addColumn<bool>("usable"); // the key bag can be tried with a password
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<bool>("unlocks");
    QTest::addColumn<QString>("note");
    QTest::addColumn<int>("fixes");

    const QString locked = QStringLiteral(
        "the backup is encrypted; its location data cannot be read without the backup password");
    const EncryptionSpec good;
    // The good bag is kept in parts, its header records one by one and its class records as a
    // block, so a row can change a single record and leave the rest as it was.
    const QList<QByteArray> header = keyBagHeader(good);
    const QByteArray classes = classRecords(classKeysWrapped(good));
    const QByteArray goodBag = header.join() + classes;
    // The good bag with the header record of `tag` left out or replaced.
    const auto without = [&](const char *tag, const QByteArray &replacement = {}) {
        // A record starts with its four-letter tag, which is how it is found. With the empty
        // default replacement the record is simply left out.
        QByteArray bag;
        for (const QByteArray &record : header)
            bag += record.startsWith(tag) ? replacement : record;
        return bag + classes;
    };
    // The spec is taken by value, so the change is made to a copy and `good` stays fit for the
    // rows after it.
    const auto with = [](EncryptionSpec spec, auto change) {
        change(spec);
        return spec;
    };
    const auto bag = [&](const QByteArray &bytes) {
        return with(good, [&](EncryptionSpec &s) { s.keyBag = bytes; });
    };
    // A bag that cannot be used is expected not to ask for a password, so the password column is
    // only a filler in these rows.
    const auto badBag = [&](const char *name, const EncryptionSpec &spec, const QString &note) {
        QTest::newRow(name) << spec << false << good.password << false << note << 0;
    };
    const QString malformed = QStringLiteral("malformed key bag: ");
    const QString unsupported = QStringLiteral("unsupported key bag: ");
    badBag("no key bag", bag(QByteArray()), malformed + "Manifest.plist has no BackupKeyBag");
    // A record starts with a tag of four bytes and a length of four bytes. Three bytes are left
    // here, too few for the tag alone, and the reported place is the end of the good bag, where
    // the broken record starts.
    badBag("cut inside a record header", bag(goodBag + "WPK"),
        malformed + QStringLiteral("truncated record header at byte %1").arg(goodBag.size()));
    badBag("a record longer than the bag", bag(goodBag + "PBKY" + be32(1000) + "xx"),
        malformed
            + QStringLiteral("a record's length runs past the end at byte %1").arg(goodBag.size()));
    // The length is the largest that 32 bits can hold. Added to the position in 32-bit arithmetic
    // it would wrap round to a small number and seem to fit, so the row needs a comparison that
    // cannot overflow.
    badBag("a length of 4 GB", bag("VERS" + be32(0xFFFFFFFF) + goodBag),
        malformed + "a record's length runs past the end at byte 0");
    badBag("no SALT", bag(without("SALT")), malformed + "no SALT");
    badBag("no ITER", bag(without("ITER")), malformed + "no ITER");
    badBag("ITER of 3 bytes", bag(without("ITER", keyBagRecord("ITER", QByteArray("\0\0\x10", 3)))),
        malformed + "ITER is not 4 bytes long");
    badBag("ITER of 0", with(good, [](EncryptionSpec &s) { s.iterations = 0; }),
        unsupported + "ITER is 0");
    badBag("ITER above 20,000,000",
        with(good, [](EncryptionSpec &s) { s.iterations = 20'000'001; }),
        unsupported + "ITER is 20000001");
    // The number lies above the largest signed 32-bit value, so the note shows 4000000000 only if
    // the count is read and printed as unsigned.
    badBag("DPIC above 20,000,000",
        with(good,
            [](EncryptionSpec &s) {
                s.secondSalt = true;
                s.secondIterations = 4'000'000'000U;
            }),
        unsupported + "DPIC is 4000000000");
    badBag("no class keys", bag(header.join()), malformed + "no class keys");
    badBag("a class key without CLAS",
        bag(goodBag + keyBagRecord("UUID", QByteArray(16, 'u')) + keyBagRecord("WRAP", be32(2))
            + keyBagRecord("WPKY", QByteArray(40, 'k'))),
        malformed + "a class key without CLAS");
    // The records are given as class, way of wrapping and wrapped key. This row is wrong only in
    // the length of the key, which is 32 bytes here and 40 in the rows whose keys are accepted;
    // the next row is wrong only in the way of wrapping, 1 in place of 2.
    badBag("a wrapped class key of 32 bytes",
        bag(header.join() + classRecords({{3, 2, QByteArray(32, 'k')}})),
        malformed + "the wrapped key of class 3 is 32 bytes long");
    badBag("no class key wrapped with the password",
        bag(header.join() + classRecords({{3, 1, QByteArray(40, 'k')}})),
        unsupported + "no class key is wrapped with the password");

    // The bag is sound, so a password can be tried, but it opens nothing. The note is then the
    // general one about the missing password and does not call the bag or the file broken.
    QTest::newRow("wrong password") << good << true << QByteArray("Secret") << false << locked << 0;
    const auto badFile = [&](const char *name, const EncryptionSpec &spec, const QString &why) {
        QTest::newRow(name) << spec << true << good.password << true
                            << QStringLiteral("cannot decrypt the location database: ") + why << 0;
    };
    // A class key that does not unwrap with the right password, while the others do: the
    // password is right, and only that class's files stay closed.
    const auto damaged = [&](quint32 protectionClass) {
        QList<KeyBagClass> classes = classKeysWrapped(good);
        // The class records are taken to be in order from class 1, so class 3 is at index 2. The
        // noise has the right length of 40 bytes, so the row gets past the length check and fails
        // at the unwrapping.
        classes[protectionClass - 1].wrappedKey = noise(40, 10);
        return bag(header.join() + classRecords(classes));
    };
    // The database belongs to class 3, so a damaged key of class 1 does not concern it: all 50
    // fixes are read and there is no note.
    QTest::newRow("another class's key does not unwrap")
        << damaged(1) << true << good.password << true << QString() << 50;
    badFile("the database's class key does not unwrap", damaged(3),
        QStringLiteral("the key of protection class 3 does not unwrap"));
    badFile("no file key", with(good, [](EncryptionSpec &s) { s.keyField = QByteArray(); }),
        QStringLiteral("the manifest holds no file key"));
    // The key field starts with the protection class, low byte first, and the wrapped key follows.
    // Writing 0x03000000 high byte first gives the bytes 03 00 00 00, which is class 3.
    badFile("a wrapped file key of 32 bytes",
        with(good, [](EncryptionSpec &s) { s.keyField = be32(0x03000000) + QByteArray(32, 'k'); }),
        QStringLiteral("its wrapped key is 32 bytes long"));
    badFile("a file key that does not unwrap",
        with(good, [](EncryptionSpec &s) { s.keyField = be32(0x03000000) + noise(40, 9); }),
        QStringLiteral("its key does not unwrap"));
    badFile("a class that only the device opens",
        with(good, [](EncryptionSpec &s) { s.protectionClass = 5; }),
        QStringLiteral("no key for protection class 5"));
    // 0x01000000 is 16777216. With its bytes swapped it would be class 1, which the bag does hold,
    // so the number in the note also shows that the class was read in the right byte order.
    badFile("a class the bag does not hold",
        with(good, [](EncryptionSpec &s) { s.protectionClass = 0x01000000; }),
        QStringLiteral("no key for protection class 16777216"));
    // 4096 bytes are a whole number of cipher blocks, so the noise passes the size check and is
    // decrypted, and only its padding gives it away.
    badFile("bad padding",
        with(good,
            [](EncryptionSpec &s) {
                s.ciphertext = noise(4096, 5);
                s.fileLength = 0;
            }),
        QStringLiteral("bad padding"));
    badFile("a file that is no multiple of 16 bytes",
        with(good,
            [](EncryptionSpec &s) {
                s.ciphertext = noise(4095, 6);
                s.fileLength = 0;
            }),
        QStringLiteral("its size is no multiple of the cipher's block"));
    // Zero is a multiple of 16, so the remainder alone would let this file through. Padded
    // ciphertext has at least one block, and the empty file gets the same note as the one of 4095
    // bytes.
    badFile("an empty file",
        with(good,
            [](EncryptionSpec &s) {
                s.ciphertext = QByteArray();
                s.fileLength = 0;
            }),
        QStringLiteral("its size is no multiple of the cipher's block"));
    // One byte more than the plaintext, so within the padding of the last block.
    LocationDbOptions threeColumns;
    threeColumns.fullColumns = false;
    // Has to be made from the same rows and options that encrypted() puts in its backup, or the
    // sizes differ. A database is a whole number of pages and so of cipher blocks, which makes the
    // padding a full block of 16 bytes; one byte more than the plaintext falls inside it.
    const qint64 plainSize = locationDb(numbered(50), {}, threeColumns).size();
    badFile("a length past the padding",
        with(good, [=](EncryptionSpec &s) { s.fileLength = plainSize + 1; }),
        QStringLiteral("its length is larger than the plaintext"));
    badFile("a length of a terabyte",
        with(good, [](EncryptionSpec &s) { s.fileLength = qint64(1) << 40; }),
        QStringLiteral("its length is larger than the plaintext"));
    badFile("a negative length", with(good, [](EncryptionSpec &s) { s.fileLength = -1; }),
        QStringLiteral("its length is negative"));
}

// A broken key bag or encrypted file: no crash, no fixes (or those its keys still open), the
// name as it was, a note that says why, and nothing new in the backup. Whatever stays locked is
// not handed to SQLite: no log line, only the note (the test fails on any line).
void TestHostile::encrypted()
{
    QFETCH(EncryptionSpec, spec);
    QFETCH(bool, usable);
    QFETCH(QByteArray, password);
    QFETCH(bool, unlocks);
    QFETCH(QString, note);
    QFETCH(int, fixes);

    BackupRootBuilder root;
    BackupSpec contents;
    contents.cellRows = numbered(50);
    contents.dbOptions.fullColumns = false;
    contents.encryption = spec;
    const QString folder = root.addBackup(QStringLiteral("b"), contents);
    const QStringList before = snapshot(folder);
    ConnectionFiles catalogue(root.root());
    catalogue.fetchLogs();
    QCOMPARE(catalogue.count(), 1u);
    ConnectionBase *backup = catalogue.objectAtIndex(0);
    QVERIFY(backup->isEncrypted());
    // Asked before any password is tried: a bag that cannot be used must not lead to a prompt that
    // no password could satisfy.
    QCOMPARE(backup->needsPassword(), usable);
    if (usable)
        QCOMPARE(backup->keys()->unlock(password), unlocks);
    const Load l = loadAndExport(backup);
    QCOMPARE(l.fixes, fixes);
    QCOMPARE(l.nameAfter,
        fixes ? l.nameBefore + QStringLiteral(", ") + QString::number(fixes) : l.nameBefore);
    QCOMPARE(backup->readabilityNote(), note);
    // Asked again after the load, where the answer is no for every row, the one with the wrong
    // password included.
    QVERIFY(!backup->needsPassword());
    // Also shows that no decrypted copy of the database was left in the backup's folder.
    QCOMPARE(snapshot(folder), before);
}

void TestHostile::encryptedLikePlain_data()
{
    QTest::addColumn<BackupSpec>("contents");
    QTest::addColumn<bool>("logUndecryptable"); // the log's ciphertext replaced by noise
    QTest::addColumn<int>("fixes");
    QTest::addColumn<QString>("note"); // the encrypted backup's
    QTest::addColumn<QString>("plainNote");
    QTest::addColumn<QStringList>("plainLines"); // SQLite's, for the plain copy alone

    const QString notReadable = QStringLiteral("not a readable database");
    BackupSpec garbage;
    // The same noise as in the first row of database_data(), this time also as the plaintext of an
    // encrypted backup. Its decryption succeeds, and what comes out is no database.
    garbage.databaseBytes = noise(8192, 1);
    QTest::newRow("no database once decrypted")
        << garbage << false << 0 << notReadable << notReadable
        << bothQueriesFailed(26, QStringLiteral("file is not a database"));
    BackupSpec empty;
    // An empty array is a value of its own here: it asks for a database file without content, not
    // for the one the fixture would write by itself.
    empty.databaseBytes = QByteArray();
    QTest::newRow("nothing once decrypted")
        << empty << false << 0 << notReadable << notReadable
        << queryFailed("CellLocation", 1, QStringLiteral("no such table: CellLocation"))
            + queryFailed("WifiLocation", 1, QStringLiteral("no such table: WifiLocation"));
    // A log of noise commits nothing in either; encrypted, it does not even decrypt.
    BackupSpec withLog;
    withLog.cellRows = numbered(3);
    // SQLite ignores a write-ahead log whose header is not valid, so the plain copy loads its
    // three rows without a note. The encrypted copy has its log's ciphertext replaced as well,
    // cannot decrypt it, and has to say that fixes may be missing.
    withLog.logBytes = noise(4096, 7);
    QTest::newRow("a log that does not decrypt")
        << withLog << true << 3
        << QStringLiteral("its write-ahead log could not be read; recent fixes may be missing")
        << QString() << QStringList();
}

// Once unlocked, an encrypted backup's database gets the notes its plain copy gets, naming
// what is wrong, and the fixes the plain copy gives; SQLite is not asked to read what did not
// decrypt to a database.
void TestHostile::encryptedLikePlain()
{
    QFETCH(BackupSpec, contents);
    QFETCH(bool, logUndecryptable);
    QFETCH(int, fixes);
    QFETCH(QString, note);
    QFETCH(QString, plainNote);
    QFETCH(QStringList, plainLines);

    BackupRootBuilder plainRoot, lockedRoot;
    // The two copies go into separate roots, so each catalogue holds a single backup and both can
    // use the folder name "b".
    plainRoot.addBackup(QStringLiteral("b"), contents);
    BackupSpec locked = contents;
    locked.encryption.emplace();
    const QString folder = lockedRoot.addBackup(QStringLiteral("b"), locked);
    // Done after the backup is built: noise given as the log's content would be properly encrypted
    // and would decrypt again, while noise written over the encrypted file does not.
    if (logUndecryptable)
        QVERIFY(writeFile(
            folder + QLatin1Char('/') + QLatin1String(kLocationLogFileId), noise(4096, 8)));
    ConnectionFiles plain(plainRoot.root()), encrypted(lockedRoot.root());
    plain.fetchLogs();
    encrypted.fetchLogs();
    QCOMPARE(plain.count(), 1u);
    QCOMPARE(encrypted.count(), 1u);

    // The lines belong to the plain copy and are used up by its load. The encrypted copy is loaded
    // after it with no lines announced, so a message from SQLite about it fails the row.
    expectLines(plainLines);
    QCOMPARE(loadAndExport(plain.objectAtIndex(0)).fixes, fixes);
    QCOMPARE(plain.objectAtIndex(0)->readabilityNote(), plainNote);
    ConnectionBase *backup = encrypted.objectAtIndex(0);
    QVERIFY(backup->keys()->unlock(locked.encryption->password));
    QCOMPARE(loadAndExport(backup).fixes, fixes);
    QCOMPARE(backup->readabilityNote(), note);
}

void TestHostile::encryptedTooLarge_data()
{
    QTest::addColumn<qint64>("databaseSize");
    QTest::addColumn<qint64>("logSize"); // -1: no log
    // Sparse files: they take no room on disk, and the bound is checked before a byte is read.
    const qint64 gib = qint64(1) << 30;
    QTest::newRow("a database of 3 GiB") << 3 * gib << qint64(-1);
    // The sum is 2 GiB + 16 * 1024 - 16 * 1023, which is 2 GiB and 16 bytes. Each file alone is
    // below 2 GiB and a multiple of 16, so neither its own size nor the cipher's block can be the
    // reason for refusing it.
    QTest::newRow("a database and its log just over 2 GiB together")
        << gib + 16 * 1024 << gib - 16 * 1023;
}

// An encrypted database cannot be read in part: beyond the bound it is not read at all, says
// so, and the other backups are read.
void TestHostile::encryptedTooLarge()
{
    QFETCH(qint64, databaseSize);
    QFETCH(qint64, logSize);
    BackupRootBuilder root;
    BackupSpec contents;
    contents.cellRows = numbered(2);
    contents.info[QStringLiteral("Device Name")] = QStringLiteral("Good");
    contents.encryption.emplace();
    root.addBackup(QStringLiteral("good"), contents);
    contents.info[QStringLiteral("Device Name")] = QStringLiteral("Big");
    // An empty log is enough to have the fixture put one into the backup; it is stretched to its
    // size below.
    if (logSize >= 0)
        contents.logBytes = QByteArray();
    const QString big = root.addBackup(QStringLiteral("big"), contents);
    const auto grow = [&](const char *fileId, qint64 size) {
        QFile file(big + QLatin1Char('/') + QLatin1String(fileId));
        return file.open(QIODevice::ReadWrite) && file.resize(size);
    };
    QVERIFY(grow(kLocationFileId, databaseSize));
    if (logSize >= 0)
        QVERIFY(grow(kLocationLogFileId, logSize));

    ConnectionFiles catalogue(root.root());
    catalogue.fetchLogs();
    QCOMPARE(catalogue.count(), 2u);
    for (quint64 i = 0; i < catalogue.count(); ++i) {
        ConnectionBase *backup = catalogue.objectAtIndex(i);
        QVERIFY(backup->keys()->unlock(contents.encryption->password));
        // The backups are told apart by their device names, so the test does not rely on the order
        // of the catalogue.
        const bool isBig = backup->deviceName() == u"Big";
        QCOMPARE(loadAndExport(backup).fixes, isBig ? 0 : 2);
        QCOMPARE(backup->readabilityNote(),
            isBig ? QStringLiteral("too large to decrypt in memory (%1 bytes)")
                        .arg(databaseSize + std::max<qint64>(logSize, 0))
                  : QString());
    }
}

// The outcome of a row is whether the backup is listed, and that depends on the location
// database's record being found in the first file and getting its file ID from the second.
void TestHostile::manifest_data()
{
    QTest::addColumn<QByteArray>("mbdb");
    QTest::addColumn<QByteArray>("mbdx");
    QTest::addColumn<bool>("listed");

    const auto add = [](const char *name, const QPair<QByteArray, QByteArray> &files, bool listed) {
        QTest::newRow(name) << files.first << files.second << listed;
    };
    // The database's record comes after the large ones, so it is found only if the parser steps
    // over each of their fields by exactly the right number of bytes.
    add("255 properties in every record",
        manifests({fatRecord(255, 8), fatRecord(255, 0)},
            [] {
                MbdbRecord r = fatRecord(255, 3);
                r.filename = kLocationDbName;
                return r;
            }()),
        true);
    add("strings of 65,534 bytes", manifests({fatRecord(2, 65534), fatRecord(0, 65534)}), true);
    {
        MbdbRecord padded;
        // The stored name is longer than the one looked for, but only by zero bytes, and it has to
        // match all the same.
        padded.filename = QByteArray(kLocationDbName) + QByteArray(65534 - 40, '\0');
        add("the database's name, padded with zero bytes to 65,534", manifests({}, padded), true);
    }
    {
        MbdbRecord overlong = fatRecord(0, 4);
        // The length field claims 65,534 bytes while four are there. The database's record stands
        // before this one, so what was parsed up to the break must be kept.
        overlong.unknown1.lengthOverride = 65534; // runs past the end of the file
        add(
            "a string running past the end, after the database's record",
            [&] {
                QPair<QByteArray, QByteArray> files = manifests({});
                // The appended bytes were built as a manifest of their own; dropping the first six
                // removes its header, so the record follows straight on the one before it.
                files.first += mbdbBytes({overlong}).mid(6);
                return files;
            }(),
            true);
        MbdbRecord promises = fatRecord(0, 4);
        promises.numpropsOverride = 255;
        add(
            "255 properties promised, none there, after the database's record",
            [&] {
                QPair<QByteArray, QByteArray> files = manifests({});
                files.first += mbdbBytes({promises}).mid(6);
                return files;
            }(),
            true);
    }

    // Index records for the database's ID with offsets that lead nowhere; the record itself
    // gets no file ID, so the backup is not listed.
    const auto wild = [](qint32 offset) {
        QPair<QByteArray, QByteArray> files = manifests({fatRecord(1, 10)});
        // The index is replaced by a single record with the given offset. Offsets count from
        // behind the six-byte header, so -6 points at the first byte of the file and -1 at the
        // last byte of the header, while adding 6 to INT32_MAX does not fit in 32 bits.
        files.second = mbdxBytes({{fileIdBytes(kLocationFileId), offset}});
        return files;
    };
    add("index offset -6: the header", wild(-6), false);
    add("index offset -1", wild(-1), false);
    add("index offset INT32_MIN", wild(std::numeric_limits<qint32>::min()), false);
    add("index offset INT32_MAX", wild(std::numeric_limits<qint32>::max()), false);
    add("index offset past the end", wild(1 << 20), false);
    add("index offset inside a record", wild(3), false);
    // Three useless records for the database's ID come first. They must neither stop the reading
    // of the index nor keep the fourth and right record from being used.
    add("wild offsets, then the right one",
        manifests({fatRecord(1, 10)}, {},
            {{fileIdBytes(kLocationFileId), std::numeric_limits<qint32>::max()},
                {fileIdBytes(kLocationFileId), -7}, {fileIdBytes(kLocationFileId), 1 << 30}}),
        true);
    {
        QPair<QByteArray, QByteArray> files = manifests({});
        // Bytes 6 to 9 of the index are its record count. It promises over four billion records
        // where one exists, so the reader has to go by the length of the file, and must not set
        // memory aside by the count.
        files.second[6] = files.second[7] = files.second[8] = files.second[9] = '\xff';
        add("index record count of 2^32 - 1", files, true);
        QPair<QByteArray, QByteArray> cut = manifests({});
        // The record lacks its last byte and does not count, so the database gets no file ID and
        // the backup is left out.
        cut.second.chop(1);
        add("index that ends inside its only record", cut, false);
    }
}

void TestHostile::manifest()
{
    QFETCH(QByteArray, mbdb);
    QFETCH(QByteArray, mbdx);
    QFETCH(bool, listed);

    BackupRootBuilder root;
    BackupSpec contents;
    contents.cellRows = numbered(3);
    // The files are wrapped in an optional explicitly, which marks them as given, so the fixture
    // uses these bytes in place of the manifests it would build.
    contents.mbdbFile = std::optional<QByteArray>(mbdb);
    contents.mbdxFile = std::optional<QByteArray>(mbdx);
    root.addBackup(QStringLiteral("b"), contents);

    ConnectionFiles catalogue(root.root());
    catalogue.fetchLogs();
    QCOMPARE(catalogue.count(), listed ? 1u : 0u);
    if (listed) {
        ConnectionBase *b = catalogue.objectAtIndex(0);
        // Being listed is not enough: the path must lead to the database's file, and its three
        // rows must load.
        QCOMPARE(QFileInfo(b->dbFilePath()).fileName(), dbName());
        QCOMPARE(loadAndExport(b).fixes, 3);
    }
}

void TestHostile::infoPlist_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<QString>("deviceName"); // null: no "Device Name"

    const QByteArray xmlHead
        = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
    // Found by fuzzing: libplist failed an assertion on a zero character in a text or key.
    // Such a character reads as U+FFFD.
    QTest::newRow("XML text holding a zero byte") << xmlHead
            + QByteArray("<dict><key>Device Name</key><string>Ann\0a</string></dict></plist>", 66)
                                                  << true << QString::fromUtf16(u"Ann\uFFFDa", 5);
    QTest::newRow("binary UTF-16 text holding a zero character")
        << binaryPlist(asciiObject("Device Name"), utf16Object(QStringView(u"Ann\0a", 5))) << true
        << QString::fromUtf16(u"Ann\uFFFDa", 5);
    // With its zero character read as U+FFFD the key is not "Device Name", so the backup is listed
    // but has no device name.
    QTest::newRow("binary UTF-16 key holding a zero character")
        << binaryPlist(utf16Object(QStringView(u"Dev\0ice", 7)), asciiObject("x")) << true
        << QString();
    QTest::newRow("binary, the good name") // guards the list builder above
        << binaryPlist(asciiObject("Device Name"), utf16Object(u"Ann\u00e9")) << true
        << QStringLiteral("Ann\u00e9");
    // Small files that libplist would take minutes over, overflow its stack on, or expand
    // past any memory.
    QTest::newRow("XML nested 300,000 arrays deep") << xmlHead + "<dict><key>Device Name</key>"
            + QByteArray("<array>").repeated(300000) + QByteArray("</array>").repeated(300000)
            + "</dict></plist>" << false << QString();
    QTest::newRow("binary nested 300,000 arrays deep")
        << binaryNesting(300000, 1) << false << QString();
    QTest::newRow("binary, 64 arrays each holding the next twice")
        << binaryNesting(64, 2) << false << QString();
    // Object 2 is an array whose one entry refers to object 2 again. The file is tiny, but
    // following its references has no end.
    QTest::newRow("binary, a list that holds itself") << binaryList(
        {char(0xD1) + ref(1) + ref(2), asciiObject("Device Name"), char(0xA1) + ref(2)})
                                                      << false << QString();
    // Written out in full, the innermost array appears 2^12 = 4096 times, which is acceptable. The
    // value is then a list and not a text, so the device name is null.
    QTest::newRow("binary, 12 arrays each holding the next twice") // within bounds: listed
        << binaryNesting(12, 2) << true << QString();
    QTest::newRow("top level is a list")
        << xmlHead + "<array><string>Device Name</string></array></plist>" << false << QString();
    QTest::newRow("zero bytes long") << QByteArray() << false << QString();
    QTest::newRow("random bytes") << noise(4096, 3) << false << QString();
    QTest::newRow("binary header, random rest") << "bplist00" + noise(600, 4) << false << QString();
}

void TestHostile::infoPlist()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, listed);
    QFETCH(QString, deviceName);

    BackupRootBuilder root;
    const QString folder = root.addBackup(QStringLiteral("b"));
    QVERIFY(writeFile(folder + QStringLiteral("/Info.plist"), bytes));

    ConnectionFiles catalogue(root.root());
    catalogue.fetchLogs();
    QCOMPARE(catalogue.count(), listed ? 1u : 0u);
    if (listed) {
        ConnectionBase *b = catalogue.objectAtIndex(0);
        QCOMPARE(b->deviceName(), deviceName);
        // QCOMPARE takes a null string and an empty one for equal, so whether the name is missing
        // has to be compared separately.
        QCOMPARE(b->deviceName().isNull(), deviceName.isNull());
        const QString shown = deviceName.isNull() ? QStringLiteral("(null)") : deviceName;
        QVERIFY(b->name().startsWith(shown + QLatin1Char(' ')));
        // The device name ends up in the exported document. A raw zero character is not allowed in
        // XML, so the names with U+FFFD also show here that the replacement reached the export.
        QVERIFY(wellFormed(ConnectionFiles::kmlDocument(NodeList {b})));
    }
}

// A row carries a function that lays out its odd entry beside the good backup. folders() calls it,
// so the files exist only while that row runs.
void TestHostile::folders_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QStringList>("listed"); // folder names, sorted
    // Listed folders whose database cannot be opened: no fixes and "error opening!: 14";
    // the others load their two fixes.
    QTest::addColumn<QStringList>("unopened");

    const QStringList good {QStringLiteral("good")};
    // QVERIFY returns only from the function it stands in, here the lambda. The failure is
    // remembered by Qt Test, and folders() asks for it after the setup.
    const auto link
        = [](const QString &target, const QString &at) { QVERIFY(QFile::link(target, at)); };
    QTest::newRow("a backup folder that is a symbolic link")
        << Setup([=](BackupRootBuilder &root, const QString &outside) {
               BackupSpec contents;
               contents.cellRows = numbered(2);
               // The backup is built under a root of its own and then moved to the outside folder,
               // which folders() keeps until the row ends. The builder may then go away without
               // taking the link's target with it.
               BackupRootBuilder elsewhere;
               const QString real = outside + QStringLiteral("/real");
               QDir().rename(elsewhere.addBackup(QStringLiteral("r"), contents), real);
               link(real, root.root() + QStringLiteral("/linked"));
           })
        << QStringList {QStringLiteral("good"), QStringLiteral("linked")} << QStringList();
    QTest::newRow("a link to itself") << Setup([=](BackupRootBuilder &root, const QString &) {
        link(root.root() + QStringLiteral("/loop"), root.root() + QStringLiteral("/loop"));
    }) << good << QStringList();
    QTest::newRow("two links to each other") << Setup(
        [=](BackupRootBuilder &root, const QString &) {
            link(root.root() + QStringLiteral("/a"), root.root() + QStringLiteral("/b"));
            link(root.root() + QStringLiteral("/b"), root.root() + QStringLiteral("/a"));
        }) << good << QStringList();
    QTest::newRow("a link to the root itself") << Setup(
        [=](BackupRootBuilder &root, const QString &) {
            link(root.root(), root.root() + QStringLiteral("/up"));
        }) << good << QStringList();
    QTest::newRow("a dangling link") << Setup([=](BackupRootBuilder &root, const QString &) {
        link(root.root() + QStringLiteral("/gone"), root.root() + QStringLiteral("/dangling"));
    }) << good << QStringList();
    QTest::newRow("a plain file in the root") << Setup(
        [](BackupRootBuilder &root, const QString &) {
            QVERIFY(writeFile(root.root() + QStringLiteral("/.DS_Store"), "x"));
        }) << good << QStringList();
    QTest::newRow("\"Info.plist\" that is a folder") << Setup(
        [](BackupRootBuilder &root, const QString &) {
            const QString b = root.addBackup(QStringLiteral("b"));
            QFile::remove(b + QStringLiteral("/Info.plist"));
            QVERIFY(QDir(b).mkdir(QStringLiteral("Info.plist")));
        }) << good << QStringList();
    QTest::newRow("\"Info.plist\" a link to itself") << Setup(
        [=](BackupRootBuilder &root, const QString &) {
            const QString b = root.addBackup(QStringLiteral("b"));
            QFile::remove(b + QStringLiteral("/Info.plist"));
            link(b + QStringLiteral("/Info.plist"), b + QStringLiteral("/Info.plist"));
        }) << good << QStringList();
    // Reading /dev/zero never comes to an end, so a reader that waits for the end of the file
    // would hang and fill the memory. The file has to be refused for its kind before it is read.
    QTest::newRow("\"Info.plist\" a link to an endless device") << Setup(
        [=](BackupRootBuilder &root, const QString &) {
            const QString b = root.addBackup(QStringLiteral("b"));
            QFile::remove(b + QStringLiteral("/Info.plist"));
            link(QStringLiteral("/dev/zero"), b + QStringLiteral("/Info.plist"));
        }) << good << QStringList();
    // Opening a named pipe for reading normally waits until somebody opens it for writing. Nobody
    // does here, so an ordinary open would hang the whole scan.
    QTest::newRow("\"Info.plist\" a named pipe nobody writes") << Setup(
        [](BackupRootBuilder &root, const QString &) {
            const QString b = root.addBackup(QStringLiteral("b"));
            QFile::remove(b + QStringLiteral("/Info.plist"));
            QCOMPARE(::mkfifo(QFile::encodeName(b + QStringLiteral("/Info.plist")), 0644), 0);
        }) << good << QStringList();
    // The database file named by the manifest: the backup is listed and loads nothing.
    QTest::newRow("the database file a folder")
        << Setup([](BackupRootBuilder &root, const QString &) {
               BackupSpec contents;
               contents.writeDatabase = false;
               QVERIFY(QDir(root.addBackup(QStringLiteral("b"), contents)).mkdir(dbName()));
           })
        << QStringList {QStringLiteral("b"), QStringLiteral("good")}
        << QStringList {QStringLiteral("b")};
    QTest::newRow("the database file a named pipe nobody writes")
        << Setup([](BackupRootBuilder &root, const QString &) {
               BackupSpec contents;
               contents.writeDatabase = false;
               const QString path
                   = root.addBackup(QStringLiteral("b"), contents) + QLatin1Char('/') + dbName();
               QCOMPARE(::mkfifo(QFile::encodeName(path), 0644), 0);
           })
        << QStringList {QStringLiteral("b"), QStringLiteral("good")}
        << QStringList {QStringLiteral("b")};
    QTest::newRow("the database file a link to an endless device")
        << Setup([=](BackupRootBuilder &root, const QString &) {
               BackupSpec contents;
               contents.writeDatabase = false;
               link(QStringLiteral("/dev/zero"),
                   root.addBackup(QStringLiteral("b"), contents) + QLatin1Char('/') + dbName());
           })
        << QStringList {QStringLiteral("b"), QStringLiteral("good")}
        << QStringList {QStringLiteral("b")};
    // Both manifest files go through the same three replacements; each of them must cost the
    // backup its place in the list without any log line.
    for (const char *file : {"Manifest.mbdb", "Manifest.mbdx"}) {
        const QString name = QLatin1String(file);
        QTest::addRow("\"%s\" that is a folder", file) << Setup(
            [=](BackupRootBuilder &root, const QString &) {
                const QString b = root.addBackup(QStringLiteral("b"));
                QFile::remove(b + QLatin1Char('/') + name);
                QVERIFY(QDir(b).mkdir(name));
            }) << good << QStringList();
        QTest::addRow("\"%s\" a link to an endless device", file) << Setup(
            [=](BackupRootBuilder &root, const QString &) {
                const QString b = root.addBackup(QStringLiteral("b"));
                QFile::remove(b + QLatin1Char('/') + name);
                link(QStringLiteral("/dev/zero"), b + QLatin1Char('/') + name);
            }) << good << QStringList();
        QTest::addRow("\"%s\" a named pipe nobody writes", file) << Setup(
            [=](BackupRootBuilder &root, const QString &) {
                const QString b = root.addBackup(QStringLiteral("b"));
                QFile::remove(b + QLatin1Char('/') + name);
                QCOMPARE(::mkfifo(QFile::encodeName(b + QLatin1Char('/') + name), 0644), 0);
            }) << good << QStringList();
    }
}

void TestHostile::folders()
{
    QFETCH(Setup, setup);
    QFETCH(QStringList, listed);
    QFETCH(QStringList, unopened);

    BackupRootBuilder root;
    QTemporaryDir outside;
    BackupSpec good;
    good.cellRows = numbered(2);
    root.addBackup(QStringLiteral("good"), good);
    setup(root, outside.path());
    // A failed check inside the setup ends only the setup. Without this return the test would go
    // on with a half-made folder and report misleading failures.
    if (QTest::currentTestFailed())
        return;

    ConnectionFiles catalogue(root.root());
    catalogue.fetchLogs();
    QCOMPARE(listedFolders(catalogue), listed);
    for (quint64 i = 0; i < catalogue.count(); ++i) {
        ConnectionBase *b = catalogue.objectAtIndex(i);
        // The expected line is announced right before the load of a backup that cannot be opened,
        // so the same line from another backup would fail the row.
        const bool opens = !unopened.contains(QFileInfo(b->childPath()).fileName());
        if (!opens)
            QTest::ignoreMessage(QtWarningMsg, "error opening!: 14");
        QCOMPARE(loadAndExport(b).fixes, opens ? 2 : 0);
    }
}

void TestHostile::folderNameNotUtf8()
{
    BackupRootBuilder root;
    BackupSpec contents;
    contents.cellRows = numbered(2);
    root.addBackup(QStringLiteral("good"), contents);
    // The backup is made under a plain name and renamed with the system call, because the Qt
    // functions take the name as a QString and could not carry the raw bytes.
    const QString made = root.addBackup(QStringLiteral("made"), contents);
    // Latin-1 and stray bytes, as a folder copied from another system can be named.
    const QByteArray raw = QFile::encodeName(root.root()) + "/Ger\xe4t-\xff\xfe";
    QCOMPARE(::rename(QFile::encodeName(made).constData(), raw.constData()), 0);
    // QTemporaryDir cannot remove it either, for the same reason.
    const auto back
        = qScopeGuard([&] { ::rename(raw.constData(), QFile::encodeName(made).constData()); });

    ConnectionFiles catalogue(root.root());
    catalogue.fetchLogs();
    // File names pass through QString, which cannot hold these bytes: the backup cannot be
    // opened, and the scan says so.
    QCOMPARE(listedFolders(catalogue), QStringList {QStringLiteral("good")});
    // The note writes the bytes that are not valid UTF-8 as \x and two hexadecimal digits and
    // leaves the other characters as they are, so the folder can still be recognised.
    QCOMPARE(catalogue.scanNotes(),
        QStringList {QStringLiteral("skipped Ger\\xe4t-\\xff\\xfe: its name is not valid UTF-8")});
}

void TestHostile::unreadableFolder()
{
    // File permissions do not hold back the superuser, so the folder would be read and listed and
    // the comparison would fail.
    if (::geteuid() == 0)
        QSKIP("root reads every folder");
    BackupRootBuilder root;
    BackupSpec contents;
    contents.cellRows = numbered(2);
    root.addBackup(QStringLiteral("good"), contents);
    const QString locked = root.addBackup(QStringLiteral("locked"), contents);
    QVERIFY(QFile::setPermissions(locked, QFileDevice::Permissions()));
    // Without its permissions the folder could not be emptied when the temporary root is removed,
    // so they are given back even if a check fails first.
    const auto back = qScopeGuard([&] {
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    // Readable but no backup: silent, as before.
    QVERIFY(QDir(root.root()).mkdir(QStringLiteral("photos")));

    ConnectionFiles catalogue(root.root());
    catalogue.fetchLogs();
    QCOMPARE(listedFolders(catalogue), QStringList {QStringLiteral("good")});
    // The only note is for the locked folder; "photos" gets none. The reason is taken from
    // systemMessage(), so the test does not depend on the wording the system uses for EACCES.
    QCOMPARE(catalogue.scanNotes(),
        QStringList {QStringLiteral("skipped locked: ") + systemMessage(EACCES)});
}

// Runs the tests with a core application and without any user interface, so no display is needed.
// The include below it brings in the generated code for the class, which is needed because the
// class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestHostile)
#include "tst_hostile.moc"
