/*
 * Builds throwaway backup folders on disk and checks what ConnectionFiles lists from them and how
 * a ConnectionBase presents itself. The usual path is to describe a backup in a BackupSpec, have
 * BackupRootBuilder write it under a root, give that root to ConnectionFiles, call fetchLogs, and
 * then read count and objectAtIndex. The naming and description tests skip the disk and construct
 * a ConnectionBase from plain values. Each test makes its own root or object, so none depends on
 * what another left behind.
 */
#include "BackupBuilder.h"
#include "ConnectionFiles.h"
#include "core/DateServices.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

using namespace fixtures;

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for the
// slot of the same name, which then runs once for each row, so the two names must stay in step.
class TestCatalogue : public QObject {
    Q_OBJECT

private slots:
    void emptyOrMissingRoot();
    void whichBackupsAreListed_data();
    void whichBackupsAreListed();
    void newestFolderFirst();
    void names_data();
    void names();
    void description();
    void defaultRootFollowsHome();
};

void TestCatalogue::emptyOrMissingRoot()
{
    BackupRootBuilder root;
    ConnectionFiles empty(root.root());
    empty.fetchLogs();
    QCOMPARE(empty.count(), 0u);
    QVERIFY(empty.isItemExpandable());

    // A root that does not exist must behave like an empty one: fetchLogs returns normally and the
    // count is zero.
    ConnectionFiles missing(root.root() + QStringLiteral("/nowhere"));
    missing.fetchLogs();
    QCOMPARE(missing.count(), 0u);
}

// Sets just the two fields the rows vary; the rest keep the defaults of MbdbRecord.
static MbdbRecord record(const char *domain, const char *filename)
{
    MbdbRecord r;
    r.domain = domain;
    r.filename = filename;
    return r;
}

void TestCatalogue::whichBackupsAreListed_data()
{
    QTest::addColumn<BackupSpec>("contents");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<QString>("dbFileId"); // the file the record points at, when listed

    const QString locationId = QLatin1String(kLocationFileId);
    // An untouched BackupSpec is the baseline that must be listed. The rows after it each start
    // from a fresh one and change what their name says, so a failing row points at its cause.
    BackupSpec good;
    QTest::newRow("good backup") << good << true << locationId;

    BackupSpec binary;
    binary.binaryPlist = true;
    QTest::newRow("binary Info.plist") << binary << true << locationId;

    // Listing rests on the manifest record and not on the file it points at, so the expected path
    // is the same as for the good backup.
    BackupSpec noDb;
    noDb.writeDatabase = false;
    QTest::newRow("database file missing: still listed") << noDb << true << locationId;

    BackupSpec noMbdx;
    noMbdx.mbdxFile = std::optional<QByteArray>();
    QTest::newRow("no Manifest.mbdx") << noMbdx << false << QString();

    BackupSpec noMbdb;
    noMbdb.mbdbFile = std::optional<QByteArray>();
    QTest::newRow("no Manifest.mbdb") << noMbdb << false << QString();

    BackupSpec badMbdb;
    // The explicit length of 6 keeps the final zero byte, which the constructor would drop if it
    // measured the text itself.
    badMbdb.mbdbFile = std::optional<QByteArray>(QByteArray("mbdX\x05\x00", 6));
    QTest::newRow("bad mbdb header") << badMbdb << false << QString();

    BackupSpec noRecord;
    noRecord.locationRecord = false;
    noRecord.otherRecords = {record("HomeDomain", "Library/Preferences/x.plist")};
    QTest::newRow("no location record") << noRecord << false << QString();

    BackupSpec caseDiffers;
    caseDiffers.locationRecord = false;
    // Differs from the accepted name by its capital C alone, so the filename comparison has to be
    // case-sensitive.
    caseDiffers.otherRecords = {record("RootDomain", "Library/Caches/locationd/Consolidated.db")};
    QTest::newRow("filename differs in case") << caseDiffers << false << QString();

    BackupSpec leadingSlash;
    leadingSlash.locationRecord = false;
    leadingSlash.otherRecords = {record("RootDomain", "/Library/Caches/locationd/consolidated.db")};
    QTest::newRow("filename with leading slash") << leadingSlash << false << QString();

    BackupSpec onlyNoFileId;
    onlyNoFileId.unindexedRecords = {0};
    QTest::newRow("only match has <nofileID>") << onlyNoFileId << false << QString();

    // The search must go on past a match that has no file ID. The second record, in HomeDomain, is
    // enough for listing, so the domain does not decide the match.
    BackupSpec secondMatch;
    secondMatch.otherRecords = {record("HomeDomain", kLocationDbName)};
    secondMatch.unindexedRecords = {0};
    QTest::newRow("<nofileID>, then a match in another domain")
        << secondMatch << true << locationId;

    BackupSpec noDeviceName;
    noDeviceName.info = {{QStringLiteral("Product Type"), QStringLiteral("iPhone3,1")}};
    QTest::newRow("no Device Name") << noDeviceName << true << locationId;

    BackupSpec notAPlist;
    // With no properties at all the backup is still listed; the expected device name is then
    // empty.
    notAPlist.info.clear();
    QTest::newRow("Info.plist empty map") << notAPlist << true << locationId;
}

