/*
 * Runs the export program as a child process on small fixture backups and compares its exit
 * status, output and messages with what the catalogue and export classes give when called here on
 * the same folders. Expected text is mostly taken from those classes, since names, days and times
 * depend on the locale and time zone. Two shared backup roots are built once before the tests,
 * which only read them; tests that need passwords, bad manifests or a newer backup build temporary
 * roots of their own. The run helpers start the program and return what it left behind.
 */
#include "BackupBuilder.h"
#include "ConnectionFiles.h"
#include "LocationSample.h"
#include "NewerBackupBuilder.h"
#include "Timestamps.h"
#include "core/DateServices.h"
#include "export/ExportFormats.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

using namespace fixtures;

namespace {

// The outcome of one run of the program. A status of -1 means that it crashed or did not finish in
// time, which no test expects, so such a run fails the status check.
struct Run {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Names, sizes and contents of everything below a folder.
QStringList snapshot(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        // A folder, or a file that cannot be opened, gets an empty hash, but its path still
        // counts, so an added or removed entry shows.
        const QByteArray hash = f.open(QIODevice::ReadOnly)
            ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex()
            : QByteArray();
        // The folder's own path is cut off, which leaves paths that begin with a slash.
        out << path.mid(folder.size()) + QLatin1Char(' ') + QString::fromLatin1(hash);
    }
    // The iterator promises no order, so two lists can be compared only once sorted.
    out.sort();
    return out;
}

// Makes n fixes, each a thousandth of a degree further north and west and 3607 seconds after the
// one before. Fix 2 lies at 48.102, 11.498 and 7214 seconds after the start. The odd 7 seconds
// keep the times of day from repeating on the hour.
QList<LocationRow> fixes(int n, qint64 from)
{
    QList<LocationRow> rows;
    for (int i = 0; i < n; ++i)
        rows.append({48.1 + i * 1e-3, 11.5 - i * 1e-3, from + i * 3607});
    return rows;
}

// Takes the spec by value, so the caller's plain one stays as it was and can build the matching
// unencrypted backup. Encryption settings already in it are replaced by fresh ones.
BackupSpec lockedWith(const QByteArray &password, BackupSpec spec = {})
{
    spec.encryption.emplace();
    spec.encryption->password = password;
    return spec;
}

} // namespace

// Qt Test runs initTestCase first and then the slots in the order declared; a slot whose name ends
// in _data fills the table of rows for the test it is named after.
class TestCli : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void list();
    void tree();
    void nodeSpellings_data();
    void nodeSpellings();
    void exportMatchesTheClasses_data();
    void exportMatchesTheClasses();
    void otherFormatsMatchTheClasses_data();
    void otherFormatsMatchTheClasses();
    void unreadableBackupsAreNoted();
    void encryptedBackup_data();
    void encryptedBackup();
    void wrongPassword_data();
    void wrongPassword();
    void passwordAskedOnTheTerminal();
    void echoRestoredOnSignal_data();
    void echoRestoredOnSignal();
    void nodeBeneathALockedBackup_data();
    void nodeBeneathALockedBackup();
    void errors_data();
    void errors();
    void backupRoots_data();
    void backupRoots();
    void scanMessagesInListingOrder();
    void help();

private:
    // An empty root means the shared root of readable backups.
    Run run(const QStringList &arguments, const QString &root = {});
    // With standard input given and TMPDIR set.
    Run run(const QStringList &arguments, const QString &root, const QByteArray &input,
        const QString &tmpdir);
    // The readable backups "alpha" and "beta", built once and shared by the tests that do not
    // bring a root.
    BackupRootBuilder root_;
    // Backups whose location data cannot be read, beside one that can.
    BackupRootBuilder unreadableRoot_;
};

// Puts the backup root before the arguments of the test, so each test states only its command and
// options. Standard output and standard error are kept apart.
Run TestCli::run(const QStringList &arguments, const QString &root)
{
    QProcess p;
    p.start(QStringLiteral(LOCATION_EXPORT),
        QStringList {QStringLiteral("--backup-root"), root.isEmpty() ? root_.root() : root}
            + arguments);
    // After 60 seconds the run is given up with status -1, and destroying the QProcess kills the
    // child.
    if (!p.waitForFinished(60000))
        return {};
    // The exit code means nothing after a crash, so -1 is put in its place.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
        p.readAllStandardError()};
}

// Unlike the other overload this one does not fall back on the shared root: the caller must name
// one.
Run TestCli::run(const QStringList &arguments, const QString &root, const QByteArray &input,
    const QString &tmpdir)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With the temporary folder moved to one the test owns, the test can check that nothing was
    // left in it.
    env.insert(QStringLiteral("TMPDIR"), tmpdir);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(LOCATION_EXPORT),
        QStringList {QStringLiteral("--backup-root"), root} + arguments);
    p.write(input);
    // Closing the channel gives the program an end of file, so that a read for more input cannot
    // wait until the time limit.
    p.closeWriteChannel();
    if (!p.waitForFinished(60000))
        return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
        p.readAllStandardError()};
}

