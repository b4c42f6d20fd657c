// The command line where the world is hostile: destinations that are full, closed, devices,
// pipes or other users' links, and backup roots that hide or break what they hold. Each case
// ends with its message and exit status, and leaves the old file as it was.
#include "BackupBuilder.h"
#include "ConnectionFiles.h"
#include "SystemMessage.h"
#include "Timestamps.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>

using namespace fixtures;

namespace {

const QByteArray kOld = "old contents";

struct Run {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

enum class Stdout { Pipe, Full, Closed };

struct RunOptions {
    Stdout stdoutTo = Stdout::Pipe;
    QByteArray enospcAfter; // the seam's byte count; empty: no seam
    rlim_t addressSpace = 0; // bytes; 0: no limit
    QString asUser; // a program that runs the rest as another user (root reads every folder)
    rlim_t processes = 0; // the user's processes and threads; 0: no limit
    bool noUnnamedFiles = false; // as on a file system without O_TMPFILE (a seam)
};

// The seams asked for, preloaded; the sanitizers' runtime, which would otherwise refuse to
// start behind them, told to let them be.
void preloadSeams(QProcessEnvironment &env, const QStringList &seams)
{
    if (seams.isEmpty())
        return;
    env.insert(QStringLiteral("LD_PRELOAD"), seams.join(QLatin1Char(':')));
    env.insert(QStringLiteral("ASAN_OPTIONS"),
        env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
}

struct Stdin {
    std::optional<QByteArray> input; // written to standard input, which is then closed
    bool closed = false;
};

Run run(const QString &root, const QStringList &arguments, const RunOptions &options = {},
    const Stdin &in = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QStringList seams;
    if (!options.enospcAfter.isEmpty()) {
        seams << QStringLiteral(ENOSPC_SEAM);
        env.insert(
            QStringLiteral("LB_TEST_ENOSPC_AFTER"), QString::fromLatin1(options.enospcAfter));
    }
    if (options.noUnnamedFiles) {
        seams << QStringLiteral(STALL_SEAM);
        env.insert(QStringLiteral("LB_TEST_NO_TMPFILE"), QStringLiteral("1"));
    }
    preloadSeams(env, seams);
    p.setProcessEnvironment(env);
    if (options.stdoutTo == Stdout::Full)
        p.setStandardOutputFile(QStringLiteral("/dev/full"));
    const rlim_t space = options.addressSpace;
    const rlim_t processes = options.processes;
    const bool closed = options.stdoutTo == Stdout::Closed;
    const bool stdinClosed = in.closed;
    p.setChildProcessModifier([space, processes, closed, stdinClosed] {
        if (closed)
            ::close(STDOUT_FILENO);
        if (stdinClosed)
            ::close(STDIN_FILENO);
        if (space) {
            const rlimit limit {space, space};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        if (processes) {
            const rlimit limit {processes, processes};
            ::setrlimit(RLIMIT_NPROC, &limit);
        }
    });
    const QStringList command
        = QStringList {QStringLiteral(LOCATION_EXPORT), QStringLiteral("--backup-root"), root}
        + arguments;
    if (options.asUser.isEmpty())
        p.start(command.first(), command.mid(1));
    else
        p.start(options.asUser,
            QStringList {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                QStringLiteral("--clear-groups")}
                + command);
    if (in.input) {
        p.write(*in.input);
        p.closeWriteChannel();
    }
    if (!p.waitForFinished(60000))
        return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
        p.readAllStandardError()};
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

bool builtWithSanitizers()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
}

// Root passes every permission and limit, so a test run as root runs the command as another
// user; false when the tool for that is not there.
bool asAnotherUserWhenRoot(RunOptions &options)
{
    if (::geteuid() != 0)
        return true;
    options.asUser = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    return !options.asUser.isEmpty();
}

// A backup root that the other user may read.
bool openToOthers(const BackupRootBuilder &root)
{
    return QFile::setPermissions(root.root(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
            | QFile::ExeOther);
}

// Prepares the destination folder; gives the destination to name on the command line.
using Destination = std::function<QString(const QString &folder)>;
using RootSetup = std::function<void(BackupRootBuilder &root)>;

} // namespace

Q_DECLARE_METATYPE(Destination)
Q_DECLARE_METATYPE(RootSetup)
Q_DECLARE_METATYPE(RunOptions)
Q_DECLARE_METATYPE(Stdin)

class TestCliHostile : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void destinations_data();
    void destinations();
    void fullFileSystem();
    void roots_data();
    void roots();
    void unreadable_data();
    void unreadable();
    void noThreadToSpare();
    void encryptedBeyondMemory();
    void insideABackup_data();
    void insideABackup();
    void interruptedExport_data();
    void interruptedExport();
    void replacedFileKeepsItsOwner_data();
    void replacedFileKeepsItsOwner();
    void passwordInput_data();
    void passwordInput();

private:
    BackupRootBuilder root_;
};

void TestCliHostile::initTestCase()
{
    BackupSpec phone;
    phone.info[QStringLiteral("Device Name")] = QStringLiteral("Phone");
    for (int i = 0; i < 200; ++i)
        phone.cellRows.append({1.0 + i * 1e-3, 2.0, qint64(timestampAt(2012, 3, 5, 12)) + i});
    root_.addBackup(QStringLiteral("phone"), phone);
}

void TestCliHostile::destinations_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Destination>("destination"); // null: the arguments name none
    QTest::addColumn<RunOptions>("options");
    QTest::addColumn<bool>("needsRoot");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("err"); // "%1": the destination
    QTest::addColumn<QByteArray>("victim"); // what the old file holds afterwards; empty: none