void TestCatalogue::whichBackupsAreListed()
{
    QFETCH(BackupSpec, contents);
    QFETCH(bool, listed);
    QFETCH(QString, dbFileId);

    BackupRootBuilder root;
    const QString folder = root.addBackup(QStringLiteral("backup1"), contents);
    ConnectionFiles catalogue(root.root());
    catalogue.fetchLogs();
    QCOMPARE(catalogue.count(), listed ? 1u : 0u);
    // With nothing listed there is no object at index 0 to examine.
    if (!listed)
        return;
    ConnectionBase *b = catalogue.objectAtIndex(0);
    QCOMPARE(b->childPath(), folder);
    QCOMPARE(b->dbFilePath(), folder + QLatin1Char('/') + dbFileId);
    QCOMPARE(b->plistPath(), folder + QStringLiteral("/Info.plist"));
    // A missing key yields a null string here. QString treats null and empty as equal, so this
    // check does not tell them apart; the rows of names_data do.
    QCOMPARE(b->deviceName(), contents.info.value(QStringLiteral("Device Name")).toString());
    // Fetching the list must not load the backup's contents.
    QVERIFY(!b->isLoaded());
}

void TestCatalogue::newestFolderFirst()
{
    BackupRootBuilder root;
    BackupSpec contents;
    // Entries that are no backup sit beside the backups and are skipped.
    QVERIFY(writeFile(root.root() + QStringLiteral("/notes.txt"), "not a backup"));
    QDir().mkpath(root.root() + QStringLiteral("/empty-folder"));
    // Here Info.plist exists but is a directory, so a check for mere existence would not be
    // enough.
    QDir().mkpath(root.root() + QStringLiteral("/plist-is-folder/Info.plist"));
    QDir().mkpath(root.root() + QStringLiteral("/bad-plist"));
    QVERIFY(writeFile(root.root() + QStringLiteral("/bad-plist/Info.plist"), "<plist>broken"));
    QVERIFY(writeFile(root.root() + QStringLiteral("/array-plist/Info.plist"),
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>"));
    const QStringList order {
        QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")};
    for (const QString &name : order) {
        contents.info[QStringLiteral("Device Name")] = name;
        root.addBackup(name, contents);
        // Keeps the creation times apart; folders made within one tick of the file system clock
        // could share a time and leave their order open.
        QThread::msleep(20);
    }
    // The expected order rests on creation times, and support for them can be tested only once a
    // folder exists.
    if (!QFileInfo(root.root() + QStringLiteral("/first")).birthTime().isValid())
        QSKIP("this file system records no creation times");

    ConnectionFiles catalogue(root.root());
    catalogue.fetchLogs();
    // The root holds eight entries: three backups and five others, namely a text file and four
    // folders without a usable Info.plist.
    QCOMPARE(catalogue.count(), 3u);
    QCOMPARE(catalogue.objectAtIndex(0)->deviceName(), QStringLiteral("third"));
    QCOMPARE(catalogue.objectAtIndex(1)->deviceName(), QStringLiteral("second"));
    QCOMPARE(catalogue.objectAtIndex(2)->deviceName(), QStringLiteral("first"));
    const QDateTime created = QFileInfo(root.root() + QStringLiteral("/third")).birthTime();
    QCOMPARE(catalogue.objectAtIndex(0)->creationDate(), created);
    QCOMPARE(catalogue.objectAtIndex(0)->name(),
        QStringLiteral("third ") + DateServices::shortDateText(created));
}

void TestCatalogue::names_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QDateTime>("date");
    QTest::addColumn<QString>("expectedPrefix");

    const QDateTime date = QDateTime::fromSecsSinceEpoch(1300000000, Qt::UTC);
    QTest::newRow("device and date")
        << QStringLiteral("Anna's iPhone") << date << QStringLiteral("Anna's iPhone ");
    // The separating space is written even when no date follows it.
    QTest::newRow("no date: one trailing space")
        << QStringLiteral("iPad") << QDateTime() << QStringLiteral("iPad ");
    // A null device name shows as "(null)", while an empty one leaves just the space, so code that
    // passes the name on must keep the two distinct.
    QTest::newRow("null device") << QString() << QDateTime() << QStringLiteral("(null) ");
    QTest::newRow("empty device") << QStringLiteral("") << QDateTime() << QStringLiteral(" ");
}

void TestCatalogue::names()
{
    QFETCH(QString, device);
    QFETCH(QDateTime, date);
    QFETCH(QString, expectedPrefix);
    ConnectionBase b(device, QStringLiteral("/b/db"), QStringLiteral("/b"), date,
        QStringLiteral("/b/Info.plist"));
    const QString dateText = date.isValid() ? DateServices::shortDateText(date) : QString();
    QCOMPARE(b.name(), expectedPrefix + dateText);
    QVERIFY(b.isItemExpandable());
    QVERIFY(!b.isLoaded());
}

void TestCatalogue::description()
{
    ConnectionBase b(QStringLiteral("iPhone"), QStringLiteral("/b/db"), QStringLiteral("/b"),
        QDateTime(), QStringLiteral("/b/Info.plist"));
    // The address is in lower-case hex without padding. The space before the closing bracket is
    // the one name() puts after the device when there is no date.
    const QString expected
        = QStringLiteral("ConnectionBase:0x%1<iPhone >").arg(QString::number(quintptr(&b), 16));
    QCOMPARE(b.description(), expected);
}

void TestCatalogue::defaultRootFollowsHome()
{
    // The trailing slash is part of the expected value.
    QCOMPARE(ConnectionFiles::defaultBackupRoot(),
        QDir::homePath() + QStringLiteral("/Library/Application Support/MobileSync/Backup/"));
    QCOMPARE(ConnectionFiles().backupRoot(), ConnectionFiles::defaultBackupRoot());
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