void TestCli::initTestCase()
{
    BackupSpec older;
    older.info[QStringLiteral("Device Name")] = QStringLiteral("Older Phone");
    // The four fixes fall in December 2011, March 2012 and April 2012, half of them in each table,
    // so years and months must be merged across both. The tests below count on these dates. Noon
    // UTC keeps the last day of 2011 in that year even 11 hours ahead, where it is 23:00.
    older.cellRows = {{1.0, 2.0, qint64(timestampAt(2011, 12, 31, 12))},
        {3.0, 4.0, qint64(timestampAt(2012, 3, 5, 12))}};
    older.wifiRows = {{5.0, 6.0, qint64(timestampAt(2012, 3, 5, 13))},
        {7.0, 8.0, qint64(timestampAt(2012, 4, 5, 12))}};
    root_.addBackup(QStringLiteral("alpha"), older);
    // The list is ordered by creation time where the file system records one, so the two folders
    // must not be made at the same moment.
    QThread::msleep(20);
    BackupSpec newer;
    newer.info[QStringLiteral("Device Name")] = QStringLiteral("Newer Phone");
    newer.cellRows = {{9.0, 10.0, qint64(timestampAt(2013, 6, 15, 12))}};
    root_.addBackup(QStringLiteral("beta"), newer);

    BackupSpec locked; // an encrypted backup's files are ciphertext
    locked.info[QStringLiteral("Device Name")] = QStringLiteral("Locked Phone");
    locked.manifestPlist[QStringLiteral("IsEncrypted")] = true;
    // Only the key bag of this result is used. The database below is not encrypted with it: it is
    // one repeated byte, enough for a test that gives no password.
    locked.manifestPlist[QStringLiteral("BackupKeyBag")] = encryptFile({}, {}).keyBag;
    locked.databaseBytes = QByteArray(4096, '\x9c');
    unreadableRoot_.addBackup(QStringLiteral("locked"), locked);
    BackupSpec garbled;
    garbled.info[QStringLiteral("Device Name")] = QStringLiteral("Garbled Phone");
    garbled.manifestPlist[QStringLiteral("IsEncrypted")] = false;
    // One character away from the header of a real SQLite file. The length is given because the
    // text has a zero byte in it.
    garbled.databaseBytes = QByteArray("SQLite format 2\0 and then nothing useful", 40);
    unreadableRoot_.addBackup(QStringLiteral("garbled"), garbled);
    BackupSpec fine;
    fine.info[QStringLiteral("Device Name")] = QStringLiteral("Fine Phone");
    fine.manifestPlist[QStringLiteral("IsEncrypted")] = false;
    fine.cellRows = {{1.0, 2.0, qint64(timestampAt(2012, 3, 5, 12))}};
    unreadableRoot_.addBackup(QStringLiteral("fine"), fine);
}

// Builds the expected listing from a catalogue over the same root, so positions, names and paths
// must agree in order as well as in content.
void TestCli::list()
{
    const Run r = run({QStringLiteral("list")});
    QCOMPARE(r.status, 0);
    ConnectionFiles catalogue(root_.root());
    catalogue.fetchLogs();
    QByteArray expected;
    for (quint64 i = 0; i < catalogue.count(); ++i) {
        const ConnectionBase *b = catalogue.objectAtIndex(i);
        // The columns are the position counted from 1, the name, the path and a mark for
        // encryption, which stays empty here.
        expected += QByteArray::number(i + 1) + '\t' + b->name().toUtf8() + '\t'
            + b->childPath().toUtf8() + "\t\n"; // no backup here is encrypted
    }
    QCOMPARE(r.out, expected);
    // A backup's name gains a comma and the number of fixes once it is loaded, so a comma followed
    // by a space would show that the list had read a database.
    QVERIFY(!r.out.contains(", ")); // listing loads nothing
    // Only a file system that records creation times can put the newest first, so the order is
    // left unchecked elsewhere.
    if (QFileInfo(root_.root() + QStringLiteral("/alpha")).birthTime().isValid())
        QVERIFY(r.out.startsWith("1\tNewer Phone"));
}

void TestCli::tree()
{
    ConnectionFiles catalogue(root_.root());
    catalogue.fetchLogs();
    // Which backup comes first depends on creation times, so the position is looked up and not
    // assumed.
    const quint64 older
        = catalogue.objectAtIndex(0)->deviceName() == QLatin1String("Older Phone") ? 1 : 2;
    const QString n = QString::number(older);
    const QStringList months = DateServices::shortMonthSymbols();

    // Times and days are those of the local zone, so compare with what the classes say.
    ConnectionBase *b = catalogue.objectAtIndex(older - 1);
    // Counting loads the backup. It must come before the children are taken and before the name is
    // compared, because loading adds the total to the name.
    b->count();
    // Year 1 is 2012, after 2011, and its first month is March.
    LogTreeItem *march = b->objectAtIndex(1)->objectAtIndex(0);
    LogTreeItem *day = march->objectAtIndex(0);

    const Run whole = run({QStringLiteral("tree"), n});
    QCOMPARE(whole.status, 0);
    const QList<QByteArray> lines = whole.out.split('\n');
    QCOMPARE(lines.first(), b->name().toUtf8());
    // Two cell fixes and two wifi fixes.
    QVERIFY(lines.first().endsWith(", 4"));
    // Each level below the chosen node is indented by two more spaces.
    QCOMPARE(lines.at(1), "  " + b->objectAtIndex(0)->name().toUtf8());

    const QString dayPath = n + QStringLiteral("/2012/3/") + day->name();
    // Two nodes in one run, a day of one backup and the whole of the other.
    const Run dayRun = run({QStringLiteral("tree"), dayPath, QStringLiteral("beta")});
    QCOMPARE(dayRun.status, 0);
    QByteArray expected = day->name().toUtf8() + '\n';
    for (quint64 i = 0; i < day->count(); ++i)
        expected += "  " + day->objectAtIndex(i)->name().toUtf8() + '\n';
    // Nodes are printed in catalogue order, so the day may come before or after the other backup.
    QVERIFY2(dayRun.out.startsWith(expected) || dayRun.out.endsWith(expected), dayRun.out);
    QVERIFY(dayRun.out.contains("Newer Phone"));
    Q_UNUSED(months);
}

// A fix's NODE spelled with the month's number, its name as tree prints it (also in another
// case), its English short name, and the time with a zero before a one-digit hour: one fix.
void TestCli::nodeSpellings_data()
{
    // The rows name a way of spelling and not the text itself, because the month's name in the
    // tree depends on the locale.
    QTest::addColumn<QString>("month"); // "number", "name", "NAME" or an English name
    QTest::addColumn<bool>("padded");
    QTest::newRow("number") << QStringLiteral("number") << false;
    QTest::newRow("the tree's name") << QStringLiteral("name") << false;
    QTest::newRow("the tree's name in capitals") << QStringLiteral("NAME") << true;
    QTest::newRow("English") << QStringLiteral("English") << true;
}

