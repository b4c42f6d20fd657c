// Writes the seed corpus of the fuzz targets from the test fixtures: small, valid
// inputs (and a few near-valid ones) so that the fuzzer starts deep inside each format.
//   fuzz_seeds <folder holding fuzz_manifest/, fuzz_plist/, fuzz_loader/, fuzz_keybag/,
//   fuzz_archive/>
#include "BackupBuilder.h"
#include "NewerBackupBuilder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <limits>

using namespace fixtures;

namespace {

// The corpus folder; main sets it before the first call of save.
QString g_out;

// The target is a subfolder of the corpus folder: "fuzz_plist" and "xml" give fuzz_plist/seed-xml
// there. A false result stops the && chains of the callers, so the seeds after a failed one are
// not written.
bool save(const char *target, const char *name, const QByteArray &bytes)
{
    const QString path = g_out + QLatin1Char('/') + QLatin1String(target) + QStringLiteral("/seed-")
        + QLatin1String(name);
    if (!writeFile(path, bytes)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// A file that cannot be opened gives the same empty result as an empty file.
QByteArray readWhole(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// --- manifests: two length bytes, then "Manifest.mbdb", then "Manifest.mbdx" ---

QByteArray manifestInput(const QByteArray &mbdb, const QByteArray &mbdx)
{
    // The length has 16 bits, so the first part must stay below 65536 bytes. A part of 300 bytes
    // is written as 01 2c.
    const quint16 n = quint16(mbdb.size());
    return QByteArray(1, char(n >> 8)) + char(n & 0xff) + mbdb + mbdx;
}

MbdbRecord record(const char *domain, const char *filename)
{
    MbdbRecord r;
    r.domain = domain;
    r.filename = filename;
    return r;
}

// Makes one index entry per record, in record order. The id is the record's position from 1 in
// hex, padded to 40 digits, so the tenth record's ends in "a"; the location database gets its
// fixed id instead.
QList<MbdxRecord> indexFor(const QList<MbdbRecord> &records)
{
    QList<MbdxRecord> index;
    const QList<qint64> offsets = mbdbOffsets(records);
    for (int i = 0; i < records.size(); ++i) {
        QByteArray hex = QByteArray::number(i + 1, 16).rightJustified(40, '0');
        if (records[i].filename.bytes == QByteArray(kLocationDbName))
            hex = kLocationFileId;
        // The index counts offsets from the end of the 6-byte header, so a record at byte 6 is
        // stored as 0.
        index.append({fileIdBytes(hex), qint32(offsets[i] - 6)});
    }
    return index;
}

bool manifestSeeds()
{
    QList<MbdbRecord> one {record("RootDomain", kLocationDbName)};

    QList<MbdbRecord> several {record("HomeDomain", "Library/Preferences/a.plist"),
        record("RootDomain", kLocationDbName), record("MediaDomain", "Media/DCIM")};
    several[0].properties = {{"com.apple.attr", "\x01\x02"}, {"name", MbdbString::empty()}};
    several[0].linktarget = "../target";
    // The length is given because the first byte is zero, where a plain string literal would end.
    several[0].datahash = QByteArray("\x00\x11\x22\x33", 4);
    // Octal for a directory with permissions 755.
    several[2].mode = 040755;
    // The last two bytes are not valid UTF-8, so this name cannot survive decoding unchanged.
    several[2].filename = QByteArray("Media/\xff\xfe", 8);
    several[2].filelen = -1;
    QList<MbdxRecord> index = indexFor(several);
    index.append(index.first()); // a repeated offset: the later record wins

    QList<MbdbRecord> truncated = several;
    QByteArray cut = mbdbBytes(truncated);
    // Cuts into the last record, while the index saved with it still lists all three.
    cut.chop(7);

    return save("fuzz_manifest", "one-record",
               manifestInput(mbdbBytes(one), mbdxBytes(indexFor(one))))
        && save(
            "fuzz_manifest", "several-records", manifestInput(mbdbBytes(several), mbdxBytes(index)))
        && save(
            "fuzz_manifest", "truncated-record", manifestInput(cut, mbdxBytes(indexFor(several))))
        && save("fuzz_manifest", "bad-index-header",
            manifestInput(mbdbBytes(one), mbdxBytes(indexFor(one), "mbdX")))
        && save("fuzz_manifest", "bad-headers",
            manifestInput(mbdbBytes(one, "MBDB"), mbdxBytes(indexFor(one), "MBDX")));
}

// --- Info.plist ---

bool plistSeeds(const QString &scratch)
{
    // Covers the value types of a property list: string, date, real, integer, data, dictionary,
    // array and boolean. The device name has characters that XML must escape and one outside
    // ASCII.
    const QVariantMap info {
        {QStringLiteral("Device Name"), QStringLiteral("Anna's iPhone & <iPad> \u00e9")},
        {QStringLiteral("Build Version"), QStringLiteral("8C148")},
        {QStringLiteral("Last Backup Date"), QDateTime(QDate(2011, 4, 20), QTime(10, 0), Qt::UTC)},
        {QStringLiteral("Product Version"), 4.3},
        {QStringLiteral("Serial"), 1234567},
        {QStringLiteral("iTunes Files"),
            QVariantMap {{QStringLiteral("x"), QByteArray("\x00\x01", 2)}}},
        {QStringLiteral("Installed Applications"),
            QVariantList {QStringLiteral("com.example.a"), true}},
    };
    // Without a device name, which the catalogue shows as "(null)".
    const QVariantMap bare {{QStringLiteral("Target Type"), QStringLiteral("Device")}};
    for (const bool binary : {false, true}) {
        // Both maps go through the same file, so the first must be saved before the second
        // overwrites it.
        const QString path
            = scratch + (binary ? QStringLiteral("/b.plist") : QStringLiteral("/x.plist"));
        if (!writePropertyList(path, info, binary))
            return false;
        if (!save("fuzz_plist", binary ? "binary" : "xml", readWhole(path)))
            return false;
        if (!writePropertyList(path, bare, binary))
            return false;
        if (!save("fuzz_plist", binary ? "binary-no-device-name" : "xml-no-device-name",
                readWhole(path)))
            return false;
    }
    // A well-formed list whose top is an array, where the reader's callers want a dictionary.
    return save("fuzz_plist", "xml-array-top",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
        "<array><string>Device Name</string></array></plist>\n");
}

// --- location databases, rewritten with 512-byte pages so that they stay small ---

bool shrink(const QString &path, bool wal)
{
    // SQLite cannot change the page size of a database in WAL mode, so the journal mode is set
    // back first; VACUUM then rebuilds the file with the new size. WAL is turned on again only
    // afterwards.
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK
        && sqlite3_exec(db, "PRAGMA journal_mode=DELETE; PRAGMA page_size=512; VACUUM;", nullptr,
               nullptr, nullptr)
            == SQLITE_OK;
    if (ok && wal)
        ok = sqlite3_exec(db, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr) == SQLITE_OK;
    // Closing also releases the handle that SQLite may hand out when opening fails, and does
    // nothing for a null one.
    sqlite3_close(db);
    return ok;
}

bool dbSeed(const QString &scratch, const char *name, const QList<LocationRow> &cell,
    const QList<LocationRow> &wifi, const LocationDbOptions &options)
{
    const QString path = scratch + QStringLiteral("/db");
    return writeLocationDb(path, cell, wifi, options) && shrink(path, options.wal)
        && save("fuzz_loader", name, readWhole(path));
}

// A database made by running `sql`.
bool sqlSeed(const QString &scratch, const char *name, const QByteArray &sql)
{
    const QString path = scratch + QStringLiteral("/sql-db");
    // Both callers create the same tables, so a file left from the earlier call would make CREATE
    // TABLE fail.
    QFile::remove(path);
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK
        && sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok && save("fuzz_loader", name, readWhole(path));
}

// Generated columns `depth` deep, each adding the one below to itself: every row costs
// 2^depth additions, and the statement's program grows as fast.
QByteArray generatedColumnChain(int depth, int rows)
{
    QByteArray columns = "Timestamp, Longitude, c0";
    // For a depth of 2 this gives c1 AS (c0 + c0) and c2 AS (c1 + c1).
    for (int k = 1; k <= depth; ++k)
        columns += QStringLiteral(", c%1 AS (c%2 + c%2)").arg(k).arg(k - 1).toUtf8();
    // Latitude is 1 in each row, but it is worked out from the deepest column, so reading it runs
    // the whole chain.
    columns += QStringLiteral(", Latitude AS (c%1 * 0 + 1)").arg(depth).toUtf8();
    return "CREATE TABLE CellLocation (" + columns
        + ");"
          "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n LIMIT "
        + QByteArray::number(rows)
        + ") INSERT INTO CellLocation (Timestamp, Longitude, c0) SELECT 321090303 + x, 2, 1 FROM n;"
          "CREATE TABLE WifiLocation (Timestamp, Latitude, Longitude);"
          "INSERT INTO WifiLocation VALUES (300000000, 3, 4);";
}

bool loaderSeeds(const QString &scratch)
{
    // 2011-03-05 and the days around a year's end, in seconds since 2001-01-01 UTC.
    const qint64 t = 321090303;
    const qint64 newYear = 347155200;
    // Two fixes lie 30 seconds either side of newYear, and one sits at zero coordinates.
    QList<LocationRow> cell {{37.33, -122.03, t}, {37.34, -122.04, t + 60}, {0.0, 0.0, t + 120},
        {51.25, -0.5, newYear - 30}, {51.26, -0.6, newYear + 30}};
    // The first row repeats a cell fix in place and time; the second falls 31 days later.
    QList<LocationRow> wifi {{37.33, -122.03, t}, {-33.8, 151.2, t + 86400 * 31}};

    LocationDbOptions device;
    device.deviceTypes = true;
    LocationDbOptions plain;
    plain.fullColumns = false;
    const double inf = std::numeric_limits<double>::infinity();
    // Nulls, text and blobs in number columns, infinities, values near the limits of double and
    // 64-bit integers, a negative zero, and the same time stored once as an integer and once as a
    // real.
    QList<LocationRow> odd {{QVariant(), 1.0, t}, {1.0, 2.0, QVariant()},
        {QStringLiteral("37.5"), QByteArray("\x01\x02", 2), t + 1}, {inf, -inf, t + 2},
        {1e308, -1e308, t + 3}, {1.0, 2.0, inf}, {1.0, 2.0, std::numeric_limits<qint64>::max()},
        {1.0, 2.0, std::numeric_limits<qint64>::min()}, {-0.0, 0.0, t + 4}, {1, 2, qint64(t + 5)},
        {1.0, 2.0, double(t + 5)}};
    LocationDbOptions wal = plain;
    wal.wal = true;
    LocationDbOptions cellOnly = plain;
    cellOnly.wifiTable = false;

    // Each seed runs only if those before it were written.
    return dbSeed(scratch, "device-layout", cell, wifi, device)
        && dbSeed(scratch, "odd-values", odd, {}, plain)
        && dbSeed(scratch, "wal-mode", cell, wifi, wal)
        && dbSeed(scratch, "cell-table-only", cell, {}, cellOnly)
        // The work bound ends the first; the second is refused before it runs.
        && sqlSeed(scratch, "generated-column-chain", generatedColumnChain(14, 400))
        && sqlSeed(scratch, "generated-column-program", generatedColumnChain(30, 2));
}

// --- key bags: a bag of each version, as an encrypted backup's "Manifest.plist" holds ---

bool keyBagSeeds()
{
    EncryptionSpec first, second;
    second.secondSalt = true;
    // The content does not matter, as only the key bag of the result is kept.
    const QByteArray dummy(32, 'p');
    return save("fuzz_keybag", "salt-iter", encryptFile(first, dummy).keyBag)
        && save("fuzz_keybag", "dpsl-dpic", encryptFile(second, dummy).keyBag);
}

} // namespace

// --- manifest records of newer backups: keyed archives, their objects in any order ---

bool archiveSeeds()
{
    // A key of 44 bytes, four of value 3 and then forty letters; passing std::nullopt in its place
    // makes the plain archive.
    const QByteArray key = QByteArray(4, '\3') + QByteArray(40, 'k');
    return save("fuzz_archive", "plain", fileArchive(kPhotosPath, 4096, std::nullopt, 1))
        && save("fuzz_archive", "encrypted", fileArchive(kCachePath, 123456, key, 2))
        && save("fuzz_archive", "encrypted-other-order", fileArchive(kHealthPath, 8, key, 5))
        && save("fuzz_archive", "no-size", fileArchive(kCachePath, std::nullopt, key, 3));
}

// Exits with 2 for wrong usage and 1 when a seed could not be made or written. The scratch folder
// goes away with its object.
int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <corpus folder>\n");
        return 2;
    }
    g_out = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir scratch;
    const bool ok = scratch.isValid() && manifestSeeds() && plistSeeds(scratch.path())
        && loaderSeeds(scratch.path()) && keyBagSeeds() && archiveSeeds();
    return ok ? 0 : 1;
}
