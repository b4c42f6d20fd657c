#include "BackupBuilder.h"
#include "ConnectionFiles.h"
#include "NewerBackupBuilder.h"
#include "TreeWalk.h"
#include "core/FixTexts.h"
#include "export/ExportFormats.h"
#include "readers/NewerManifest.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTest>

using namespace fixtures;

namespace {

QByteArray cacheDb(const QList<LocationRow> &cell, const QList<LocationRow> &wifi = {},
    const QList<LocationRow> &cdma = {})
{
    return databaseBytes([&](const QString &path) {
        LocationDbOptions options;
        options.cdmaTable = !cdma.isEmpty();
        return writeLocationDb(path, cell, wifi, options, cdma);
    });
}

NewerFile cacheFile(const QByteArray &contents)
{
    return newerFile(kCacheDomain, kCachePath, contents);
}

NewerBackupSpec withCache(const QList<LocationRow> &cell = {{51.5, -0.12, 330000000.0}})
{
    NewerBackupSpec spec;
    spec.files = {cacheFile(cacheDb(cell))};
    return spec;
}

// Each fix of a backup as "time source lat lon".
struct Collect {
    QStringList fixes;
    bool enter(const LogTreeItem &, const TreePlace &) { return true; }
    void leave(const LogTreeItem &, const TreePlace &) { }
    void fix(const LocationSample &s, const TreePlace &)
    {
        fixes << QStringLiteral("%1 %2 %3 %4")
                     .arg(s.time().toDouble(), 0, 'f', 0)
                     .arg(QString::fromLatin1(fixSourceKey(s.source()).data(),
                         qsizetype(fixSourceKey(s.source()).size())))
                     .arg(s.lat().toDouble())
                     .arg(s.lon().toDouble());
    }
};

QStringList fixesOf(ConnectionBase *backup)
{
    Collect collect;
    TreePlace place;
    walkTree(*backup, place, TreeLoad::AsNeeded, collect);
    return collect.fixes;
}

} // namespace

Q_DECLARE_METATYPE(fixtures::NewerBackupSpec)

class TestNewerBackups : public QObject {
    Q_OBJECT

private slots:
    void archive();
    void discovery_data();
    void discovery();
    void mixedRootNewestFirst();
    void oneBackupAsRoot();
    void cacheOrderAndPlaces();
    void contentFiles_data();
    void contentFiles();
    void allSourcesInOneTree_data();
    void allSourcesInOneTree();
    void sourceNotes_data();
    void sourceNotes();
    void photoTextsInDocuments();
    void encrypted_data();
    void encrypted();
};

void TestNewerBackups::archive()
{
    // Objects in any order: the root, path and key are found by their UIDs.
    for (quint32 seed = 1; seed <= 8; ++seed) {
        const QByteArray key = QByteArray(4, '\3') + QByteArray(40, 'k');
        const QByteArray bytes = fileArchive("Media/x", 1234, key, seed);
        QString problem;
        const auto record = NewerManifest::parseFileRecord(bytes, &problem);
        QVERIFY2(record, qPrintable(problem));
        QCOMPARE(record->size, 1234);
        QCOMPARE(record->keyField, key);
    }
    QString problem;
    QVERIFY(!NewerManifest::parseFileRecord("not a list", &problem));
    QCOMPARE(problem, QStringLiteral("is not a readable property list"));
    QVERIFY(!NewerManifest::parseFileRecord(fileArchive("x", std::nullopt, {}, 1), &problem));
    QCOMPARE(problem, QStringLiteral("has no size"));
    const auto empty = NewerManifest::parseFileRecord(fileArchive("x", 0, {}, 1), &problem);
    QVERIFY(empty && empty->keyField.isEmpty());

    QVERIFY(NewerManifest::isFileId("0123456789abcdef0123456789abcdef01234567"));
    for (const char *bad : {"0123456789ABCDEF0123456789abcdef01234567", "../../../../etc/passwd",
             "0123456789abcdef0123456789abcdef0123456", "0123456789abcdef0123456789abcdef012345/7"})
        QVERIFY2(!NewerManifest::isFileId(bad), bad);
}