// Finds one fix through the classes, builds its path in the spelling of the row, and expects the
// program to print exactly that fix.
void TestCli::nodeSpellings()
{
    QFETCH(QString, month);
    QFETCH(bool, padded);
    ConnectionFiles catalogue(root_.root());
    catalogue.fetchLogs();
    ConnectionBase *b = catalogue.objectAtIndex(0)->deviceName() == QLatin1String("Older Phone")
        ? catalogue.objectAtIndex(0)
        : catalogue.objectAtIndex(1);
    b->count();
    // 2012-03-05 13:00 UTC: a one-digit hour in both test zones (8:00 in New York, 0:00 of
    // the 6th on Lord Howe Island).
    const LocationSample *fix = nullptr;
    QStringList path;
    // Each of the four loops also tests for a found fix, so all of them stop at the first match
    // and the path keeps the names that lead to it.
    for (quint64 y = 0; y < b->count() && !fix; ++y) {
        LogTreeItem *year = b->objectAtIndex(y);
        for (quint64 m = 0; m < year->count() && !fix; ++m) {
            LogTreeItem *mon = year->objectAtIndex(m);
            for (quint64 d = 0; d < mon->count() && !fix; ++d) {
                LogTreeItem *day = mon->objectAtIndex(d);
                for (quint64 i = 0; i < day->count() && !fix; ++i) {
                    const LocationSample *s = day->objectAtIndex(i)->asLocationSample();
                    // Whole seconds are exact in a double, so plain equality is enough.
                    if (s->time().toDouble() == timestampAt(2012, 3, 5, 13))
                        fix = s, path = {year->name(), mon->name(), day->name()};
                }
            }
        }
    }
    QVERIFY(fix);
    // With a one-digit hour the text has 7 characters, as in 8:00:00. A longer one has no place
    // for an extra zero, so the row does not apply.
    if (padded && fix->timeAsString().size() != 7)
        QSKIP("the hour has two digits in this zone");
    // The English name is given in mixed case, so that row also tests that case is ignored.
    const QString monthText = month == u"number" ? QStringLiteral("3")
        : month == u"name"                       ? path[1]
        : month == u"NAME"                       ? path[1].toUpper()
                                                 : QStringLiteral("mAr");
    // In New York the padded rows end in /08:00:00, the others in /8:00:00.
    const QString node = QStringLiteral("alpha/%1/%2/%3/%4")
                             .arg(path[0], monthText, path[2],
                                 (padded ? QStringLiteral("0") : QString()) + fix->timeAsString());
    const Run r = run({QStringLiteral("tree"), node});
    QCOMPARE(r.status, 0);
    // A fix has nothing beneath it, so its own line, without indentation, is the whole output.
    QCOMPARE(r.out, fix->name().toUtf8() + '\n');
}

void TestCli::exportMatchesTheClasses_data()
{
    QTest::addColumn<QStringList>("nodes");
    QTest::addColumn<QList<int>>("expectedBackups"); // positions; -1 = none
    QTest::newRow("no NODE: every backup") << QStringList {} << QList<int> {1, 2};
    // A year inside a backup that is chosen too adds nothing; its fixes must not be written twice.
    QTest::newRow("a backup and its year reduce to the backup")
        << QStringList {QStringLiteral("2/2012"), QStringLiteral("2")} << QList<int> {2};
    // The names are given in the reverse of the usual order where creation times are known, yet
    // the document follows the catalogue and not the command line.
    QTest::newRow("folder names") << QStringList {QStringLiteral("beta"), QStringLiteral("alpha")}
                                  << QList<int> {1, 2};
}

// The document the class makes for the selection must come back byte for byte, once through
// standard output and once through a file.
void TestCli::exportMatchesTheClasses()
{
    QFETCH(QStringList, nodes);
    QFETCH(QList<int>, expectedBackups);

    ConnectionFiles catalogue(root_.root());
    catalogue.fetchLogs();
    NodeList selection;
    // Positions count from 1, as on the command line, and the catalogue counts from 0.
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
    QTest::addColumn<QString>("format"); // the document expected
    QTest::addColumn<QString>("option"); // --format's value; empty: none given
    QTest::addColumn<QString>("file"); // the --output file's name
    QTest::addColumn<QStringList>("nodes"); // folder or folder/year
    const QStringList backups {QStringLiteral("beta"), QStringLiteral("alpha")};
    // Rows come from the program's own table of formats, so a format added there is tested without
    // a change here.
    for (const ExportFormats::FormatEntry &e : ExportFormats::formats()) {
        const QString format = QString::fromLatin1(e.name);
        const QString file = QStringLiteral("out.") + QLatin1String(e.extension);
        QTest::addRow("%s, backups", e.name) << format << format << file << backups;
        // A year selected without its backup still names the backup and its path.
        QTest::addRow("%s, a year", e.name)
            << format << format << file << QStringList {QStringLiteral("alpha/2012")};
    }
    // Without --format the file's extension decides; --format wins.
    const struct {
        // The extension is matched without regard to case, and only the last one counts:
        // out.gpx.txt is not taken for GPX. An unknown or absent extension gives KML.
        const char *file, *format;
    } byName[] = {{"out.gpx", "gpx"}, {"OUT.KMZ", "kmz"}, {"out.json", "geojson"},
        {"out.GeoJSON", "geojson"}, {"out.csv", "csv"}, {"out.kml", "kml"}, {"out.txt", "kml"},
        {"out", "kml"}, {"out.gpx.txt", "kml"}};
    for (const auto &b : byName) {
        QTest::addRow("extension: %s", b.file)
            << QString::fromLatin1(b.format) << QString() << QString::fromLatin1(b.file) << backups;
    }
    // The file name asks for GPX, but the option must decide.
    QTest::newRow("--format wins over the extension")
        << QStringLiteral("csv") << QStringLiteral("csv") << QStringLiteral("out.gpx") << backups;
}