    const QStringList toStdout {
        QStringLiteral("export"), QStringLiteral("-o"), QStringLiteral("-")};
    const QStringList list {QStringLiteral("list")};
    const QStringList tree {QStringLiteral("tree")};
    const QString noSpace = QStringLiteral("location-export: cannot write to standard output: ")
        + systemMessage(ENOSPC) + QLatin1Char('\n');
    const QString closed = QStringLiteral("location-export: cannot write to standard output: ")
        + systemMessage(EBADF) + QLatin1Char('\n');
    const QString noSpaceIn
        = QStringLiteral("location-export: %1: ") + systemMessage(ENOSPC) + QLatin1Char('\n');
    const QString closedIn
        = QStringLiteral("location-export: %1: ") + systemMessage(EBADF) + QLatin1Char('\n');
    const RunOptions full {Stdout::Full, {}, 0, {}};
    const RunOptions shut {Stdout::Closed, {}, 0, {}};
    QTest::newRow("export -o - onto /dev/full")
        << toStdout << Destination() << full << false << 1 << noSpace << QByteArray();
    QTest::newRow("list onto /dev/full")
        << list << Destination() << full << false << 1 << noSpace << QByteArray();
    QTest::newRow("tree onto /dev/full")
        << tree << Destination() << full << false << 1 << noSpace << QByteArray();
    QTest::newRow("export -o - with standard output closed")
        << toStdout << Destination() << shut << false << 1 << closed << QByteArray();
    QTest::newRow("tree with standard output closed")
        << tree << Destination() << shut << false << 1 << closed << QByteArray();