void TestNewerBackups::discovery_data()
{
    QTest::addColumn<NewerBackupSpec>("spec");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<QStringList>("notes"); // of the scan, "NAME: " left out
    QTest::addColumn<int>("fixes");

    QTest::newRow("the cache") << withCache() << true << QStringList() << 1;

    NewerBackupSpec none;
    none.files = {newerFile("HomeDomain", "Library/Preferences/x.plist", "x")};
    QTest::newRow("no source: passed over in silence") << none << false << QStringList() << 0;

    NewerBackupSpec garbage = withCache();
    garbage.garbageRows = 2000;
    garbage.indexes = false;
    QTest::newRow("other blobs are garbage, no index") << garbage << true << QStringList() << 1;

    NewerBackupSpec incomplete = withCache();
    incomplete.snapshotState = QStringLiteral("uploading");
    QTest::newRow("incomplete: noted, read")
        << incomplete << true
        << QStringList {QStringLiteral("the backup is incomplete; what it holds is read")} << 1;

    NewerBackupSpec notDb = withCache();
    notDb.manifestDbBytes = QByteArray(4096, 'x');
    QTest::newRow("Manifest.db no database")
        << notDb << false << QStringList {QStringLiteral("Manifest.db is not a readable database")}
        << 0;

    NewerBackupSpec noFiles = withCache();
    noFiles.manifestDbBytes
        = databaseBytes([](const QString &path) { return writeLocationDb(path, {}, {}); });
    QTest::newRow("Manifest.db without Files")
        << noFiles << false
        << QStringList {QStringLiteral("Manifest.db is not a readable database")} << 0;

    NewerBackupSpec badId = withCache();
    badId.files[0].fileIdColumn = QStringLiteral("../../../../../../etc/passwd");
    QTest::newRow("file ID outside the folder")
        << badId << false
        << QStringList {QStringLiteral("the manifest record of consolidated.db has a file ID "
                                       "that is not 40 lowercase hex digits")}
        << 0;

    NewerBackupSpec upper = withCache();
    upper.files[0].fileIdColumn = newerFileId(kCacheDomain, kCachePath).toUpper();
    QTest::newRow("file ID in capitals")
        << upper << false
        << QStringList {QStringLiteral("the manifest record of consolidated.db has a file ID "
                                       "that is not 40 lowercase hex digits")}
        << 0;

    NewerBackupSpec notPlist = withCache();
    notPlist.files[0].blob = QByteArray("bplist00garbage");
    QTest::newRow("blob no property list")
        << notPlist << false
        << QStringList {QStringLiteral(
               "the manifest record of consolidated.db is not a readable property list")}
        << 0;

    NewerBackupSpec textBlob = withCache();
    textBlob.files[0].blob = QStringLiteral("text");
    QTest::newRow("blob is text")
        << textBlob << false
        << QStringList {QStringLiteral(
               "the manifest record of consolidated.db is not a readable property list")}
        << 0;

    NewerBackupSpec noSize = withCache();
    noSize.files[0].blob = fileArchive(kCachePath, std::nullopt, {}, 3);
    QTest::newRow("blob without Size")
        << noSize << false
        << QStringList {QStringLiteral("the manifest record of consolidated.db has no size")} << 0;

    NewerBackupSpec folder = withCache();
    folder.files[0].flags = 2;
    QTest::newRow("a folder of that name is no file") << folder << false << QStringList() << 0;

    NewerBackupSpec encrypted;
    encrypted.encryption = EncryptionSpec {};
    QTest::newRow("encrypted: listed before its manifest is read")
        << encrypted << true << QStringList() << 0;
}

void TestNewerBackups::discovery()
{
    QFETCH(NewerBackupSpec, spec);
    QFETCH(bool, listed);
    QFETCH(QStringList, notes);
    QFETCH(int, fixes);

    BackupRootBuilder root;
    QVERIFY(writeNewerBackup(root.root() + QStringLiteral("/newer"), spec));
    ConnectionFiles catalogue(root.root());
    catalogue.fetchLogs();
    QStringList expected;
    for (const QString &note : notes)
        expected << QStringLiteral("newer: ") + note;
    QCOMPARE(catalogue.scanNotes(), expected);
    QCOMPARE(catalogue.count(), listed ? 1u : 0u);
    if (!listed)
        return;
    ConnectionBase *backup = catalogue.objectAtIndex(0);
    QCOMPARE(backup->isEncrypted(), spec.encryption.has_value());
    QCOMPARE(backup->needsPassword(), spec.encryption.has_value());
    QCOMPARE(fixesOf(backup).size(), fixes);
    // Nothing of a manifest or the cache is written beside them.
    const QStringList entries = QDir(root.root() + QStringLiteral("/newer")).entryList(QDir::Files);
    QCOMPARE(entries,
        QStringList({QStringLiteral("Info.plist"), QStringLiteral("Manifest.db"),
            QStringLiteral("Manifest.plist"), QStringLiteral("Status.plist")}));
}