// Resolves the nodes to catalogue objects by itself, makes the document with the classes and
// expects the same bytes from the program.
void TestCli::otherFormatsMatchTheClasses()
{
    QFETCH(QString, format);
    QFETCH(QString, option);
    QFETCH(QString, file);
    QFETCH(QStringList, nodes);

    ConnectionFiles catalogue(root_.root());
    catalogue.fetchLogs();
    // Keeps the catalogue position beside each node, since the order in which the nodes are named
    // is not the order of the document.
    QList<std::pair<quint64, LogTreeItem *>> found; // ordered by position: tree order
    for (const QString &node : nodes) {
        const QStringList parts = node.split(QLatin1Char('/'));
        for (quint64 i = 0; i < catalogue.count(); ++i) {
            ConnectionBase *b = catalogue.objectAtIndex(i);
            if (QFileInfo(b->childPath()).fileName() != parts[0])
                continue;
            // The backup itself is the selection unless a second part names a year, which then
            // takes its place.
            LogTreeItem *n = b;
            if (parts.size() > 1) {
                // Counting the years also loads the backup, so they can be searched by name.
                for (quint64 y = 0; y < b->count(); ++y) {
                    if (b->objectAtIndex(y)->name() == parts[1])
                        n = b->objectAtIndex(y);
                }
            }
            found << std::pair {i, n};
        }
    }
    // The pairs are compared by position alone; comparing whole pairs would bring in pointer
    // values, which mean nothing as an order.
    std::sort(found.begin(), found.end(), [](auto &a, auto &b) { return a.first < b.first; });
    NodeList selection;
    for (const auto &f : found)
        selection << f.second;
    const QByteArray expected
        = ExportFormats::document(*ExportFormats::formatNamed(format), selection, &catalogue);
    // An empty document here would let the comparisons below pass when nothing is written.
    QVERIFY(!expected.isEmpty());

    QStringList options {QStringLiteral("export")};
    // Standard output has no file name to take a format from, so this step is kept for rows that
    // give the option.
    if (!option.isEmpty()) {
        options << QStringLiteral("--format") << option;
        const Run toStdout
            = run(options + QStringList {QStringLiteral("-o"), QStringLiteral("-")} + nodes);
        QCOMPARE(toStdout.status, 0);
        QCOMPARE(toStdout.out, expected);
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(file);
    const Run toFile = run(options + QStringList {QStringLiteral("--output"), path} + nodes);
    QCOMPARE(toFile.status, 0);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Byte equality holds for the compressed format as well, so nothing in the document may depend
    // on the moment it was made.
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
    // Names are taken before the backup is loaded, so that a name changed by a failed load would
    // be noticed.
    QHash<QString, QString> namesBeforeLoading;
    for (quint64 i = 0; i < catalogue.count(); ++i) {
        ConnectionBase *b = catalogue.objectAtIndex(i);
        const QString folder = QFileInfo(b->childPath()).fileName();
        expectedList += QByteArray::number(i + 1) + '\t' + b->name().toUtf8() + '\t'
            + b->childPath().toUtf8() + '\t' + (folder == u"locked" ? "encrypted" : "") + '\n';
        namesBeforeLoading[folder] = b->name();
        // Whether a backup is encrypted must be known before anything is loaded, because the list
        // shows it without loading.
        QCOMPARE(b->isEncrypted(), folder == u"locked");
        // This call loads the backup. The expandable state, the name and the note checked below
        // are those after loading.
        QCOMPARE(b->count(), folder == u"fine" ? 1u : 0u);
        QCOMPARE(b->isItemExpandable(), folder == u"fine");
        if (folder == u"locked") {
            // A backup that could not be read must not gain a count, not even a zero.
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
        // Builds the expected lines in catalogue order, which is the order the program has to
        // report them in.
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
        // The line has to stand at the start of the output or after a line break, so a match
        // inside a longer line does not count.
        QVERIFY2(tree.out.startsWith(line) || tree.out.contains('\n' + line), tree.out);
        const qsizetype after = tree.out.indexOf(line) + line.size();
        // A following line that begins with a space would be a child of this backup.
        QVERIFY(after == tree.out.size() || !tree.out.mid(after).startsWith(' '));
    }
    // Notes in catalogue order, one per backup, among the database's own log lines.
    QList<QByteArray> notes;
    // SQLite writes lines of its own to standard error, so the two kinds of note are picked out
    // before they are compared.
    for (const QByteArray &errLine : tree.err.split('\n')) {
        if (errLine.contains(": the backup is encrypted") || errLine.contains(": not a readable"))
            notes << errLine + '\n';
    }
    QCOMPARE(notes.join(), expectedNotes);
    // SQLite's own lines for the backup not known to be encrypted, its two queries; none for the
    // encrypted one, whose note says it all.
    QCOMPARE(tree.err.count("\"file is not a database\""), 2);

    const Run exported = run({QStringLiteral("export"), QStringLiteral("--format"),
                                 QStringLiteral("csv"), QStringLiteral("-o"), QStringLiteral("-")},
        unreadableRoot_.root());
    QCOMPARE(exported.status, 0);
    // The header and the one readable fix.
    NodeList backups;
    for (quint64 i = 0; i < catalogue.count(); ++i)
        backups << catalogue.objectAtIndex(i);
    // The unreadable backups are part of the selection given to the class too, so they must add no
    // rows to the export.
    QCOMPARE(
        exported.out, ExportFormats::document(ExportFormats::Format::Csv, backups, &catalogue));
    for (const QByteArray &note : expectedNotes.split('\n')) {
        // Exactly once: the export may not repeat a note when it comes back to the same backup.
        if (!note.isEmpty())
            QVERIFY2(exported.err.count(note) == 1, exported.err);
    }
}

// The rows combine both forms of key bag, both backup layouts, a database in WAL mode, and the two
// ways of giving a password without a terminal.
void TestCli::encryptedBackup_data()
{
    QTest::addColumn<bool>("secondSalt");
    QTest::addColumn<bool>("wal");
    QTest::addColumn<bool>("fromStandardInput");
    QTest::addColumn<bool>("newer");
    QTest::newRow("SALT and ITER, password file") << false << false << false << false;
    QTest::newRow("DPSL and DPIC, password file") << true << false << false << false;
    QTest::newRow("DPSL and DPIC, WAL database, standard input") << true << true << true << false;
    QTest::newRow("newer backup, DPSL and DPIC, password file") << true << false << false << true;
    QTest::newRow("newer backup, WAL database, standard input") << true << true << true << true;
}

// The same selection from the encrypted and the plain copy gives the same bytes, and nothing
// new appears in the backup, in TMPDIR or beside the output.
void TestCli::encryptedBackup()
{
    QFETCH(bool, secondSalt);
    QFETCH(bool, wal);
    QFETCH(bool, fromStandardInput);
    QFETCH(bool, newer);
    BackupSpec plain;
    // The 300 fixes cover about twelve and a half days and the 200 about eight, so all 500 stay
    // within March 2011.
    plain.cellRows = fixes(300, qint64(timestampAt(2011, 3, 5, 12)));
    // Starting half an hour later keeps wifi times from falling on cell times, as both series
    // advance in steps of 3607 seconds.
    plain.wifiRows = fixes(200, qint64(timestampAt(2011, 3, 5, 12)) + 1800);
    plain.dbOptions.wal = wal;
    // The locked spec is a copy of the plain one, so both backups hold the same rows and differ
    // only in the encryption.
    BackupSpec locked = lockedWith("correct horse", plain);
    locked.encryption->secondSalt = secondSalt;
    BackupRootBuilder plainRoot, lockedRoot;
    if (newer) {
        NewerBackupSpec newerPlain;
        newerPlain.files
            = {newerFile(kCacheDomain, kCachePath, databaseBytes([&](const QString &db) {
                  return writeLocationDb(db, plain.cellRows, plain.wifiRows, plain.dbOptions);
              }))};
        // Copied after the file was added, so both newer backups carry the same database.
        NewerBackupSpec newerLocked = newerPlain;
        newerLocked.encryption = locked.encryption;
        QVERIFY(writeNewerBackup(plainRoot.root() + QStringLiteral("/b"), newerPlain));
        QVERIFY(writeNewerBackup(lockedRoot.root() + QStringLiteral("/b"), newerLocked));
    } else {
        plainRoot.addBackup(QStringLiteral("b"), plain);
        lockedRoot.addBackup(QStringLiteral("b"), locked);
    }
    QTemporaryDir out, tmp, secrets;
    const QString passwordFile = secrets.filePath(QStringLiteral("password"));
    // Only the first line is the password, and its carriage return does not belong to it. The
    // second line would spoil the password if the whole file were used.
    QVERIFY(writeFile(passwordFile, "correct horse\r\nnot this line\n"));
    const QStringList before = snapshot(lockedRoot.root());

    const QString plainKml = out.filePath(QStringLiteral("plain.kml"));
    const QString lockedKml = out.filePath(QStringLiteral("locked.kml"));
    // The backup is named once by folder and once by position. The day lies inside the month, so
    // its fixes must not appear twice.
    const QStringList selection {QStringLiteral("b/2011/3"), QStringLiteral("1/2011/3/6")};
    const Run p = run(
        QStringList {QStringLiteral("export"), QStringLiteral("--output"), plainKml} + selection,
        plainRoot.root());
    QCOMPARE(p.status, 0);
    // The plain run above needs no password; this one takes it from the file or, with a dash, from
    // standard input.
    const Run e = run(QStringList {QStringLiteral("export"), QStringLiteral("--output"), lockedKml,
                          QStringLiteral("--password-file"),
                          fromStandardInput ? QStringLiteral("-") : passwordFile}
            + selection,
        lockedRoot.root(), fromStandardInput ? "correct horse\n" : "", tmp.path());
    QCOMPARE(e.err, QByteArray());
    QCOMPARE(e.status, 0);
    QFile a(plainKml), b(lockedKml);
    QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    const QByteArray document = a.readAll();
    // Fixes the number expected, so that two documents equally short of fixes cannot pass as a
    // match.
    QCOMPARE(document.count("<Placemark>"), 500);
    QCOMPARE(b.readAll(), document);
    // Lists hidden files as well, so that a temporary file left beside the output is seen.
    QCOMPARE(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        (QStringList {QStringLiteral("locked.kml"), QStringLiteral("plain.kml")}));
    QCOMPARE(snapshot(tmp.path()), QStringList());
    // SQLite can create side files next to a database it opens, so the backup is compared as a
    // whole and not just its known files.
    QCOMPARE(snapshot(lockedRoot.root()), before);
}

void TestCli::wrongPassword_data()
{
    QTest::addColumn<QByteArray>("otherPassword"); // of a second encrypted backup; empty: none
    QTest::addColumn<QByteArray>("given");
    QTest::addColumn<QString>("wrongFor"); // folder
    QTest::addColumn<bool>("newer"); // the first backup in the newer format
    // Differs from the right password only in the case of one letter.
    QTest::newRow("one backup, wrong password")
        << QByteArray() << QByteArray("Correct horse") << QStringLiteral("first") << false;
    QTest::newRow("empty password")
        << QByteArray() << QByteArray() << QStringLiteral("first") << false;
    // The first backup opens with this password, so the run has to fail on the second and still
    // leave no output.
    QTest::newRow("right for one, wrong for the other")
        << QByteArray("battery staple") << QByteArray("correct horse") << QStringLiteral("second")
        << false;
    QTest::newRow("a newer backup, wrong password")
        << QByteArray() << QByteArray("Correct horse") << QStringLiteral("first") << true;
    QTest::newRow("right for a newer one, wrong for the other")
        << QByteArray("battery staple") << QByteArray("correct horse") << QStringLiteral("second")
        << true;
}

// One password is tried on every encrypted backup to be loaded; a wrong one stops the export
// before anything is written.
void TestCli::wrongPassword()
{
    // Builds one or two locked backups, then runs export and tree with the same password and
    // expects the same refusal from both.
    QFETCH(QByteArray, otherPassword);
    QFETCH(QByteArray, given);
    QFETCH(QString, wrongFor);
    QFETCH(bool, newer);
    BackupRootBuilder root;
    BackupSpec first = lockedWith("correct horse");
    first.cellRows = fixes(3, qint64(timestampAt(2011, 3, 5, 12)));
    if (newer) {
        NewerBackupSpec spec;
        spec.encryption = first.encryption;
        spec.files = {newerFile(kCacheDomain, kCachePath, databaseBytes([&](const QString &db) {
            return writeLocationDb(db, first.cellRows, {});
        }))};
        QVERIFY(writeNewerBackup(root.root() + QStringLiteral("/first"), spec));
    } else {
        root.addBackup(QStringLiteral("first"), first);
    }
    if (!otherPassword.isEmpty()) {
        BackupSpec second = lockedWith(otherPassword);
        second.cellRows = fixes(3, qint64(timestampAt(2012, 3, 5, 12)));
        root.addBackup(QStringLiteral("second"), second);
    }
    ConnectionFiles catalogue(root.root());
    catalogue.fetchLogs();
    QString name;
    for (quint64 i = 0; i < catalogue.count(); ++i) {
        // The message names the backup, and the name holds more than the device name, so it is
        // taken from the catalogue.
        if (catalogue.objectAtIndex(i)->childPath().endsWith(wrongFor))
            name = catalogue.objectAtIndex(i)->name();
    }
    QVERIFY(!name.isEmpty());
    QTemporaryDir out, tmp;
    const QStringList before = snapshot(root.root());
    for (const QString &command : {QStringLiteral("export"), QStringLiteral("tree")}) {
        QStringList arguments {command, QStringLiteral("--password-file"), QStringLiteral("-")};
        if (command == u"export")
            arguments << QStringLiteral("--output") << out.filePath(QStringLiteral("x.kml"));
        // The line break ends the password, so an empty password arrives as an empty line and not
        // as missing input.
        const Run r = run(arguments, root.root(), given + '\n', tmp.path());
        // The status is 2, and the message must be the whole of standard error, so nothing else
        // may be reported with it.
        QCOMPARE(r.status, 2);
        QCOMPARE(r.err, "location-export: wrong password for " + name.toUtf8() + '\n');
        QCOMPARE(r.out, QByteArray());
    }
    // No output file may exist, not even an empty one, including when the first backup could be
    // opened.
    QCOMPARE(snapshot(out.path()), QStringList());
    QCOMPARE(snapshot(tmp.path()), QStringList());
    QCOMPARE(snapshot(root.root()), before);
}

// Without a password file, standard input that is a terminal is asked, echo off.
void TestCli::passwordAskedOnTheTerminal()
{
    // A pseudo-terminal stands in for the user's: the test holds the master side and the program
    // reads the other. O_NOCTTY keeps it from becoming the controlling terminal of the test.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0);
    const auto closeMaster = qScopeGuard([master] { ::close(master); });
    // The other side cannot be opened until both calls have succeeded.
    QVERIFY(grantpt(master) == 0 && unlockpt(master) == 0);
    const QString terminal = QString::fromLocal8Bit(ptsname(master));

    BackupRootBuilder root;
    BackupSpec locked = lockedWith("correct horse");
    locked.cellRows = fixes(3, qint64(timestampAt(2011, 3, 5, 12)));
    root.addBackup(QStringLiteral("b"), locked);
    ConnectionFiles catalogue(root.root());
    catalogue.fetchLogs();
    // Taken before any loading, as the prompt shows the name without a count.
    const QString name = catalogue.objectAtIndex(0)->name();

    QProcess p;
    p.setStandardInputFile(terminal);
    p.start(QStringLiteral(LOCATION_EXPORT),
        {QStringLiteral("--backup-root"), root.root(), QStringLiteral("tree")});
    QVERIFY(p.waitForStarted());
    // Type only once the prompt is there, so that echo is already off.
    QByteArray err;
    // The prompt may arrive in pieces, so each retry adds what has come since to the text read so
    // far.
    QTRY_VERIFY_WITH_TIMEOUT((err += p.readAllStandardError()).endsWith(": "), 20000);
    QCOMPARE(err, "Password for " + name.toUtf8() + ": ");
    // Thirteen characters and the line break that ends the input.
    QCOMPARE(::write(master, "correct horse\n", 14), ssize_t(14));
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    // The count of 3 shows that the password opened the database and not merely that the program
    // ended well.
    QVERIFY(p.readAllStandardOutput().startsWith(name.toUtf8() + ", 3\n"));
    // What the terminal showed: the line end, never the password.
    char shown[256];
    // Without this the read below would block if the terminal had shown nothing.
    fcntl(master, F_SETFL, O_NONBLOCK);
    const ssize_t n = ::read(master, shown, sizeof shown);
    // A failed or empty read becomes an empty array, so a negative length never reaches the
    // constructor.
    QVERIFY(!QByteArray(shown, n > 0 ? n : 0).contains("horse"));
}

void TestCli::echoRestoredOnSignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
}

// A signal that ends the program at the prompt leaves the terminal with echo on, as it found
// it, and the program ends by that signal.
void TestCli::echoRestoredOnSignal()
{
    // Stops the program at its password prompt with the signal of the row and reads the terminal
    // settings before, during and after.
    QFETCH(int, signal);
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0);
    const auto closeMaster = qScopeGuard([master] { ::close(master); });
    QVERIFY(grantpt(master) == 0 && unlockpt(master) == 0);
    const QString terminal = QString::fromLocal8Bit(ptsname(master));
    // The test keeps this side open too, so that it can read the settings and they outlast the
    // program.
    const int slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
    QVERIFY(slave >= 0);
    const auto closeSlave = qScopeGuard([slave] { ::close(slave); });
    termios before {};
    QVERIFY(tcgetattr(slave, &before) == 0);
    // Echo must be on at the start, or finding it on at the end would prove nothing.
    QVERIFY(before.c_lflag & ECHO);

    BackupRootBuilder root;
    BackupSpec locked = lockedWith("correct horse");
    locked.cellRows = fixes(3, qint64(timestampAt(2011, 3, 5, 12)));
    root.addBackup(QStringLiteral("b"), locked);
    QProcess p;
    p.setStandardInputFile(terminal);
    p.start(QStringLiteral(LOCATION_EXPORT),
        {QStringLiteral("--backup-root"), root.root(), QStringLiteral("tree")});
    QVERIFY(p.waitForStarted());
    QByteArray err;
    // The signal may be sent only once the prompt is there; before that, echo may not have been
    // turned off yet.
    QTRY_VERIFY_WITH_TIMEOUT((err += p.readAllStandardError()).endsWith(": "), 20000);
    termios quiet {};
    QVERIFY(tcgetattr(slave, &quiet) == 0);
    QVERIFY(!(quiet.c_lflag & ECHO)); // the prompt is there, echo off
    QCOMPARE(::kill(pid_t(p.processId()), signal), 0);
    QVERIFY(p.waitForFinished(20000));
    // QProcess reports death by a signal as a crash. A program that caught the signal and then
    // exited by itself would count as a normal exit.
    QCOMPARE(p.exitStatus(), QProcess::CrashExit);
    termios after {};
    QVERIFY(tcgetattr(slave, &after) == 0);
    QVERIFY(after.c_lflag & ECHO);
    QCOMPARE(p.readAllStandardOutput(), QByteArray());
}