    const QStringList toFile {QStringLiteral("export"), QStringLiteral("-o")};
    const Destination oldFile = [](const QString &folder) {
        const QString path = folder + QStringLiteral("/old.kml");
        writeFile(path, kOld);
        return path;
    };
    QTest::newRow("a file system that fills after 1,000 bytes")
        << toFile << oldFile << RunOptions {Stdout::Pipe, "1000", 0, {}} << false << 1 << noSpaceIn
        << kOld;
    QTest::newRow("a file system with no room left")
        << toFile << oldFile << RunOptions {Stdout::Pipe, "0", 0, {}} << false << 1 << noSpaceIn
        << kOld;
    QTest::newRow("/dev/full as the file")
        << toFile << Destination([](const QString &) { return QStringLiteral("/dev/full"); })
        << RunOptions() << false << 1 << noSpaceIn << QByteArray();
    QTest::newRow("/dev/stdout as the file, onto /dev/full")
        << toFile << Destination([](const QString &) { return QStringLiteral("/dev/stdout"); })
        << full << false << 1 << noSpaceIn << QByteArray();
    QTest::newRow("/dev/stdout as the file, standard output closed")
        << toFile << Destination([](const QString &) { return QStringLiteral("/dev/stdout"); })
        << shut << false << 1 << closedIn << QByteArray();
    QTest::newRow("/dev/null as the file")
        << toFile << Destination([](const QString &) { return QStringLiteral("/dev/null"); })
        << RunOptions() << false << 0 << QString() << QByteArray();
    // Someone else's link in a sticky folder anyone may write to, pointing at a file of the
    // caller's: following it would replace that file with whatever the link's owner chose.
    QTest::newRow("another user's link in a sticky, world-writable folder")
        << toFile << Destination([](const QString &folder) {
               writeFile(folder + QStringLiteral("/old.kml"), kOld);
               const QString shared = folder + QStringLiteral("/shared");
               QDir().mkdir(shared);
               ::chmod(QFile::encodeName(shared), 01777);
               const QString link = shared + QStringLiteral("/trip.kml");
               QFile::link(folder + QStringLiteral("/old.kml"), link);
               ::lchown(QFile::encodeName(link), 65534, 65534);
               return link;
           })
        << RunOptions() << true << 1
        << QStringLiteral("location-export: %1: refusing to follow a link owned by another user\n")
        << kOld;
}

void TestCliHostile::destinations()
{
    QFETCH(QStringList, arguments);
    QFETCH(Destination, destination);
    QFETCH(RunOptions, options);
    QFETCH(bool, needsRoot);
    QFETCH(int, status);
    QFETCH(QString, err);
    QFETCH(QByteArray, victim);
    if (needsRoot && ::geteuid() != 0)
        QSKIP("giving a link to another user needs root");

    QTemporaryDir folder;
    QString target;
    if (destination) {
        target = destination(folder.path());
        arguments << target;
    }
    const QStringList before = entries(folder.path());
    const Run r = run(root_.root(), arguments, options);
    QCOMPARE(r.err, err.contains(QLatin1String("%1")) ? err.arg(target).toUtf8() : err.toUtf8());
    QCOMPARE(r.status, status);
    if (!victim.isEmpty())
        QCOMPARE(readAll(folder.filePath(QStringLiteral("old.kml"))), victim);
    QCOMPARE(entries(folder.path()), before); // no temporary file left behind
}

// A real full file system, where one can be mounted.
void TestCliHostile::fullFileSystem()
{
    QTemporaryDir folder;
    const QByteArray mountPoint = QFile::encodeName(folder.path());
    if (::geteuid() != 0 || ::mount("tmpfs", mountPoint, "tmpfs", 0, "size=64k") != 0)
        QSKIP("cannot mount a small file system here (needs root)");
    const auto unmount = qScopeGuard([&] { ::umount(mountPoint); });
    const QString old = folder.filePath(QStringLiteral("old.kml"));
    QVERIFY(writeFile(old, kOld));
    // Leave less room than the document needs.
    QFile filler(folder.filePath(QStringLiteral("filler")));
    QVERIFY(filler.open(QIODevice::WriteOnly));
    while (filler.write(QByteArray(4096, 'f')) > 0 && filler.flush()) { }
    filler.close();
    const QStringList before = entries(folder.path());

    const Run r = run(root_.root(), {QStringLiteral("export"), QStringLiteral("-o"), old});
    QCOMPARE(
        r.err, "location-export: " + old.toUtf8() + ": " + systemMessage(ENOSPC).toUtf8() + '\n');
    QCOMPARE(r.status, 1);
    QCOMPARE(readAll(old), kOld);
    QCOMPARE(entries(folder.path()), before);
}

void TestCliHostile::roots_data()
{
    QTest::addColumn<RootSetup>("setup");
    QTest::addColumn<RunOptions>("options");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("out"); // the lines of "list" or "tree" that must be there
    QTest::addColumn<QByteArray>("err"); // "%1": the root

    const QStringList list {QStringLiteral("list")};
    const auto good = [](BackupRootBuilder &root) {
        BackupSpec contents;
        contents.info[QStringLiteral("Device Name")] = QStringLiteral("Good");
        contents.cellRows = {{1.0, 2.0, qint64(timestampAt(2012, 3, 5, 12))}};
        root.addBackup(QStringLiteral("good"), contents);
    };
    const QByteArray goodListed = "\tGood ";

    QTest::newRow("the root a link to itself")
        << RootSetup([](BackupRootBuilder &root) {
               QDir(root.root()).removeRecursively();
               QFile::link(root.root(), root.root());
           })
        << RunOptions() << list << 2 << QByteArray()
        << "location-export: %1: " + systemMessage(ELOOP).toUtf8() + '\n';
    // A sparse file: no room on disk, only a reader that believes its size.
    const auto oversized = [good](qint64 size) {
        return RootSetup([good, size](BackupRootBuilder &root) {
            good(root);
            BackupSpec contents;
            contents.cellRows = {{1.0, 2.0, qint64(timestampAt(2012, 3, 5, 12))}};
            QFile mbdb(
                root.addBackup(QStringLiteral("big"), contents) + QStringLiteral("/Manifest.mbdb"));
            mbdb.open(QIODevice::ReadWrite);
            mbdb.resize(size);
        });
    };
    const QByteArray tooLarge = "location-export: skipped big: manifest too large\n";
    QTest::newRow("a 6 GB manifest beside a good backup")
        << oversized(qint64(6) << 30) << RunOptions() << list << 0 << goodListed << tooLarge;
    // Within the bound, but more than the memory the process may have: the scan reads a
    // manifest a window at a time, so a large one costs no memory of its own, but it keeps the
    // records that name the database, here some 200 MB of them; the allocation fails while
    // that one backup is read. The sanitizers' allocator ends the program instead.
    const auto crowded = [good](BackupRootBuilder &root) {
        good(root);
        BackupSpec contents;
        contents.cellRows = {{1.0, 2.0, qint64(timestampAt(2012, 3, 5, 12))}};
        QFile mbdb(
            root.addBackup(QStringLiteral("big"), contents) + QStringLiteral("/Manifest.mbdb"));
        MbdbRecord record; // the largest a record can be: 255 properties of the longest texts
        record.filename = kLocationDbName;
        record.properties.fill({QByteArray(0xFFFE, 'k'), QByteArray(0xFFFE, 'v')}, 255);
        const QByteArray bytes = mbdbBytes({record}).mid(6);
        mbdb.open(QIODevice::Append);
        for (int i = 0; i < 6; ++i)
            mbdb.write(bytes);
    };
    const RunOptions lowMemory {Stdout::Pipe, {}, rlim_t(300) << 20, {}};
    if (!builtWithSanitizers()) {
        QTest::newRow("a large manifest within the bound, little memory") << oversized(qint64(200)
            << 20) << lowMemory << list << 0 << QByteArray("\tiPhone ") << QByteArray();
        QTest::newRow("memory running out while a manifest is read")
            << RootSetup(crowded) << lowMemory << list << 0 << goodListed << tooLarge;
    }
    QTest::newRow("a folder name that is not UTF-8")
        << RootSetup([good](BackupRootBuilder &root) {
               good(root);
               const QByteArray raw = QFile::encodeName(root.root()) + "/Ger\xe4t\x1b";
               ::mkdir(raw.constData(), 0755);
           })
        << RunOptions() << list << 0 << goodListed
        << QByteArray("location-export: skipped Ger\\xe4t\\x1b: its name is not valid UTF-8\n");
    QTest::newRow("control characters in a device name") << RootSetup([](BackupRootBuilder &root) {
        BackupSpec contents;
        contents.binaryPlist = true; // XML cannot hold these characters
        contents.info[QStringLiteral("Device Name")]
            = QStringLiteral("Tab\there\nnew line\x1b[31mred\x07\x7f");
        contents.cellRows = {{1.0, 2.0, qint64(timestampAt(2012, 3, 5, 12))}};
        root.addBackup(QStringLiteral("odd\tfolder"), contents);
    }) << RunOptions() << list << 0 << QByteArray("1\tTab\\there\\nnew line\\x1b[31mred\\x07\\x7f ")
                                                         << QByteArray();
    QTest::newRow("control characters in a device name, tree")
        << RootSetup([](BackupRootBuilder &root) {
               BackupSpec contents;
               contents.binaryPlist = true;
               contents.info[QStringLiteral("Device Name")] = QStringLiteral("A\x1b]0;title\x07");
               contents.cellRows = {{1.0, 2.0, qint64(timestampAt(2012, 3, 5, 12))}};
               root.addBackup(QStringLiteral("b"), contents);
           })
        << RunOptions() << QStringList {QStringLiteral("tree")} << 0
        << QByteArray("A\\x1b]0;title\\x07 ") << QByteArray();
}

void TestCliHostile::roots()
{
    QFETCH(RootSetup, setup);
    QFETCH(RunOptions, options);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);

