#include "BackupBuilder.h"
#include "ConnectionFiles.h"
#include "DateServices.h"
#include "ExportFormats.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace fixtures;

namespace {

struct Run {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

qint64 at(int y, int mo, int d, int h)
{
    return QDateTime(QDate(y, mo, d), QTime(h, 0), Qt::UTC).toSecsSinceEpoch()
        - DateServices::kReferenceDateUnixSeconds;
}

} // namespace

class TestCli : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void list();
    void tree();
    void exportMatchesTheClasses_data();
    void exportMatchesTheClasses();
    void otherFormatsMatchTheClasses_data();
    void otherFormatsMatchTheClasses();
    void unreadableBackupsAreNoted();
    void errors_data();
    void errors();
    void help();

private:
    Run run(const QStringList &arguments, const QString &root = {});
    BackupRootBuilder root_;
    // Backups whose location data cannot be read, beside one that can.
    BackupRootBuilder unreadableRoot_;
};

Run TestCli::run(const QStringList &arguments, const QString &root)
{
    QProcess p;
    p.start(QStringLiteral(LOCATION_EXPORT),
        QStringList {QStringLiteral("--backup-root"), root.isEmpty() ? root_.root() : root}
            + arguments);
    if (!p.waitForFinished(60000))
        return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
        p.readAllStandardError()};
}

void TestCli::initTestCase()
{
    BackupSpec older;
    older.info[QStringLiteral("Device Name")] = QStringLiteral("Older Phone");
    older.cellRows = {{1.0, 2.0, at(2011, 12, 31, 12)}, {3.0, 4.0, at(2012, 3, 5, 12)}};
    older.wifiRows = {{5.0, 6.0, at(2012, 3, 5, 13)}, {7.0, 8.0, at(2012, 4, 5, 12)}};
    root_.addBackup(QStringLiteral("alpha"), older);
    QThread::msleep(20);
    BackupSpec newer;
    newer.info[QStringLiteral("Device Name")] = QStringLiteral("Newer Phone");
    newer.cellRows = {{9.0, 10.0, at(2013, 6, 15, 12)}};
    root_.addBackup(QStringLiteral("beta"), newer);

    BackupSpec locked; // an encrypted backup's files are ciphertext
    locked.info[QStringLiteral("Device Name")] = QStringLiteral("Locked Phone");
    locked.manifestPlist[QStringLiteral("IsEncrypted")] = true;
    locked.manifestPlist[QStringLiteral("BackupKeyBag")] = encryptFile({}, {}).keyBag;
    locked.databaseBytes = QByteArray(4096, '\x9c');
    unreadableRoot_.addBackup(QStringLiteral("locked"), locked);
    BackupSpec garbled;
    garbled.info[QStringLiteral("Device Name")] = QStringLiteral("Garbled Phone");
    garbled.manifestPlist[QStringLiteral("IsEncrypted")] = false;
    garbled.databaseBytes = QByteArray("SQLite format 2\0 and then nothing useful", 40);
    unreadableRoot_.addBackup(QStringLiteral("garbled"), garbled);
    BackupSpec fine;
    fine.info[QStringLiteral("Device Name")] = QStringLiteral("Fine Phone");
    fine.manifestPlist[QStringLiteral("IsEncrypted")] = false;
    fine.cellRows = {{1.0, 2.0, at(2012, 3, 5, 12)}};
    unreadableRoot_.addBackup(QStringLiteral("fine"), fine);
}

void TestCli::list()
{
    const Run r = run({QStringLiteral("list")});
    QCOMPARE(r.status, 0);
    ConnectionFiles catalogue(root_.root());
    catalogue.fetchLogs();
    QByteArray expected;
    for (quint64 i = 0; i < catalogue.count(); ++i) {
        const ConnectionBase *b = catalogue.objectAtIndex(i);
        expected += QByteArray::number(i + 1) + '\t' + b->name().toUtf8() + '\t'
            + b->childPath().toUtf8() + "\t\n"; // no backup here is encrypted
    }
    QCOMPARE(r.out, expected);
    QVERIFY(!r.out.contains(", ")); // listing loads nothing
    if (QFileInfo(root_.root() + QStringLiteral("/alpha")).birthTime().isValid())
        QVERIFY(r.out.startsWith("1\tNewer Phone"));
}