void TestCli::nodeBeneathALockedBackup_data()
{
    QTest::addColumn<BackupSpec>("spec");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("why"); // after "no such node: NODE"; "%1": the backup's name
    BackupSpec locked = lockedWith("correct horse");
    locked.cellRows = fixes(3, qint64(timestampAt(2011, 3, 5, 12)));
    const QString password = QStringLiteral(
        ": the backup %1 is encrypted; give its password with --password-file FILE (- for "
        "standard input) or at the prompt on a terminal");
    // The node is the last argument in each row, because the test takes it from there to build the
    // message.
    QTest::newRow("tree") << locked
                          << QStringList {QStringLiteral("tree"), QStringLiteral("b/2011")}
                          << password;
    QTest::newRow("export") << locked
                            << QStringList {QStringLiteral("export"), QStringLiteral("-o"),
                                   QStringLiteral("-"), QStringLiteral("1/2011/3")}
                            << password;
    // Still encrypted, but the 13 bytes of text are no key bag, so the message must give the
    // reason in place of advice about the password.
    BackupSpec broken = locked;
    broken.encryption->keyBag = QByteArray("not a key bag");
    QTest::newRow("a key bag that cannot be used")
        << broken << QStringList {QStringLiteral("tree"), QStringLiteral("b/2011")}
        << QStringLiteral(": the backup %1 is encrypted and cannot be opened: malformed key bag: "
                          "a record's length runs past the end at byte 0");
}