    BackupRootBuilder root;
    setup(root);
    const auto tidy = qScopeGuard([&] {
        // Names that are not UTF-8 cannot be removed through QDir.
        const QByteArray folder = QFile::encodeName(root.root());
        ::rmdir((folder + "/Ger\xe4t\x1b").constData());
        QFile::remove(root.root());
    });
    const Run r = run(root.root(), arguments, options);
    QCOMPARE(r.err, err.contains("%1") ? QString::fromUtf8(err).arg(root.root()).toUtf8() : err);
    QCOMPARE(r.status, status);
    QVERIFY2(r.out.contains(out), r.out.constData());
    // One line per backup, four columns: a name cannot add lines or columns.
    if (arguments == QStringList {QStringLiteral("list")}) {
        for (const QByteArray &line : r.out.split('\n')) {
            if (!line.isEmpty())
                QCOMPARE(line.count('\t'), 3);
        }
    }
}

void TestCliHostile::unreadable_data()
{
    QTest::addColumn<bool>("wholeRoot");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("err"); // "%1": the root
    QTest::newRow("a backup folder that cannot be opened")
        << false << 0
        << "location-export: skipped locked: " + systemMessage(EACCES).toUtf8() + '\n';
    QTest::newRow("a backup root that cannot be listed")
        << true << 2 << "location-export: %1: " + systemMessage(EACCES).toUtf8() + '\n';
}