void TestCli::tree()
{
    ConnectionFiles catalogue(root_.root());
    catalogue.fetchLogs();
    const quint64 older
        = catalogue.objectAtIndex(0)->deviceName() == QLatin1String("Older Phone") ? 1 : 2;
    const QString n = QString::number(older);
    const QStringList months = DateServices::shortMonthSymbols();

    // Times and days are those of the local zone, so compare with what the classes say.
    ConnectionBase *b = catalogue.objectAtIndex(older - 1);
    b->count();
    LogTreeItem *march = b->objectAtIndex(1)->objectAtIndex(0);
    LogTreeItem *day = march->objectAtIndex(0);

    const Run whole = run({QStringLiteral("tree"), n});
    QCOMPARE(whole.status, 0);
    const QList<QByteArray> lines = whole.out.split('\n');
    QCOMPARE(lines.first(), b->name().toUtf8());
    QVERIFY(lines.first().endsWith(", 4"));
    QCOMPARE(lines.at(1), "  " + b->objectAtIndex(0)->name().toUtf8());

    const QString dayPath = n + QStringLiteral("/2012/3/") + day->name();
    const Run dayRun = run({QStringLiteral("tree"), dayPath, QStringLiteral("beta")});
    QCOMPARE(dayRun.status, 0);
    QByteArray expected = day->name().toUtf8() + '\n';
    for (quint64 i = 0; i < day->count(); ++i)
        expected += "  " + day->objectAtIndex(i)->name().toUtf8() + '\n';
    QVERIFY2(dayRun.out.startsWith(expected) || dayRun.out.endsWith(expected), dayRun.out);
    QVERIFY(dayRun.out.contains("Newer Phone"));
    Q_UNUSED(months);
}

void TestCli::exportMatchesTheClasses_data()
{
    QTest::addColumn<QStringList>("nodes");
    QTest::addColumn<QList<int>>("expectedBackups"); // positions; -1 = none
    QTest::newRow("no NODE: every backup") << QStringList {} << QList<int> {1, 2};
    QTest::newRow("a backup and its year reduce to the backup")
        << QStringList {QStringLiteral("2/2012"), QStringLiteral("2")} << QList<int> {2};
    QTest::newRow("folder names") << QStringList {QStringLiteral("beta"), QStringLiteral("alpha")}
                                  << QList<int> {1, 2};
}

void TestCli::exportMatchesTheClasses()
{
    QFETCH(QStringList, nodes);
    QFETCH(QList<int>, expectedBackups);

    ConnectionFiles catalogue(root_.root());
    catalogue.fetchLogs();
    NodeList selection;
    for (int position : expectedBackups)
        selection << catalogue.objectAtIndex(position - 1);
    const QByteArray expected = ConnectionFiles::kmlDocument(selection);

    const Run toStdout = run(
        QStringList {QStringLiteral("export"), QStringLiteral("--output"), QStringLiteral("-")}
        + nodes);
    QCOMPARE(toStdout.status, 0);
    QCOMPARE(toStdout.out, expected);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("out.kml"));
    const Run toFile
        = run(QStringList {QStringLiteral("export"), QStringLiteral("--output"), file} + nodes);
    QCOMPARE(toFile.status, 0);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), expected);
}

void TestCli::otherFormatsMatchTheClasses_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QStringList>("nodes"); // folder or folder/year
    for (const char *format : {"kml", "gpx", "geojson", "csv"}) {
        QTest::addRow("%s, backups", format) << QString::fromLatin1(
            format) << QStringList {QStringLiteral("beta"), QStringLiteral("alpha")};
        // A year selected without its backup still names the backup and its path.
        QTest::addRow("%s, a year", format)
            << QString::fromLatin1(format) << QStringList {QStringLiteral("alpha/2012")};
    }
}