// A node beneath a backup that stays locked cannot be found: the message says why and how to
// open it, not only that there is no such node.
void TestCli::nodeBeneathALockedBackup()
{
    QFETCH(BackupSpec, spec);
    QFETCH(QStringList, arguments);
    QFETCH(QString, why);
    BackupRootBuilder root;
    root.addBackup(QStringLiteral("b"), spec);
    ConnectionFiles catalogue(root.root());
    catalogue.fetchLogs();
    QCOMPARE(catalogue.count(), 1u);
    const Run r = run(arguments, root.root());
    // The error text is compared before the status, so a failure shows what the program said.
    QCOMPARE(r.err,
        (QStringLiteral("location-export: no such node: ") + arguments.last()
            + why.arg(catalogue.objectAtIndex(0)->name()) + QLatin1Char('\n'))
            .toUtf8());
    QCOMPARE(r.status, 2);
    QCOMPARE(r.out, QByteArray());
}

void TestCli::errors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("message");
    // Each message is a part of the expected error text. Status 2 stands for a bad command line or
    // an unknown node, 1 for output that cannot be written.
    QTest::newRow("no command") << QStringList {} << 2 << QByteArray("a command is needed");
    QTest::newRow("unknown command")
        << QStringList {QStringLiteral("show")} << 2 << QByteArray("unknown command: show");
    QTest::newRow("unknown option") << QStringList {QStringLiteral("--frobnicate"),
        QStringLiteral("list")} << 2 << QByteArray("frobnicate");
    QTest::newRow("export without --output")
        << QStringList {QStringLiteral("export")} << 2 << QByteArray("--output");
    // The shared root has two backups, so position 9 names none.
    QTest::newRow("backup that is not there") << QStringList {QStringLiteral("tree"),
        QStringLiteral("9")} << 2 << QByteArray("no such node: 9");
    QTest::newRow("month 13") << QStringList {QStringLiteral("tree"),
        QStringLiteral("alpha/2012/13")}
                              << 2 << QByteArray("no such node: alpha/2012/13");
    // The year is a valid one, but the backup has no fixes in it, and that too counts as no such
    // node.
    QTest::newRow("year without fixes") << QStringList {QStringLiteral("export"),
        QStringLiteral("-o"), QStringLiteral("-"), QStringLiteral("alpha/1999")}
                                        << 2 << QByteArray("no such node: alpha/1999");
    QTest::newRow("unknown format") << QStringList {QStringLiteral("export"),
        QStringLiteral("--format"), QStringLiteral("shp"), QStringLiteral("-o"),
        QStringLiteral("-")} << 2 << QByteArray("unknown format: shp");
    QTest::newRow("format outside export")
        << QStringList {QStringLiteral("tree"), QStringLiteral("--format"), QStringLiteral("gpx")}
        << 2 << QByteArray("--format belongs to export");
    // The folder is missing, so the file cannot be created; the message has to name the path.
    QTest::newRow("unwritable output, gpx")
        << QStringList {QStringLiteral("export"), QStringLiteral("-f"), QStringLiteral("gpx"),
               QStringLiteral("--output"), QStringLiteral("/nonexistent-dir/x.gpx")}
        << 1 << QByteArray("/nonexistent-dir/x.gpx");
    QTest::newRow("unwritable output") << QStringList {QStringLiteral("export"),
        QStringLiteral("--output"), QStringLiteral("/nonexistent-dir/x.kml")}
                                       << 1 << QByteArray("/nonexistent-dir/x.kml");
}