void TestNewerBackups::mixedRootNewestFirst()
{
    // One old backup (dated by its folder) and three newer ones, dated by Info.plist's
    // "Last Backup Date", else Status.plist's "Date", else their folders.
    BackupRootBuilder root;
    root.addBackup(QStringLiteral("old"));
    NewerBackupSpec byInfo = withCache();
    byInfo.info.insert(QStringLiteral("Device Name"), QStringLiteral("Info"));
    byInfo.info.insert(
        QStringLiteral("Last Backup Date"), QDateTime(QDate(2031, 5, 6), QTime(12, 0), Qt::UTC));
    byInfo.statusDate = QDateTime(QDate(2001, 1, 2), QTime(12, 0), Qt::UTC);
    NewerBackupSpec byStatus = withCache();
    byStatus.info.insert(QStringLiteral("Device Name"), QStringLiteral("Status"));
    byStatus.statusDate = QDateTime(QDate(2030, 5, 6), QTime(12, 0), Qt::UTC);
    NewerBackupSpec byFolder = withCache();
    byFolder.info.insert(QStringLiteral("Device Name"), QStringLiteral("Folder"));
    byFolder.snapshotState.clear();
    QVERIFY(writeNewerBackup(root.root() + QStringLiteral("/a"), byFolder));
    QVERIFY(writeNewerBackup(root.root() + QStringLiteral("/b"), byStatus));
    QVERIFY(writeNewerBackup(root.root() + QStringLiteral("/c"), byInfo));

    ConnectionFiles catalogue(root.root());
    catalogue.fetchLogs();
    QCOMPARE(catalogue.scanNotes(), QStringList());
    QCOMPARE(catalogue.count(), 4u);
    QCOMPARE(catalogue.objectAtIndex(0)->deviceName(), QStringLiteral("Info"));
    QCOMPARE(catalogue.objectAtIndex(0)->creationDate(),
        QDateTime(QDate(2031, 5, 6), QTime(12, 0), Qt::UTC));
    QCOMPARE(catalogue.objectAtIndex(1)->deviceName(), QStringLiteral("Status"));
    QStringList rest {
        catalogue.objectAtIndex(2)->deviceName(), catalogue.objectAtIndex(3)->deviceName()};
    rest.sort();
    QCOMPARE(rest, QStringList({QStringLiteral("Folder"), QStringLiteral("iPhone")}));
    for (quint64 i = 0; i < 4; ++i)
        QCOMPARE(catalogue.objectAtIndex(i)->isNewerFormat(),
            catalogue.objectAtIndex(i)->deviceName() != QLatin1String("iPhone"));
}

void TestNewerBackups::oneBackupAsRoot()
{
    BackupRootBuilder root;
    const QString path = root.root() + QStringLiteral("/one");
    QVERIFY(writeNewerBackup(path, withCache()));
    QVERIFY(ConnectionFiles::isBackupFolder(path));
    ConnectionFiles catalogue(path + QLatin1Char('/'));
    catalogue.fetchLogs();
    QCOMPARE(catalogue.count(), 1u);
    QCOMPARE(fixesOf(catalogue.objectAtIndex(0)).size(), 1);
}

