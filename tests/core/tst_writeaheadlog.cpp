// A backup taken while the device was writing holds the database's write-ahead log beside it,
// under a file ID of its own: the rows committed to the log are read too, from memory, and
// nothing is written anywhere.
#include "BackupBuilder.h"
#include "ConnectionFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <sqlite3.h>

using namespace fixtures;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Files {
    QByteArray database;
    QByteArray log;
};

// Two cell rows checkpointed into the file, then two transactions only in the log: two Wi-Fi
// rows, then one more. Copied while the connection is open, as SQLite would otherwise
// checkpoint and remove the log on closing.
Files walFiles()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("db"));
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db,
        "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
        "CREATE TABLE CellLocation (Timestamp, Latitude, Longitude);"
        "CREATE TABLE WifiLocation (Timestamp, Latitude, Longitude);"
        "INSERT INTO CellLocation VALUES (321090303, 1, 2), (321090363, 1, 2);"
        "PRAGMA wal_checkpoint(TRUNCATE);"
        "INSERT INTO WifiLocation VALUES (321090423, 3, 4), (321090483, 3, 4);"
        "INSERT INTO WifiLocation VALUES (321090543, 5, 6);",
        nullptr, nullptr, nullptr);
    Files files {readAll(path), readAll(path + QStringLiteral("-wal"))};
    sqlite3_close(db);
    return files;
}

constexpr qsizetype kLogHeader = 32;
constexpr qsizetype kFrameHeader = 24;

qsizetype pageSizeOf(const QByteArray &log)
{
    return qFromBigEndian<quint32>(log.constData() + 8);
}

QStringList snapshot(const QString &folder)
{
    QStringList out;
    for (const QFileInfo &info : QDir(folder).entryInfoList(
             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name))
        out << info.fileName() + QLatin1Char(' ')
                + QCryptographicHash::hash(readAll(info.filePath()), QCryptographicHash::Sha1)
                      .toHex();
    return out;
}

} // namespace

class TestWriteAheadLog : public QObject {
    Q_OBJECT

private slots:
    void committedRowsAreRead_data();
    void committedRowsAreRead();
};

void TestWriteAheadLog::committedRowsAreRead_data()
{
    QTest::addColumn<QByteArray>("database");
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<int>("fixes");

    const Files files = walFiles();
    QVERIFY(files.log.size() > kLogHeader);
    const qsizetype frame = kFrameHeader + pageSizeOf(files.log);
    QTest::newRow("two transactions committed to the log")
        << files.database << files.log << false << 5;
    QTest::newRow("the same, encrypted") << files.database << files.log << true << 5;
    // The last frame is the second transaction's commit: without it, that one never happened.
    QTest::newRow("the last transaction cut short")
        << files.database << files.log.left(files.log.size() - frame) << false << 4;
    QTest::newRow("the log cut inside a frame")
        << files.database << files.log.left(files.log.size() - 100) << false << 4;
    QByteArray damaged = files.log;
    damaged[kLogHeader + kFrameHeader + 200] = char(damaged[kLogHeader + kFrameHeader + 200] ^ 1);
    QTest::newRow("the first frame damaged: nothing of the log counts")
        << files.database << damaged << false << 2;
    QByteArray otherSalt = files.log;
    otherSalt[kLogHeader + 8] = char(otherSalt[kLogHeader + 8] ^ 1);
    QTest::newRow("frames of an earlier log") << files.database << otherSalt << false << 2;
    QByteArray badHeader = files.log;
    badHeader[11] = char(badHeader[11] ^ 1); // the page size; the header's checksum fails
    QTest::newRow("a damaged log header") << files.database << badHeader << false << 2;
    QTest::newRow("only the log's header")
        << files.database << files.log.left(kLogHeader) << false << 2;
    QTest::newRow("an empty log") << files.database << QByteArray() << false << 2;
}

void TestWriteAheadLog::committedRowsAreRead()
{
    QFETCH(QByteArray, database);
    QFETCH(QByteArray, log);
    QFETCH(bool, encrypted);
    QFETCH(int, fixes);

    BackupRootBuilder root;
    BackupSpec contents;
    contents.databaseBytes = database;
    contents.logBytes = log;
    if (encrypted)
        contents.encryption.emplace();
    const QString folder = root.addBackup(QStringLiteral("b"), contents);
    const QStringList before = snapshot(folder);

    ConnectionFiles catalogue(root.root());
    catalogue.fetchLogs();
    QCOMPARE(catalogue.count(), 1u);
    ConnectionBase *backup = catalogue.objectAtIndex(0);
    QCOMPARE(QFileInfo(backup->walFilePath()).fileName(), QLatin1String(kLocationLogFileId));
    if (encrypted)
        QVERIFY(backup->keys()->unlock(contents.encryption->password));
    const QByteArray document = ConnectionFiles::kmlDocument(NodeList {backup});
    QCOMPARE(document.count("<Placemark>"), fixes);
    QCOMPARE(backup->readabilityNote(), QString());
    QCOMPARE(snapshot(folder), before);
}

QTEST_GUILESS_MAIN(TestWriteAheadLog)
#include "tst_writeaheadlog.moc"