// Runs on the shared root of readable backups, so the arguments alone cause the error. Nothing may
// go to standard output.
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

void TestCli::backupRoots_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("devices"); // list, newest first; empty for an error
    // Only the first word of each device name is compared, as the rest of the column varies.
    QTest::newRow("folder of backups") << "backups" << 0 << QStringList {"Newer", "Older"};
    QTest::newRow("one backup folder") << "one backup" << 0 << QStringList {"Older"};
    QTest::newRow("one backup folder, trailing slash")
        << "one backup/" << 0 << QStringList {"Older"};
    QTest::newRow("one newer backup folder") << "newer" << 0 << QStringList {"Newest"};
    QTest::newRow("readable folder without backups") << "empty" << 0 << QStringList();
    QTest::newRow("missing folder") << "missing" << 2 << QStringList();
    QTest::newRow("a file, not a folder") << "file" << 2 << QStringList();
}

void TestCli::backupRoots()
{
    QFETCH(QString, kind);
    QFETCH(int, status);
    QFETCH(QStringList, devices);
    QTemporaryDir scratch;
    QString dir = root_.root();
    QByteArray message;
    if (kind.startsWith(QLatin1String("one backup"))) {
        // The words "one backup" have 10 characters, so what follows them in the row's name,
        // nothing or a slash, is added to the path.
        dir = root_.root() + QStringLiteral("/alpha") + kind.mid(10);
    } else if (kind == QLatin1String("newer")) {
        dir = scratch.path() + QStringLiteral("/newer");
        NewerBackupSpec spec;
        spec.info[QStringLiteral("Device Name")] = QStringLiteral("Newest");
        spec.files = {newerFile(kCacheDomain, kCachePath, databaseBytes([](const QString &path) {
            return writeLocationDb(path, {{1.0, 2.0, 330000000.0}}, {});
        }))};
        QVERIFY(writeNewerBackup(dir, spec));
    } else if (kind == QLatin1String("empty")) {
        // The folder exists and holds nothing, which is no error: the list is empty and the status
        // is 0.
        dir = scratch.path();
    } else if (kind == QLatin1String("missing")) {
        dir = scratch.path() + QStringLiteral("/gone");
        message = "location-export: no such folder: " + dir.toUtf8() + '\n';
    } else if (kind == QLatin1String("file")) {
        // The file has a name found in real backups, but a path to a file must be refused whatever
        // it is called.
        dir = scratch.path() + QStringLiteral("/Info.plist");
        QVERIFY(writeFile(dir, "text"));
        // The reason is the system's own text for "not a directory", so it is asked for here and
        // not spelled out.
        message = "location-export: " + dir.toUtf8() + ": "
            + QString::fromLocal8Bit(std::strerror(ENOTDIR)).toUtf8() + '\n';
    }

    const Run listed = run({QStringLiteral("list")}, dir);
    QCOMPARE(listed.status, status);
    QCOMPARE(listed.err, message);
    QStringList shown;
    for (const QByteArray &line : listed.out.split('\n')) {
        // Takes the second column and cuts it at the first space: "Newer Phone" and what follows
        // becomes "Newer".
        if (!line.isEmpty())
            shown.append(
                QString::fromUtf8(line.split('\t').value(1)).section(QLatin1Char(' '), 0, 0));
    }
    // Without creation dates the order is not fixed.
    if (!QFileInfo(root_.root() + QStringLiteral("/alpha")).birthTime().isValid()) {
        shown.sort();
        devices.sort();
    }
    QCOMPARE(shown, devices);
    // The path is listed in its clean form, so a trailing slash given on the command line is gone.
    if (kind.startsWith(QLatin1String("one backup")))
        QVERIFY(listed.out.contains('\t' + QDir::cleanPath(dir).toUtf8() + '\t'));

    // Export: an error writes nothing; no backups is a document without placemarks.
    const QString output = scratch.path() + QStringLiteral("/out.kml");
    const Run exported = run({QStringLiteral("export"), QStringLiteral("-o"), output}, dir);
    QCOMPARE(exported.status, status);
    QCOMPARE(exported.err, message);
    // The file exists exactly when the run succeeded, so even a root without backups gives a
    // document.
    QCOMPARE(QFileInfo::exists(output), status == 0);
}