void TestNewerBackups::cacheOrderAndPlaces()
{
    // Equal timestamps: cell, then CDMA, then Wi-Fi; a row without a place suppresses nothing.
    const QList<LocationRow> cell {
        {QVariant(), 1.0, 100.0}, {0.0, 0.0, 200.0}, {10.0, 10.0, 300.0}};
    const QList<LocationRow> cdma {{20.0, 20.0, 100.0}, {95.0, 20.0, 200.0}, {20.0, 20.0, 300.0}};
    const QList<LocationRow> wifi {{30.0, 30.0, 100.0}, {30.0, 30.0, 200.0}, {30.0, 30.0, 300.0}};
    NewerBackupSpec spec;
    spec.files = {cacheFile(cacheDb(cell, wifi, cdma))};
    BackupRootBuilder root;
    QVERIFY(writeNewerBackup(root.root() + QStringLiteral("/n"), spec));
    ConnectionFiles catalogue(root.root());
    catalogue.fetchLogs();
    QCOMPARE(catalogue.count(), 1u);
    ConnectionBase *backup = catalogue.objectAtIndex(0);
    QCOMPARE(fixesOf(backup),
        QStringList({QStringLiteral("100 cdma 20 20"), QStringLiteral("200 wifi 30 30"),
            QStringLiteral("300 cell 10 10")}));
    QCOMPARE(backup->readabilityNotes(), QStringList());
}

void TestNewerBackups::contentFiles_data()
{
    QTest::addColumn<NewerBackupSpec>("spec");
    QTest::addColumn<bool>("link"); // the content file replaced by a link to a good database
    QTest::addColumn<QStringList>("notes");
    QTest::addColumn<int>("fixes");

    NewerBackupSpec missing = withCache();
    missing.files[0].written = false;
    QTest::newRow("missing") << missing << false
                             << QStringList {QStringLiteral("consolidated.db is missing")} << 0;

    NewerBackupSpec shorter = withCache();
    shorter.files[0].size = shorter.files[0].contents.size() + 1;
    QTest::newRow("shorter than its size")
        << shorter << false
        << QStringList {QStringLiteral("consolidated.db is shorter than the manifest says")} << 0;

    NewerBackupSpec notDb = withCache();
    notDb.files[0].storedBytes = QByteArray(8192, 'x');
    notDb.files[0].size = 8192;
    QTest::newRow("no database") << notDb << false
                                 << QStringList {QStringLiteral(
                                        "consolidated.db is not a readable database")}
                                 << 0;

    QTest::newRow("a link is not followed")
        << withCache() << true
        << QStringList {QStringLiteral("consolidated.db is not a regular file")} << 0;

    NewerBackupSpec withLog = withCache();
    withLog.files << newerFile(kCacheDomain, QByteArray(kCachePath) + "-wal", QByteArray(100, 'w'));
    QTest::newRow("a log that commits nothing") << withLog << false << QStringList() << 1;
}

void TestNewerBackups::contentFiles()
{
    QFETCH(NewerBackupSpec, spec);
    QFETCH(bool, link);
    QFETCH(QStringList, notes);
    QFETCH(int, fixes);

    BackupRootBuilder root;
    const QString path = root.root() + QStringLiteral("/n");
    QVERIFY(writeNewerBackup(path, spec));
    if (link) {
        const QString id = newerFileId(kCacheDomain, kCachePath);
        const QString file = path + QLatin1Char('/') + id.left(2) + QLatin1Char('/') + id;
        QVERIFY(QFile::rename(file, root.root() + QStringLiteral("/elsewhere.db")));
        QVERIFY(QFile::link(root.root() + QStringLiteral("/elsewhere.db"), file));
    }
    ConnectionFiles catalogue(root.root());
    catalogue.fetchLogs();
    QCOMPARE(catalogue.scanNotes(), QStringList());
    QCOMPARE(catalogue.count(), 1u);
    ConnectionBase *backup = catalogue.objectAtIndex(0);
    QCOMPARE(fixesOf(backup).size(), fixes);
    QCOMPARE(backup->readabilityNotes(), notes);
}

namespace {

QByteArray photosDb(const QList<PhotoRow> &rows, const PhotoDbOptions &options = {})
{
    return databaseBytes([&](const QString &path) { return writePhotosDb(path, rows, options); });
}

QByteArray healthDb(const QList<RoutePoint> &points)
{
    return databaseBytes([&](const QString &path) { return writeHealthDb(path, points); });
}

} // namespace

void TestNewerBackups::allSourcesInOneTree_data()
{
    QTest::addColumn<QString>("photoTable");
    QTest::newRow("ZASSET") << QStringLiteral("ZASSET");
    QTest::newRow("ZGENERICASSET") << QStringLiteral("ZGENERICASSET");
}

