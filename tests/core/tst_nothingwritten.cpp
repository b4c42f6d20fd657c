// Nothing is written inside a backup: a whole scan, load and export leaves every file and
// folder below the backup root as it was, even with journals and logs lying beside the
// databases. And an export never damages the file it replaces: a failed write leaves it
// byte for byte, a successful one puts the new file in its place in one step.
#include "BackupBuilder.h"
#include "ConnectionFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <csignal>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace fixtures;

namespace {

const qint64 kTime = 321090303; // 2011-03-05, seconds since 2001-01-01 UTC

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

QByteArray stamp(const timespec &t)
{
    return QByteArray::number(qint64(t.tv_sec)) + '.' + QByteArray::number(qint64(t.tv_nsec));
}

// One line per entry below `folder` (raw names, links not followed): type and mode, inode,
// links, size, modification and change times, and the content's hash or the link's target.
// Access times are left out: reading may move them.
void snapshot(const QByteArray &folder, const QByteArray &relative, QByteArrayList &out)
{
    DIR *dir = ::opendir(folder.constData());
    if (!dir) {
        out << relative + " <unlistable>";
        return;
    }
    QByteArrayList names;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names << name;
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const QByteArray &name : names) {
        const QByteArray path = folder + '/' + name;
        struct stat st { };
        if (::lstat(path.constData(), &st) != 0) {
            out << relative + name + " <gone>";
            continue;
        }
        QByteArray line = relative + name + ' ' + QByteArray::number(st.st_mode, 8) + ' '
            + QByteArray::number(quint64(st.st_ino)) + ' ' + QByteArray::number(st.st_nlink) + ' '
            + QByteArray::number(qint64(st.st_size)) + ' ' + stamp(st.st_mtim) + ' '
            + stamp(st.st_ctim);
        if (S_ISREG(st.st_mode)) {
            line += ' '
                + QCryptographicHash::hash(
                    readAll(QFile::decodeName(path)), QCryptographicHash::Sha256)
                      .toHex();
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = ::readlink(path.constData(), target, sizeof target);
            line += " -> " + QByteArray(target, n > 0 ? n : 0);
        }
        out << line;
        if (S_ISDIR(st.st_mode))
            snapshot(path, relative + name + '/', out);
    }
}

QByteArrayList snapshot(const QString &folder)
{
    QByteArrayList out;
    struct stat st { };
    ::lstat(QFile::encodeName(folder).constData(), &st);
    out << ". " + QByteArray::number(st.st_mode, 8) + ' ' + stamp(st.st_mtim) + ' '
            + stamp(st.st_ctim);
    snapshot(QFile::encodeName(folder), QByteArray(), out);
    return out;
}

// chmod on everything below `folder` and the folder itself: `writable` adds or removes the
// write permission of all.
void setWritable(const QByteArray &folder, bool writable)
{
    const auto apply = [writable](const QByteArray &path) {
        struct stat st { };
        if (::lstat(path.constData(), &st) != 0 || S_ISLNK(st.st_mode))
            return;
        const mode_t mode = writable ? (st.st_mode | S_IWUSR) : (st.st_mode & ~mode_t(0222));
        ::chmod(path.constData(), mode & 07777);
    };
    if (writable)
        apply(folder); // to list and change what is inside
    if (DIR *dir = ::opendir(folder.constData())) {
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name == "." || name == "..")
                continue;
            const QByteArray path = folder + '/' + name;
            struct stat st { };
            if (::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode))
                setWritable(path, writable);
            else
                apply(path);
        }
        ::closedir(dir);
    }
    if (!writable)
        apply(folder);
}

QList<LocationRow> rows(int n, qint64 from)
{
    QList<LocationRow> out;
    for (int i = 0; i < n; ++i)
        out.append({37.0 + i * 1e-3, -122.0 - i * 1e-3, from + i * 3600});
    return out;
}