// Many backups, bad manifests among good ones: the reader's complaints, then the scan notes,
// each in the order the root lists its folders, as a scan of one folder after the other gives.
void TestCli::scanMessagesInListingOrder()
{
    // The last value counts the kinds before it, and also stands for a directory entry that is not
    // one of the backups made here.
    enum Kind { Good, BadMbdb, BadMbdx, BothBad, TooLarge, NoInfo, Kinds };
    // The length is given because the last byte is zero.
    const QByteArray badMbdb("mbdX\x05\x00", 6), badMbdx("mbdX\x02\x00", 6);
    BackupRootBuilder root;
    QHash<QString, Kind> kinds;
    // Makes 18 backups, three of each kind in turn: backup7 has kind 1, a bad mbdb header.
    for (int i = 0; i < 3 * Kinds; ++i) {
        const Kind kind = Kind(i % Kinds);
        const QString name = QStringLiteral("backup%1").arg(i);
        BackupSpec spec;
        spec.info[QStringLiteral("Device Name")] = name;
        if (kind == BadMbdb || kind == BothBad)
            spec.mbdbFile = std::optional<QByteArray>(badMbdb);
        if (kind == BadMbdx || kind == BothBad)
            spec.mbdxFile = std::optional<QByteArray>(badMbdx);
        const QString folder = root.addBackup(name, spec);
        // One byte more than 256 MiB. Resizing reaches that size without the test having to write
        // the content.
        if (kind == TooLarge)
            QVERIFY(
                QFile::resize(folder + QStringLiteral("/Manifest.mbdb"), (qint64(256) << 20) + 1));
        if (kind == NoInfo)
            QVERIFY(QFile::remove(folder + QStringLiteral("/Info.plist")));
        kinds.insert(name, kind);
    }

    QByteArray complaints, notes;
    QStringList listed;
    // Reads the folder with the system call because QDir would sort it, and the messages are
    // expected in the unsorted order.
    DIR *dir = ::opendir(QFile::encodeName(root.root()).constData());
    QVERIFY(dir);
    while (const dirent *entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        // The entries "." and ".." are not in the table and fall to the default, which adds
        // nothing.
        switch (kinds.value(name, Kinds)) {
        case Good:
            listed.append(name);
            break;
        case BadMbdb:
            complaints += "Bad header found for mbdb file";
            break;
        case BadMbdx:
            complaints += "Bad header found for mbdx file";
            break;
        case BothBad:
            // The two complaints have no line break or space between them, and none follows them.
            complaints += "Bad header found for mbdb fileBad header found for mbdx file";
            break;
        case TooLarge:
            notes += "location-export: skipped " + name.toUtf8() + ": manifest too large\n";
            break;
        case NoInfo:
        // A folder without its Info.plist is passed over silently, with neither a row nor a
        // message.
        case Kinds:
            break;
        }
    }
    ::closedir(dir);

    const Run r = run({QStringLiteral("list")}, root.root());
    QCOMPARE(r.status, 0);
    // All complaints come before the first note, although the folders that cause them are mixed.
    QCOMPARE(r.err, complaints + notes);
    QStringList shown;
    for (const QByteArray &line : r.out.split('\n')) {
        if (!line.isEmpty())
            shown.append(
                QString::fromUtf8(line.split('\t').value(1)).section(QLatin1Char(' '), 0, 0));
    }
    // Rows follow creation time and not the folder order, so only which backups are shown is
    // compared. Those with a bad header or too large a manifest must be missing.
    shown.sort();
    listed.sort();
    QCOMPARE(shown, listed);
}

// Looks for words the help must contain, commands, options, formats and the notes on unreadable
// backups, without fixing its wording.
void TestCli::help()
{
    const Run r = run({QStringLiteral("--help")});
    QCOMPARE(r.status, 0);
    for (const char *word :
        {"list", "tree", "days", "export", "--backup-root", "--output", "NODE", "Example",
            "--format", "gpx", "geojson", "csv", "encrypted", "not a readable database"})
        QVERIFY2(r.out.contains(word), word);
    // --help lists --help-all, which must answer too rather than ask for a command.
    const Run all = run({QStringLiteral("--help-all")});
    QCOMPARE(all.status, 0);
    // Both options must print the same text.
    QCOMPARE(all.out, r.out);
}

// A core application is enough, as the tests show no windows. The generated file included after it
// is needed because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