void TestCliHostile::unreadable()
{
    QFETCH(bool, wholeRoot);
    QFETCH(int, status);
    QFETCH(QByteArray, err);
    RunOptions options;
    if (!asAnotherUserWhenRoot(options))
        QSKIP("root reads every folder, and setpriv is not there to run as another user");
    BackupRootBuilder root;
    QVERIFY(openToOthers(root));
    BackupSpec contents;
    contents.info[QStringLiteral("Device Name")] = QStringLiteral("Good");
    contents.cellRows = {{1.0, 2.0, qint64(timestampAt(2012, 3, 5, 12))}};
    root.addBackup(QStringLiteral("good"), contents);
    const QString locked = root.addBackup(QStringLiteral("locked"), contents);
    // Readable but no backup: passed over in silence.
    QVERIFY(QDir(root.root()).mkdir(QStringLiteral("photos")));
    const QString closed = wholeRoot ? root.root() : locked;
    // Owned by root when run as root, so that the other user may not open it.
    QVERIFY(QFile::setPermissions(closed, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    if (::geteuid() != 0)
        QVERIFY(QFile::setPermissions(closed, QFileDevice::Permissions()));
    const auto reopen = qScopeGuard([&] {
        QFile::setPermissions(closed, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });

    const Run r = run(root.root(), {QStringLiteral("list")}, options);
    QCOMPARE(r.err, err.contains("%1") ? QString::fromUtf8(err).arg(root.root()).toUtf8() : err);
    QCOMPARE(r.status, status);
    if (!wholeRoot)
        QVERIFY2(r.out.startsWith("1\tGood "), r.out.constData());
}

// Where no thread can be started, the export is written in turn: the same document.
void TestCliHostile::noThreadToSpare()
{
    // The leak checker needs a thread of its own at exit.
    if (builtWithSanitizers())
        QSKIP("the sanitizers' runtime cannot run without a thread to spare");
    RunOptions options;
    options.processes = 1;
    if (!asAnotherUserWhenRoot(options))
        QSKIP("root may start any thread, and setpriv is not there to run as another user");
    BackupRootBuilder root;
    QVERIFY(openToOthers(root));
    BackupSpec phone;
    phone.info[QStringLiteral("Device Name")] = QStringLiteral("Phone");
    for (int i = 0; i < 200; ++i)
        phone.cellRows.append({1.0 + i * 1e-3, 2.0, qint64(timestampAt(2012, 3, 5, 12)) + i});
    root.addBackup(QStringLiteral("phone"), phone);
    QTemporaryDir folder;
    QVERIFY(QFile::setPermissions(folder.path(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
            | QFile::WriteOther | QFile::ExeOther));
    const QString expected = folder.filePath(QStringLiteral("expected.kml"));
    const QString limited = folder.filePath(QStringLiteral("limited.kml"));

    QCOMPARE(
        run(root.root(), {QStringLiteral("export"), QStringLiteral("-o"), expected}).status, 0);
    const Run r
        = run(root.root(), {QStringLiteral("export"), QStringLiteral("-o"), limited}, options);
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.status, 0);
    QCOMPARE(readAll(limited), readAll(expected));
}

// An encrypted database within the bound whose memory cannot be had (a sparse file, under an
// address-space limit): that backup says so and shows no fixes, the others are read.
void TestCliHostile::encryptedBeyondMemory()
{
    if (builtWithSanitizers())
        QSKIP("the sanitizers' allocator ends the program when memory runs out");
    BackupRootBuilder root;
    BackupSpec contents;
    contents.encryption.emplace();
    contents.info[QStringLiteral("Device Name")] = QStringLiteral("Good");
    contents.cellRows = {{1.0, 2.0, qint64(timestampAt(2012, 3, 5, 12))}};
    root.addBackup(QStringLiteral("good"), contents);
    contents.info[QStringLiteral("Device Name")] = QStringLiteral("Big");
    const qint64 size = qint64(1) << 30;
    QFile big(root.addBackup(QStringLiteral("big"), contents) + QLatin1Char('/')
        + QLatin1String(kLocationFileId));
    QVERIFY(big.open(QIODevice::ReadWrite) && big.resize(size));
    big.close();
    ConnectionFiles catalogue(root.root());
    catalogue.fetchLogs();
    QCOMPARE(catalogue.count(), 2u);
    const bool bigFirst = catalogue.objectAtIndex(0)->deviceName() == u"Big";
    const QString bigName = catalogue.objectAtIndex(bigFirst ? 0 : 1)->name();
    const QString goodName = catalogue.objectAtIndex(bigFirst ? 1 : 0)->name();
    QTemporaryDir secrets;
    const QString password = secrets.filePath(QStringLiteral("password"));
    QVERIFY(writeFile(password, contents.encryption->password + '\n'));

    RunOptions options;
    options.addressSpace = rlim_t(300) << 20;
    const Run r = run(root.root(),
        {QStringLiteral("tree"), QStringLiteral("--password-file"), password}, options);
    QCOMPARE(r.err,
        bigName.toUtf8() + ": too large to decrypt in memory (" + QByteArray::number(size)
            + " bytes)\n");
    QCOMPARE(r.status, 0);
    QVERIFY2(r.out.contains(bigName.toUtf8() + "\n"), r.out.constData());
    QVERIFY2(r.out.contains(goodName.toUtf8() + ", 1\n"), r.out.constData());
}

namespace {

// Every entry beneath `folder` with what it is: inode, size and change time, and a small
// file's bytes (a sparse manifest of gigabytes is not read).
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> contents;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st;
        if (::lstat(QFile::encodeName(path), &st) != 0)
            continue;
        QByteArray what = QByteArray::number(quint64(st.st_ino)) + ' '
            + QByteArray::number(qint64(st.st_size)) + ' '
            + QByteArray::number(qint64(st.st_ctim.tv_sec)) + '.'
            + QByteArray::number(qint64(st.st_ctim.tv_nsec));
        if (S_ISREG(st.st_mode) && st.st_size < (1 << 20))
            what += ' ' + readAll(path);
        contents.insert(path, what);
    }
    return contents;
}

// Makes what a destination needs below the backup root or the folder outside it; gives the
// destination to name on the command line, empty when it cannot be made here.
using BackupDestination = std::function<QString(const QString &root, const QString &outside)>;

} // namespace

Q_DECLARE_METATYPE(BackupDestination)

void TestCliHostile::insideABackup_data()
{
    QTest::addColumn<BackupDestination>("destination");
    QTest::addColumn<bool>("backupAsRoot"); // --backup-root names the backup "phone" itself
    QTest::addColumn<QString>("backup"); // the name the refusal gives; empty: written

    const QString db = QStringLiteral("/phone/") + QLatin1String(kLocationFileId);
    QTest::newRow("the database's file")
        << BackupDestination([db](const QString &root, const QString &) { return root + db; })
        << false << QStringLiteral("phone");
    QTest::newRow("a new file in a backup") << BackupDestination(
        [](const QString &root, const QString &) {
            return root + QStringLiteral("/phone/trip.kml");
        }) << false << QStringLiteral("phone");
    QTest::newRow("the backup folder itself") << BackupDestination(
        [](const QString &root, const QString &) { return root + QStringLiteral("/phone"); })
                                              << false << QStringLiteral("phone");
    QTest::newRow("a link to its Info.plist") << BackupDestination(
        [](const QString &root, const QString &outside) {
            const QString link = outside + QStringLiteral("/trip.kml");
            QFile::link(root + QStringLiteral("/phone/Info.plist"), link);
            return link;
        }) << false << QStringLiteral("phone");
    QTest::newRow("a dangling link into it") << BackupDestination(
        [](const QString &root, const QString &outside) {
            const QString link = outside + QStringLiteral("/trip.kml");
            QFile::link(root + QStringLiteral("/phone/new.kml"), link);
            return link;
        }) << false << QStringLiteral("phone");
    QTest::newRow("a file in a link to the backup folder") << BackupDestination(
        [](const QString &root, const QString &outside) {
            QFile::link(root + QStringLiteral("/phone"), outside + QStringLiteral("/view"));
            return outside + QStringLiteral("/view/trip.kml");
        }) << false << QStringLiteral("phone");
    // Another name of the same folder, which no link shows: only its device and inode tell.
    QTest::newRow("a file in a bind mount of the backup") << BackupDestination(
        [](const QString &root, const QString &outside) {
            const QString view = outside + QStringLiteral("/view");
            QDir().mkdir(view);
            if (::geteuid() != 0
                || ::mount(QFile::encodeName(root + QStringLiteral("/phone")),
                       QFile::encodeName(view), nullptr, MS_BIND, nullptr)
                    != 0)
                return QString();
            return view + QStringLiteral("/trip.kml");
        }) << false << QStringLiteral("phone");
    QTest::newRow("a backup skipped for its manifest") << BackupDestination(
        [](const QString &root, const QString &) { return root + QStringLiteral("/big/trip.kml"); })
                                                       << false << QStringLiteral("big");
    QTest::newRow("a backup without location data") << BackupDestination(
        [](const QString &root, const QString &) {
            return root + QStringLiteral("/plain/Info.plist");
        }) << false << QStringLiteral("plain");
    QTest::newRow("one backup given as the root")
        << BackupDestination([db](const QString &root, const QString &) { return root + db; })
        << true << QStringLiteral("phone");
    QTest::newRow("beside the backups, in their root") << BackupDestination(
        [](const QString &root, const QString &) { return root + QStringLiteral("/trip.kml"); })
                                                       << false << QString();
}

// Nothing is written inside a folder the scan took for a backup, whatever name leads there.
void TestCliHostile::insideABackup()
{
    QFETCH(BackupDestination, destination);
    QFETCH(bool, backupAsRoot);
    QFETCH(QString, backup);

    BackupRootBuilder root;
    BackupSpec phone;
    phone.cellRows = {{1.0, 2.0, qint64(timestampAt(2012, 3, 5, 12))}};
    root.addBackup(QStringLiteral("phone"), phone);
    BackupSpec plain;
    plain.writeDatabase = false;
    plain.locationRecord = false;
    root.addBackup(QStringLiteral("plain"), plain);
    QFile mbdb(root.addBackup(QStringLiteral("big"), phone) + QStringLiteral("/Manifest.mbdb"));
    QVERIFY(mbdb.open(QIODevice::ReadWrite) && mbdb.resize(qint64(6) << 30)); // sparse
    mbdb.close();
    QTemporaryDir outside;
    const QString view = outside.filePath(QStringLiteral("view"));
    const auto unmount = qScopeGuard([&] { ::umount(QFile::encodeName(view)); });
    const QString target = destination(root.root(), outside.path());
    if (target.isEmpty())
        QSKIP("cannot bind-mount a folder here (needs root)");
    const QMap<QString, QByteArray> backups = snapshot(root.root());
    const QStringList around = entries(outside.path());

    const QString given = backupAsRoot ? root.root() + QStringLiteral("/phone") : root.root();
    const Run r = run(given, {QStringLiteral("export"), QStringLiteral("-o"), target});
    const QByteArray note
        = backupAsRoot ? QByteArray() : "location-export: skipped big: manifest too large\n";
    if (backup.isEmpty()) {
        QCOMPARE(r.err, note);
        QCOMPARE(r.status, 0);
        QVERIFY(readAll(target).startsWith("<?xml"));
        QVERIFY(QFile::remove(target));
    } else {
        QCOMPARE(r.err,
            note + "location-export: " + target.toUtf8() + ": refusing to write inside the backup "
                + backup.toUtf8() + '\n');
        QCOMPARE(r.status, 1);
    }
    QCOMPARE(snapshot(root.root()), backups);
    QCOMPARE(entries(outside.path()), around);
}

void TestCliHostile::interruptedExport_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("named"); // the file system has no files without a name
    QTest::addColumn<bool>("oldFile"); // an old document at the destination
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        QTest::addRow("%s, unnamed temporary", sigabbrev_np(signal)) << signal << false << true;
        QTest::addRow("%s, named temporary", sigabbrev_np(signal)) << signal << true << true;
    }
    QTest::newRow("TERM, named temporary, no old file") << int(SIGTERM) << true << false;
    // Nothing a handler could do: only a file without a name leaves nothing.
    QTest::newRow("KILL, unnamed temporary") << int(SIGKILL) << false << true;
}