void TestNewerBackups::allSourcesInOneTree()
{
    QFETCH(QString, photoTable);
    // At 100 every source has a fix: the workout's wins; at 200 the photo's, the workout's
    // point there having no place; at 300 the cell's, the photo there having none (-180) and
    // the trashed one being left out; a longitude of -180 and southern, western places are real.
    const QList<LocationRow> cell {{1.0, 1.0, 100.0}, {2.0, 2.0, 200.0}, {3.0, 3.0, 300.0}};
    const QList<LocationRow> wifi {{4.0, 4.0, 100.0}};
    const QList<PhotoRow> photos {{5.0, 5.0, 100.0}, {-33.5, -70.5, 200.0}, {-180.0, 10.0, 300.0},
        {6.0, 6.0, 300.0, QStringLiteral("DCIM"), QStringLiteral("T.JPG"), 1},
        {-12.0, -180.0, 400.0, QVariant(), QStringLiteral("NODIR.JPG")}};
    const QList<RoutePoint> route {
        {100.0, 7.0, 7.0}, {200.0, QVariant(), QVariant()}, {500.0, 8.0, 8.0, 12.5, 2}};
    NewerBackupSpec spec;
    PhotoDbOptions options;
    options.table = photoTable;
    spec.files = {cacheFile(cacheDb(cell, wifi)),
        newerFile(kPhotosDomain, kPhotosPath, photosDb(photos, options)),
        newerFile(kHealthDomain, kHealthPath, healthDb(route))};
    BackupRootBuilder root;
    QVERIFY(writeNewerBackup(root.root() + QStringLiteral("/n"), spec));
    ConnectionFiles catalogue(root.root());
    catalogue.fetchLogs();
    QCOMPARE(catalogue.count(), 1u);
    ConnectionBase *backup = catalogue.objectAtIndex(0);
    QCOMPARE(fixesOf(backup),
        QStringList({QStringLiteral("100 workout 7 7"), QStringLiteral("200 photo -33.5 -70.5"),
            QStringLiteral("300 cell 3 3"), QStringLiteral("400 photo -12 -180"),
            QStringLiteral("500 workout 8 8")}));
    QCOMPARE(backup->readabilityNotes(), QStringList());

    std::vector<FixDetails> details;
    struct Details {
        std::vector<FixDetails> &out;
        bool enter(const LogTreeItem &, const TreePlace &) { return true; }
        void leave(const LogTreeItem &, const TreePlace &) { }
        void fix(const LocationSample &s, const TreePlace &) { out.push_back(s.details()); }
    } visitor {details};
    TreePlace place;
    walkTree(*backup, place, TreeLoad::Never, visitor);
    QCOMPARE(details.size(), size_t(5));
    QCOMPARE(details[0].accuracy, 4.0f);
    QVERIFY(!details[0].hasText());
    QCOMPARE(FixTexts::at(details[1].text), QStringLiteral("DCIM/100APPLE/IMG_0001.HEIC"));
    QVERIFY(!details[1].hasAccuracy() && !details[1].hasConfidence());
    QCOMPARE(FixTexts::at(details[3].text), QStringLiteral("NODIR.JPG"));
    QCOMPARE(details[4].accuracy, 12.5f);
}

void TestNewerBackups::sourceNotes_data()
{
    QTest::addColumn<NewerBackupSpec>("spec");
    QTest::addColumn<QStringList>("notes");

    NewerBackupSpec noTable;
    PhotoDbOptions none;
    none.table.clear();
    noTable.files = {newerFile(kPhotosDomain, kPhotosPath, photosDb({}, none))};
    QTest::newRow("photo library without a photo table")
        << noTable << QStringList {QStringLiteral("Photos.sqlite has no photo table")};

    NewerBackupSpec noColumn;
    PhotoDbOptions noDate;
    noDate.withoutColumns = {QStringLiteral("ZDATECREATED")};
    noColumn.files = {newerFile(kPhotosDomain, kPhotosPath, photosDb({}, noDate))};
    QTest::newRow("photo table without its date")
        << noColumn
        << QStringList {QStringLiteral("ZASSET in Photos.sqlite has no column ZDATECREATED")};

    NewerBackupSpec notDb;
    notDb.files = {newerFile(kPhotosDomain, kPhotosPath, QByteArray(4096, 'p'))};
    QTest::newRow("photo library no database")
        << notDb << QStringList {QStringLiteral("Photos.sqlite is not a readable database")};

    NewerBackupSpec noRoutes;
    noRoutes.files = {newerFile(kHealthDomain, kHealthPath, photosDb({}))};
    QTest::newRow("health database without routes")
        << noRoutes
        << QStringList {QStringLiteral("healthdb_secure.sqlite has no workout route table")};

    NewerBackupSpec twoWrong = noTable;
    twoWrong.files << newerFile(kHealthDomain, kHealthPath, photosDb({}));
    twoWrong.files[0].written = false;
    QTest::newRow("each source its own note")
        << twoWrong
        << QStringList {QStringLiteral("healthdb_secure.sqlite has no workout route table"),
               QStringLiteral("Photos.sqlite is missing")};
}