bool exec(sqlite3 *db, const char *sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Puts beside the backup's database a copy of the files another connection leaves while it
// writes: a hot rollback journal (the database holds half-written pages the journal would
// undo), or a write-ahead log with its index. A reader that went by them would write.
bool writeBusyDatabase(const QString &dbPath, bool wal)
{
    QTemporaryDir scratch;
    const QString live = scratch.filePath(QStringLiteral("live.db"));
    LocationDbOptions options;
    options.fullColumns = false;
    if (!writeLocationDb(live, rows(2000, kTime), rows(3, kTime + 30), options))
        return false;
    sqlite3 *db = nullptr;
    if (sqlite3_open(live.toUtf8().constData(), &db) != SQLITE_OK)
        return false;
    const auto close = qScopeGuard([&] { sqlite3_close(db); });
    const bool changing = wal ? exec(db,
                              "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                              "UPDATE CellLocation SET Latitude = Latitude + 1;")
                              : exec(db,
                                  "PRAGMA journal_mode=DELETE; PRAGMA cache_size=1; BEGIN;"
                                  "UPDATE CellLocation SET Latitude = Latitude + 1;");
    if (!changing)
        return false;
    const QStringList suffixes = wal
        ? QStringList {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}
        : QStringList {QString(), QStringLiteral("-journal")};
    for (const QString &suffix : suffixes) {
        if (!QFile::exists(live + suffix) || !QFile::copy(live + suffix, dbPath + suffix))
            return false;
    }
    return true;
}

// A good database that a plain reader would change: opening a copy of it read-write rolls
// the journal back, which deletes it.
bool journalIsHot(const QString &dbPath)
{
    QTemporaryDir scratch;
    const QString copy = scratch.filePath(QStringLiteral("copy.db"));
    if (!QFile::copy(dbPath, copy)
        || !QFile::copy(dbPath + QStringLiteral("-journal"), copy + QStringLiteral("-journal")))
        return false;
    sqlite3 *db = nullptr;
    sqlite3_open(copy.toUtf8().constData(), &db);
    exec(db, "SELECT count(*) FROM CellLocation;");
    sqlite3_close(db);
    return !QFile::exists(copy + QStringLiteral("-journal"));
}

// Every node below `node`, depth first.
void collect(LogTreeItem *node, NodeList &out)
{
    for (quint64 i = 0; i < node->count(); ++i) {
        LogTreeItem *child = node->objectAtIndex(i);
        out << child;
        (void)child->name();
        (void)child->isItemExpandable();
        collect(child, out);
    }
}

struct Inode {
    ino_t inode = 0;
    bool exists = false;
};

Inode inodeOf(const QString &path)
{
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {st.st_ino, true};
}

QStringList folderEntries(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// A selection whose document is a few hundred kilobytes.
struct Exportable {
    BackupRootBuilder root;
    std::unique_ptr<ConnectionFiles> catalogue;
    NodeList selection;
    Exportable()
    {
        BackupSpec contents;
        contents.cellRows = rows(2000, kTime);
        root.addBackup(QStringLiteral("b"), contents);
        catalogue = std::make_unique<ConnectionFiles>(root.root());
        catalogue->fetchLogs();
        if (catalogue->count() == 1)
            selection << catalogue->objectAtIndex(0);
    }
};

} // namespace

class TestNothingWritten : public QObject {
    Q_OBJECT

private slots:
    void scanLoadAndExportLeaveTheRootAsItWas_data();
    void scanLoadAndExportLeaveTheRootAsItWas();
    void successfulExportReplacesTheFileInOneStep();
    void exportFailingPartWayKeepsTheOldFile();
};

void TestNothingWritten::scanLoadAndExportLeaveTheRootAsItWas_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("writable root") << false;
    // As root the permissions are not enforced; the check holds all the same.
    QTest::newRow("read-only root") << true;
}

void TestNothingWritten::scanLoadAndExportLeaveTheRootAsItWas()
{
    QFETCH(bool, readOnly);

    BackupRootBuilder root;
    const auto add = [&](const char *name, const auto &change) {
        BackupSpec contents;
        contents.cellRows = rows(40, kTime);
        contents.wifiRows = rows(10, kTime + 1800);
        change(contents);
        return root.addBackup(QLatin1String(name), contents);
    };
    add("plain", [](BackupSpec &) {});
    add("binary-plist", [](BackupSpec &s) { s.binaryPlist = true; });
    add("wal", [](BackupSpec &s) { s.dbOptions.wal = true; });
    add("no-database", [](BackupSpec &s) { s.writeDatabase = false; });
    add("bad-manifest", [](BackupSpec &s) { s.mbdbFile = std::optional<QByteArray>("mbdX\0\0"); });
    const QString db = QLatin1Char('/') + QLatin1String(kLocationFileId);
    const QString hot = add("hot-journal", [](BackupSpec &s) { s.writeDatabase = false; }) + db;
    QVERIFY(writeBusyDatabase(hot, false));
    QVERIFY2(journalIsHot(hot), "the fixture's journal would not be rolled back");
    const QString busyWal = add("wal-in-use", [](BackupSpec &s) { s.writeDatabase = false; }) + db;
    QVERIFY(writeBusyDatabase(busyWal, true));
    QVERIFY(QFile::link(
        root.root() + QStringLiteral("/plain"), root.root() + QStringLiteral("/linked")));

    const QByteArray rootPath = QFile::encodeName(root.root());
    const auto restore = qScopeGuard([&] { setWritable(rootPath, true); });
    if (readOnly)
        setWritable(rootPath, false);
    const QByteArrayList before = snapshot(root.root());

    ConnectionFiles catalogue(root.root());
    catalogue.fetchLogs();
    QCOMPARE(catalogue.count(), 7u); // all but the bad manifest; "linked" is "plain" again
    NodeList everything, backups;
    for (quint64 i = 0; i < catalogue.count(); ++i) {
        ConnectionBase *b = catalogue.objectAtIndex(i);
        backups << b;
        everything << b;
        if (QFileInfo(b->childPath()).fileName() == QLatin1String("no-database"))
            QTest::ignoreMessage(QtWarningMsg, "error opening!: 14");
        collect(b, everything);
    }
    QTemporaryDir outside;
    const QUrl target = QUrl::fromLocalFile(outside.filePath(QStringLiteral("all.kml")));
    WriteError error;
    QVERIFY2(catalogue.exportSelection(backups, target, &error), qPrintable(error.text()));
    QVERIFY(catalogue.exportSelection(everything, target, &error));
    QCOMPARE(readAll(target.toLocalFile()), ConnectionFiles::kmlDocument(everything));

    const QByteArrayList after = snapshot(root.root());
    QCOMPARE(after.size(), before.size());
    for (qsizetype i = 0; i < before.size(); ++i)
        QCOMPARE(after[i], before[i]);
}

void TestNothingWritten::successfulExportReplacesTheFileInOneStep()
{
    Exportable e;
    QCOMPARE(e.selection.size(), 1);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.kml"));
    const QByteArray old(300000, 'o');
    QVERIFY(writeFile(path, old));
    const Inode oldInode = inodeOf(path);
    // A reader that opened the old file keeps reading the old file, whole: it was neither
    // truncated nor written over, only replaced under its name.
    QFile reader(path);
    QVERIFY(reader.open(QIODevice::ReadOnly));

    WriteError error;
    QVERIFY2(e.catalogue->exportSelection(e.selection, QUrl::fromLocalFile(path), &error),
        qPrintable(error.text()));

    const QByteArray now = readAll(path);
    QCOMPARE(now, ConnectionFiles::kmlDocument(e.selection));
    QVERIFY(now.size() > 100000);
    QVERIFY(inodeOf(path).inode != oldInode.inode);
    QCOMPARE(reader.readAll(), old);
    QCOMPARE(folderEntries(dir.path()), QStringList {QStringLiteral("out.kml")});
}

void TestNothingWritten::exportFailingPartWayKeepsTheOldFile()
{
    Exportable e;
    QCOMPARE(e.selection.size(), 1);
    const QByteArray document = ConnectionFiles::kmlDocument(e.selection);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.kml"));
    QVERIFY(writeFile(path, "old contents"));
    const Inode oldInode = inodeOf(path);

    // A file size limit stands for a full disk: the write fails after some bytes are out.
    rlimit saved {};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = rlim_t(document.size() / 3);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    WriteError error;
    const bool written
        = e.catalogue->exportSelection(e.selection, QUrl::fromLocalFile(path), &error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    QVERIFY(!written);
    QVERIFY(!error.message.isEmpty());
    QCOMPARE(error.path, path);
    QCOMPARE(readAll(path), QByteArray("old contents"));
    QCOMPARE(inodeOf(path).inode, oldInode.inode);
    QCOMPARE(folderEntries(dir.path()), QStringList {QStringLiteral("out.kml")});
}

QTEST_GUILESS_MAIN(TestNothingWritten)
#include "tst_nothingwritten.moc"