// A signal while the document is written: the temporary file goes, the old file stays whole,
// and the program ends as the signal asks. The seam holds the export mid-write until then.
void TestCliHostile::interruptedExport()
{
    QFETCH(int, signal);
    QFETCH(bool, named);
    QFETCH(bool, oldFile);
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("old.kml"));
    if (oldFile)
        QVERIFY(writeFile(target, kOld));
    const QStringList before = entries(folder.path());

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    preloadSeams(env, {QStringLiteral(STALL_SEAM)});
    env.insert(QStringLiteral("LB_TEST_STALL_AFTER"), QStringLiteral("100"));
    if (named)
        env.insert(QStringLiteral("LB_TEST_NO_TMPFILE"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    // Whatever the test runner ignores or blocks, the program gets these as a shell gives them.
    p.setChildProcessModifier([] {
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (const int s : {SIGINT, SIGTERM, SIGHUP})
            ::signal(s, SIG_DFL);
    });
    p.setReadChannel(QProcess::StandardError);
    p.start(QStringLiteral(LOCATION_EXPORT),
        {QStringLiteral("--backup-root"), root_.root(), QStringLiteral("export"),
            QStringLiteral("-o"), target});
    QByteArray err;
    while (!err.contains("stalled\n") && p.waitForReadyRead(30000))
        err += p.readAllStandardError();
    QVERIFY2(err.contains("stalled\n"), err.constData());
    // Caught with part of the document written: beside the old file under a hidden name, or
    // in a file without one.
    const QStringList during = entries(folder.path());
    if (named) {
        QCOMPARE(during.size(), before.size() + 1);
        QVERIFY2(
            during.first().startsWith(QStringLiteral(".old.kml.")), qPrintable(during.first()));
    } else {
        QCOMPARE(during, before);
    }

    QCOMPARE(::kill(pid_t(p.processId()), signal), 0);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::CrashExit);
    QCOMPARE(p.exitCode(), signal);
    QCOMPARE(entries(folder.path()), before);
    if (oldFile)
        QCOMPARE(readAll(target), kOld);
}