void TestNewerBackups::sourceNotes()
{
    QFETCH(NewerBackupSpec, spec);
    QFETCH(QStringList, notes);
    BackupRootBuilder root;
    QVERIFY(writeNewerBackup(root.root() + QStringLiteral("/n"), spec));
    ConnectionFiles catalogue(root.root());
    catalogue.fetchLogs();
    QCOMPARE(catalogue.count(), 1u);
    ConnectionBase *backup = catalogue.objectAtIndex(0);
    QCOMPARE(fixesOf(backup).size(), 0);
    QCOMPARE(backup->readabilityNotes(), notes);
}

void TestNewerBackups::photoTextsInDocuments()
{
    // A name that needs escaping in each format; a workout's point has none.
    NewerBackupSpec spec;
    spec.files = {
        newerFile(kPhotosDomain, kPhotosPath,
            photosDb({{1.5, 2.5, 100.0, QStringLiteral("D\\"), QStringLiteral("<\"a\"&b>.JPG")}})),
        newerFile(kHealthDomain, kHealthPath, healthDb({{200.0, 3.5, 4.5}}))};
    BackupRootBuilder root;
    QVERIFY(writeNewerBackup(root.root() + QStringLiteral("/n"), spec));
    ConnectionFiles catalogue(root.root());
    catalogue.fetchLogs();
    QCOMPARE(catalogue.count(), 1u);
    const NodeList all {catalogue.objectAtIndex(0)};
    const QByteArray json
        = ExportFormats::document(ExportFormats::Format::GeoJson, all, &catalogue);
    const QByteArray photo = "\"source\":\"photo\",\"accuracy_m\":null,\"confidence\":null,"
                             "\"detail\":\"D\\\\/<\\\"a\\\"&b>.JPG\"}}";
    QVERIFY2(json.contains(photo), json);
    const QByteArray workout = "\"source\":\"workout\",\"accuracy_m\":4,\"confidence\":null}}";
    QVERIFY2(json.contains(workout), json);
    QCOMPARE(json.count("detail"), 1);
    const QByteArray gpx = ExportFormats::document(ExportFormats::Format::Gpx, all, &catalogue);
    QVERIFY2(gpx.contains("</name><desc>D\\/&lt;&quot;a&quot;&amp;b&gt;.JPG</desc><extensions>"
                          "<lb:source>photo</lb:source></extensions>"),
        gpx);
    QCOMPARE(gpx.count("<desc>"), 1);
    const QByteArray csv = ExportFormats::document(ExportFormats::Format::Csv, all, &catalogue);
    QCOMPARE(csv.count(",photo,\r\n"), 1);
    QCOMPARE(csv.count(",workout,4\r\n"), 1);
}