void TestCli::otherFormatsMatchTheClasses()
{
    QFETCH(QString, format);
    QFETCH(QStringList, nodes);

    ConnectionFiles catalogue(root_.root());
    catalogue.fetchLogs();
    QList<std::pair<quint64, LogTreeItem *>> found; // ordered by position: tree order
    for (const QString &node : nodes) {
        const QStringList parts = node.split(QLatin1Char('/'));
        for (quint64 i = 0; i < catalogue.count(); ++i) {
            ConnectionBase *b = catalogue.objectAtIndex(i);
            if (QFileInfo(b->childPath()).fileName() != parts[0])
                continue;
            LogTreeItem *n = b;
            if (parts.size() > 1) {
                for (quint64 y = 0; y < b->count(); ++y) {
                    if (b->objectAtIndex(y)->name() == parts[1])
                        n = b->objectAtIndex(y);
                }
            }
            found << std::pair {i, n};
        }
    }
    std::sort(found.begin(), found.end(), [](auto &a, auto &b) { return a.first < b.first; });
    NodeList selection;
    for (const auto &f : found)
        selection << f.second;
    const QByteArray expected
        = ExportFormats::document(*ExportFormats::formatNamed(format), selection, &catalogue);
    QVERIFY(!expected.isEmpty());

    const QStringList options {QStringLiteral("export"), QStringLiteral("--format"), format};
    const Run toStdout
        = run(options + QStringList {QStringLiteral("-o"), QStringLiteral("-")} + nodes);
    QCOMPARE(toStdout.status, 0);
    QCOMPARE(toStdout.out, expected);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("out.") + format);
    const Run toFile = run(options + QStringList {QStringLiteral("--output"), file} + nodes);
    QCOMPARE(toFile.status, 0);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), expected);
}

// An encrypted backup and one whose database file is no SQLite database keep their rows,
// names and empty trees; list marks the encrypted one, tree and export say why, once each.
void TestCli::unreadableBackupsAreNoted()
{
    ConnectionFiles catalogue(unreadableRoot_.root());
    catalogue.fetchLogs();
    QCOMPARE(catalogue.count(), 3u);
    QByteArray expectedList, expectedNotes;
    QHash<QString, QString> namesBeforeLoading;
    for (quint64 i = 0; i < catalogue.count(); ++i) {
        ConnectionBase *b = catalogue.objectAtIndex(i);
        const QString folder = QFileInfo(b->childPath()).fileName();
        expectedList += QByteArray::number(i + 1) + '\t' + b->name().toUtf8() + '\t'
            + b->childPath().toUtf8() + '\t' + (folder == u"locked" ? "encrypted" : "") + '\n';
        namesBeforeLoading[folder] = b->name();
        QCOMPARE(b->isEncrypted(), folder == u"locked");
        QCOMPARE(b->count(), folder == u"fine" ? 1u : 0u);
        QCOMPARE(b->isItemExpandable(), folder == u"fine");
        if (folder == u"locked") {
            QCOMPARE(b->name(), namesBeforeLoading[folder]);
            QCOMPARE(b->readabilityNote(),
                QStringLiteral("the backup is encrypted; its location data cannot be read "
                               "without the backup password"));
        } else if (folder == u"garbled") {
            QCOMPARE(b->name(), namesBeforeLoading[folder]);
            QCOMPARE(b->readabilityNote(), QStringLiteral("not a readable database"));
        } else {
            QVERIFY(b->hasDatabaseHeader());
            QVERIFY(b->readabilityNote().isEmpty());
        }
        if (!b->readabilityNote().isEmpty())
            expectedNotes += b->name().toUtf8() + ": " + b->readabilityNote().toUtf8() + '\n';
    }

    const Run list = run({QStringLiteral("list")}, unreadableRoot_.root());
    QCOMPARE(list.status, 0);
    QCOMPARE(list.out, expectedList);

    const Run tree = run({QStringLiteral("tree")}, unreadableRoot_.root());
    QCOMPARE(tree.status, 0);
    for (const QString &folder : {QStringLiteral("locked"), QStringLiteral("garbled")}) {
        // The name line, unchanged, with nothing beneath it.
        const QByteArray line = namesBeforeLoading[folder].toUtf8() + '\n';
        QVERIFY2(tree.out.startsWith(line) || tree.out.contains('\n' + line), tree.out);
        const qsizetype after = tree.out.indexOf(line) + line.size();
        QVERIFY(after == tree.out.size() || !tree.out.mid(after).startsWith(' '));
    }
    // Notes in catalogue order, one per backup, among the database's own log lines.
    QList<QByteArray> notes;
    for (const QByteArray &errLine : tree.err.split('\n')) {
        if (errLine.contains(": the backup is encrypted") || errLine.contains(": not a readable"))
            notes << errLine + '\n';
    }
    QCOMPARE(notes.join(), expectedNotes);

    const Run exported = run({QStringLiteral("export"), QStringLiteral("--format"),
                                 QStringLiteral("csv"), QStringLiteral("-o"), QStringLiteral("-")},
        unreadableRoot_.root());
    QCOMPARE(exported.status, 0);
    QCOMPARE(exported.out.count("\r\n"), 2); // the header and the one readable fix
    for (const QByteArray &note : expectedNotes.split('\n')) {
        if (!note.isEmpty())
            QVERIFY2(exported.err.count(note) == 1, exported.err);
    }
}

