#include "BackupBuilder.h"
#include "Classes/ConnectionFiles.h"
#include "Classes/DateServices.h"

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
    void errors_data();
    void errors();
    void help();

private:
    Run run(const QStringList &arguments);
    BackupRootBuilder root_;
};

Run TestCli::run(const QStringList &arguments)
{
    QProcess p;
    p.start(QStringLiteral(LOCATION_EXPORT),
            QStringList{QStringLiteral("--backup-root"), root_.root()} + arguments);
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
            + b->childPath().toUtf8() + '\n';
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
    const quint64 older = catalogue.objectAtIndex(0)->deviceName() == QLatin1String("Older Phone") ? 1 : 2;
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
    QTest::newRow("no NODE: every backup") << QStringList{} << QList<int>{1, 2};
    QTest::newRow("a backup and its year reduce to the backup")
        << QStringList{QStringLiteral("2/2012"), QStringLiteral("2")} << QList<int>{2};
    QTest::newRow("folder names") << QStringList{QStringLiteral("beta"), QStringLiteral("alpha")}
                                  << QList<int>{1, 2};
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

    const Run toStdout = run(QStringList{QStringLiteral("export"), QStringLiteral("--output"),
                                         QStringLiteral("-")} + nodes);
    QCOMPARE(toStdout.status, 0);
    QCOMPARE(toStdout.out, expected);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("out.kml"));
    const Run toFile = run(QStringList{QStringLiteral("export"), QStringLiteral("--output"), file} + nodes);
    QCOMPARE(toFile.status, 0);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), expected);
}

void TestCli::errors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("no command") << QStringList{} << 2 << QByteArray("a command is needed");
    QTest::newRow("unknown command") << QStringList{QStringLiteral("show")} << 2
                                     << QByteArray("unknown command: show");
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--frobnicate"), QStringLiteral("list")}
                                    << 2 << QByteArray("frobnicate");
    QTest::newRow("export without --output") << QStringList{QStringLiteral("export")} << 2
                                             << QByteArray("--output");
    QTest::newRow("backup that is not there") << QStringList{QStringLiteral("tree"), QStringLiteral("9")}
                                              << 2 << QByteArray("no such node: 9");
    QTest::newRow("month 13") << QStringList{QStringLiteral("tree"), QStringLiteral("alpha/2012/13")}
                              << 2 << QByteArray("no such node: alpha/2012/13");
    QTest::newRow("year without fixes")
        << QStringList{QStringLiteral("export"), QStringLiteral("-o"), QStringLiteral("-"), QStringLiteral("alpha/1999")}
        << 2 << QByteArray("no such node: alpha/1999");
    QTest::newRow("unwritable output")
        << QStringList{QStringLiteral("export"), QStringLiteral("--output"), QStringLiteral("/nonexistent-dir/x.kml")}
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
    for (const char *word : {"list", "tree", "export", "--backup-root", "--output", "NODE", "Example"})
        QVERIFY2(r.out.contains(word), word);
}

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