void TestNewerBackups::encrypted_data()
{
    QTest::addColumn<NewerBackupSpec>("spec");
    QTest::addColumn<QStringList>("fixes");
    QTest::addColumn<QStringList>("notes");

    EncryptionSpec keys;
    keys.secondSalt = true; // DPSL and DPIC, as bags from system 10.2 on
    NewerBackupSpec all;
    all.encryption = keys;
    all.files = {cacheFile(cacheDb({{1.0, 1.0, 100.0}, {2.0, 2.0, 300.0}})),
        newerFile(kPhotosDomain, kPhotosPath, photosDb({{3.0, 3.0, 100.0}, {4.0, 4.0, 200.0}})),
        newerFile(kHealthDomain, kHealthPath, healthDb({{200.0, 5.0, 5.0}}))};
    const QStringList allFixes {QStringLiteral("100 photo 3 3"), QStringLiteral("200 workout 5 5"),
        QStringLiteral("300 cell 2 2")};
    QTest::newRow("every source, the manifest encrypted") << all << allFixes << QStringList();

    NewerBackupSpec plainManifest = all;
    plainManifest.plainManifest = true;
    plainManifest.encryption->secondSalt = false;
    QTest::newRow("manifest plain (before 10.2)") << plainManifest << allFixes << QStringList();

    NewerBackupSpec withLog = all;
    withLog.files << newerFile(
        kPhotosDomain, QByteArray(kPhotosPath) + "-wal", QByteArray(64, 'w'));
    QTest::newRow("a log that commits nothing") << withLog << allFixes << QStringList();

    NewerBackupSpec none = all;
    none.files = {newerFile("HomeDomain", "Library/x.plist", "x")};
    QTest::newRow("no source") << none << QStringList()
                               << QStringList {QStringLiteral("holds no location data")};

    NewerBackupSpec emptyFile = all;
    emptyFile.files = {newerFile(kPhotosDomain, kPhotosPath, QByteArray())};
    QTest::newRow("an empty file has no key") << emptyFile << QStringList() << QStringList();

    NewerBackupSpec badManifestKey = all;
    badManifestKey.manifestKey = QByteArray(4, '\4') + QByteArray(39, 'k');
    QTest::newRow("manifest key of the wrong length")
        << badManifestKey << QStringList()
        << QStringList {QStringLiteral("Manifest.db cannot be decrypted")};

    NewerBackupSpec notDb = all;
    notDb.manifestDbBytes = QByteArray(4096, 'm');
    QTest::newRow("manifest decrypts to no database")
        << notDb << QStringList()
        << QStringList {QStringLiteral("Manifest.db is not a readable database")};

    const QStringList withoutPhotos {QStringLiteral("100 cell 1 1"),
        QStringLiteral("200 workout 5 5"), QStringLiteral("300 cell 2 2")};
    const QStringList photoNote {QStringLiteral("the photo library cannot be decrypted")};
    NewerBackupSpec shortKey = all;
    shortKey.files[1].keyField = QByteArray(4, '\3') + QByteArray(39, 'k');
    QTest::newRow("photo key of the wrong length") << shortKey << withoutPhotos << photoNote;

    NewerBackupSpec partBlock = all;
    partBlock.files[1].storedBytes = QByteArray(4100, 'c');
    QTest::newRow("ciphertext not whole blocks") << partBlock << withoutPhotos << photoNote;

    NewerBackupSpec badPadding = all;
    badPadding.files[1].storedBytes = QByteArray(4096, 'c');
    QTest::newRow("bad padding") << badPadding << withoutPhotos << photoNote;

    NewerBackupSpec longer = all;
    longer.files[1].size = 1 << 20;
    QTest::newRow("plaintext shorter than its size") << longer << withoutPhotos << photoNote;

    NewerBackupSpec missing = all;
    missing.files[1].written = false;
    QTest::newRow("photo library missing")
        << missing << withoutPhotos << QStringList {QStringLiteral("Photos.sqlite is missing")};
}

void TestNewerBackups::encrypted()
{
    QFETCH(NewerBackupSpec, spec);
    QFETCH(QStringList, fixes);
    QFETCH(QStringList, notes);

    BackupRootBuilder root;
    const QString path = root.root() + QStringLiteral("/n");
    QVERIFY(writeNewerBackup(path, spec));
    const auto listing = [&] {
        QStringList files;
        QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        files.sort();
        return files;
    };
    const QStringList before = listing();
    ConnectionFiles catalogue(root.root());
    catalogue.fetchLogs();
    QCOMPARE(catalogue.scanNotes(), QStringList());
    QCOMPARE(catalogue.count(), 1u);
    ConnectionBase *backup = catalogue.objectAtIndex(0);
    QVERIFY(backup->isEncrypted());
    QVERIFY(backup->needsPassword());
    QVERIFY(!backup->keys()->unlock("wrong"));
    QVERIFY(backup->keys()->unlock(spec.encryption->password));
    QVERIFY(!backup->needsPassword());
    QCOMPARE(fixesOf(backup), fixes);
    QCOMPARE(backup->readabilityNotes(), notes);
    // Nothing decrypted was written anywhere in the backup.
    QCOMPARE(listing(), before);
}

QTEST_GUILESS_MAIN(TestNewerBackups)
#include "tst_newerbackups.moc"