void TestCliHostile::replacedFileKeepsItsOwner_data()
{
    QTest::addColumn<bool>("byOtherUser"); // root's file, replaced by another user
    QTest::addColumn<bool>("named");
    QTest::addColumn<uint>("owner"); // the replaced file's owner and group afterwards
    QTest::newRow("root replacing another user's file, unnamed temporary")
        << false << false << 65534u;
    QTest::newRow("root replacing another user's file, named temporary") << false << true << 65534u;
    // May not give the file to root: it becomes the caller's, and the export succeeds.
    QTest::newRow("another user replacing root's file") << true << false << 65534u;
}

// A replaced file keeps its owner and group where the caller may set them, and its mode.
void TestCliHostile::replacedFileKeepsItsOwner()
{
    QFETCH(bool, byOtherUser);
    QFETCH(bool, named);
    QFETCH(uint, owner);
    if (::geteuid() != 0)
        QSKIP("files of two users need root");
    RunOptions options;
    options.noUnnamedFiles = named;
    if (byOtherUser && !asAnotherUserWhenRoot(options))
        QSKIP("setpriv is not there to run as another user");
    BackupRootBuilder root;
    QVERIFY(openToOthers(root));
    BackupSpec phone;
    phone.cellRows = {{1.0, 2.0, qint64(timestampAt(2012, 3, 5, 12))}};
    root.addBackup(QStringLiteral("phone"), phone);
    QTemporaryDir folder;
    QCOMPARE(::chmod(QFile::encodeName(folder.path()), 0777), 0);
    const QString target = folder.filePath(QStringLiteral("trip.kml"));
    QVERIFY(writeFile(target, kOld));
    if (!byOtherUser)
        QCOMPARE(::chown(QFile::encodeName(target), 65534, 65534), 0);
    QCOMPARE(::chmod(QFile::encodeName(target), 0640), 0);

    const Run r
        = run(root.root(), {QStringLiteral("export"), QStringLiteral("-o"), target}, options);
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.status, 0);
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(target), &st), 0);
    QVERIFY(readAll(target).startsWith("<?xml"));
    QCOMPARE(uint(st.st_uid), owner);
    QCOMPARE(uint(st.st_gid), owner);
    QCOMPARE(st.st_mode & 07777, mode_t(0640));
    QCOMPARE(entries(folder.path()), QStringList {QStringLiteral("trip.kml")});
}