void TestCli::errors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("no command") << QStringList {} << 2 << QByteArray("a command is needed");
    QTest::newRow("unknown command")
        << QStringList {QStringLiteral("show")} << 2 << QByteArray("unknown command: show");
    QTest::newRow("unknown option") << QStringList {QStringLiteral("--frobnicate"),
        QStringLiteral("list")} << 2 << QByteArray("frobnicate");
    QTest::newRow("export without --output")
        << QStringList {QStringLiteral("export")} << 2 << QByteArray("--output");
    QTest::newRow("backup that is not there") << QStringList {QStringLiteral("tree"),
        QStringLiteral("9")} << 2 << QByteArray("no such node: 9");
    QTest::newRow("month 13") << QStringList {QStringLiteral("tree"),
        QStringLiteral("alpha/2012/13")}
                              << 2 << QByteArray("no such node: alpha/2012/13");
    QTest::newRow("year without fixes") << QStringList {QStringLiteral("export"),
        QStringLiteral("-o"), QStringLiteral("-"), QStringLiteral("alpha/1999")}
                                        << 2 << QByteArray("no such node: alpha/1999");
    QTest::newRow("unknown format") << QStringList {QStringLiteral("export"),
        QStringLiteral("--format"), QStringLiteral("shp"), QStringLiteral("-o"),
        QStringLiteral("-")} << 2 << QByteArray("unknown format: shp");
    QTest::newRow("format outside export")
        << QStringList {QStringLiteral("tree"), QStringLiteral("--format"), QStringLiteral("gpx")}
        << 2 << QByteArray("--format belongs to export");
    QTest::newRow("unwritable output, gpx")
        << QStringList {QStringLiteral("export"), QStringLiteral("-f"), QStringLiteral("gpx"),
               QStringLiteral("--output"), QStringLiteral("/nonexistent-dir/x.gpx")}
        << 1 << QByteArray("/nonexistent-dir/x.gpx");
    QTest::newRow("unwritable output") << QStringList {QStringLiteral("export"),
        QStringLiteral("--output"), QStringLiteral("/nonexistent-dir/x.kml")}
                                       << 1 << QByteArray("/nonexistent-dir/x.kml");
}

void TestCli::errors()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QByteArray, message);
    const Run r = run(arguments);
    QCOMPARE(r.status, status);
    QVERIFY2(r.err.contains(message), r.err);
    QVERIFY(r.out.isEmpty());
}

void TestCli::help()
{
    const Run r = run({QStringLiteral("--help")});
    QCOMPARE(r.status, 0);
    for (const char *word :
        {"list", "tree", "export", "--backup-root", "--output", "NODE", "Example", "--format",
            "gpx", "geojson", "csv", "encrypted", "not a readable database"})
        QVERIFY2(r.out.contains(word), word);
}

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