void TestCliHostile::passwordInput_data()
{
    QTest::addColumn<QString>("file"); // "%1": a file of `contents`
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<Stdin>("in");
    QTest::addColumn<QByteArray>("err"); // "%1": the file; the start of the line only
    const qsizetype mib = 1 << 20;
    QTest::newRow("a file without end")
        << QStringLiteral("/dev/zero") << QByteArray() << Stdin()
        << QByteArray("location-export: the password in /dev/zero is longer than 1 MiB\n");
    QTest::newRow("a line just longer than 1 MiB")
        << QStringLiteral("%1") << QByteArray(mib + 1, 'x') + '\n'
        << Stdin() << QByteArray("location-export: the password in %1 is longer than 1 MiB\n");
    // Within the bound: read, and tried.
    QTest::newRow("a line of 1 MiB and its CRLF")
        << QStringLiteral("%1") << QByteArray(mib, 'x') + "\r\n"
        << Stdin() << QByteArray("location-export: wrong password for ");
    QTest::newRow("an empty file") << QStringLiteral("%1") << QByteArray() << Stdin()
                                   << QByteArray("location-export: no password read from %1\n");
    QTest::newRow("/dev/null") << QStringLiteral("/dev/null") << QByteArray() << Stdin()
                               << QByteArray("location-export: no password read from /dev/null\n");
    Stdin empty;
    empty.input = QByteArray();
    QTest::newRow("empty standard input")
        << QStringLiteral("-") << QByteArray() << empty
        << QByteArray("location-export: no password read from standard input\n");
    Stdin closed;
    closed.closed = true;
    QTest::newRow("standard input closed")
        << QStringLiteral("-") << QByteArray() << closed
        << QByteArray("location-export: no password read from standard input\n");
    Stdin endless;
    endless.input = QByteArray(2 * mib, 'x');
    QTest::newRow("standard input longer than 1 MiB")
        << QStringLiteral("-") << QByteArray() << endless
        << QByteArray("location-export: the password in standard input is longer than 1 MiB\n");
}

// The password line is bounded and read in blocks; a source that gives nothing says so
// rather than trying an empty password. Nothing is loaded: exit status 2 and no output.
void TestCliHostile::passwordInput()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, contents);
    QFETCH(Stdin, in);
    QFETCH(QByteArray, err);
    BackupRootBuilder root;
    BackupSpec locked;
    locked.encryption.emplace();
    locked.cellRows = {{1.0, 2.0, qint64(timestampAt(2012, 3, 5, 12))}};
    root.addBackup(QStringLiteral("locked"), locked);
    QTemporaryDir secrets;
    const QString path = secrets.filePath(QStringLiteral("password"));
    QVERIFY(writeFile(path, contents));
    file.replace(QStringLiteral("%1"), path);

    const Run r = run(
        root.root(), {QStringLiteral("tree"), QStringLiteral("--password-file"), file}, {}, in);
    QVERIFY2(r.err.startsWith(err.replace("%1", path.toUtf8())), r.err.constData());
    QCOMPARE(r.err.count('\n'), 1);
    QCOMPARE(r.status, 2);
    QCOMPARE(r.out, QByteArray());
}

QTEST_GUILESS_MAIN(TestCliHostile)
#include "tst_clihostile.moc"
