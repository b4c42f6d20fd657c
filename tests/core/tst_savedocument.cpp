// Where a document may be written: regular files replaced atomically (through a file without
// a name, or a hidden one where the file system has none), devices and pipes written in place,
// links followed except other users' links in sticky folders, nothing inside a protected folder.
#include "BackupBuilder.h"
#include "SystemMessage.h"
#include "core/SaveDocument.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

using namespace fixtures;

namespace {

// What the next write-back request fails with; 0: none fails.
int writeBackErrno = 0;
// Counts each request, the ones made to fail as well. A test sets it to 0 first and can then tell
// whether the save asked for any write-back.
int writeBackCalls = 0;
// As on a file system without files that have no name (O_TMPFILE).
bool refuseUnnamed = false;

using Open = int (*)(const char *, int, ...);

// The common body of the two seams below. The name says which of the C library's functions the
// call is passed on to.
int openVia(const char *name, const char *path, int flags, va_list arguments)
{
    mode_t mode = 0;
    // The caller passes a mode only with these flags, and reading an argument that is not there is
    // undefined. O_TMPFILE includes the bit of O_DIRECTORY, so all its bits are compared: a plain
    // & would also be true when a folder is opened.
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE)
        mode = va_arg(arguments, mode_t);
    if (refuseUnnamed && (flags & O_TMPFILE) == O_TMPFILE) {
        // The error Linux gives on a file system that has no unnamed files, so the code under test
        // meets the same case.
        errno = EOPNOTSUPP;
        return -1;
    }
    // RTLD_NEXT looks behind this program's own definitions and finds the C library's. Calling
    // open by name would come back here without end.
    return reinterpret_cast<Open>(dlsym(RTLD_NEXT, name))(path, flags, mode);
}

} // namespace

// Seams in front of the C library's opens: files without a name, refused when asked.
extern "C" int open(const char *path, int flags, ...)
{
    // The program's own definition is found before the C library's, so calls from the code under
    // test arrive here too. The list has to stay open until openVia has read the mode from it.
    va_list arguments;
    va_start(arguments, flags);
    const int fd = openVia("open", path, flags, arguments);
    va_end(arguments);
    return fd;
}

// Code built for 64-bit file offsets may call this name instead of open. Without a second seam
// such calls would get round the refusal.
extern "C" int open64(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const int fd = openVia("open64", path, flags, arguments);
    va_end(arguments);
    return fd;
}

// A seam in front of the C library's: the save's write-back requests, made to fail.
extern "C" int sync_file_range(int fd, off64_t offset, off64_t count, unsigned int flags)
{
    using Call = int (*)(int, off64_t, off64_t, unsigned int);
    // Looked up once, at the first call, and kept for the later ones.
    static const Call next = reinterpret_cast<Call>(dlsym(RTLD_NEXT, "sync_file_range"));
    ++writeBackCalls;
    // A failing request never reaches the kernel: as with the real call, the reason is in errno
    // and the result is -1.
    if (writeBackErrno) {
        errno = writeBackErrno;
        return -1;
    }
    return next(fd, offset, count, flags);
}

namespace {

// The text for a file that cannot be opened keeps it apart from an empty file, so a comparison
// with empty contents fails as it should.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Takes a plain path, as most tests have one, and turns it into the file URL that saveDocument
// expects. No protected folders are passed.
bool save(const QString &path, const QByteArray &bytes, WriteError *error = nullptr)
{
    return saveDocument(QUrl::fromLocalFile(path), bytes, error);
}

// Hidden and system entries are listed as well, so a temporary file left behind shows up, and so
// do pipes, device nodes and dangling links. Sorted by name to compare with a fixed list.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TestSaveDocument : public QObject {
    Q_OBJECT

private slots:
    // The tests that make a device node or give files and links to another user skip themselves
    // when not run as root.
    void regularFileKeepsPermissions();
    void linksWriteTheirTarget();
    void namedPipeReadByAnotherProcess();
    void namedPipeWithoutReaderGivesUp();
    void deviceNodeStaysADevice();
    void devNull();
    void ownDescriptors_data();
    void ownDescriptors();
    void otherUsersLinkInStickyFolder_data();
    void otherUsersLinkInStickyFolder();
    void chunks();
    void writeBackFailures_data();
    void writeBackFailures();
    void failedBuildLeavesTheFile();
    void longNames_data();
    void longNames();
    void ownerAndGroupKept_data();
    void ownerAndGroupKept();
    void protectedFolders_data();
    void protectedFolders();
};

namespace {

// A row per kind of temporary file, for the tests that take both.
void temporaryKinds(const char *name)
{
    // Adds rows of a single bool, true for the named kind. The caller must have declared exactly
    // that one column first.
    QTest::addRow("%s, unnamed temporary", name) << false;
    QTest::addRow("%s, named temporary", name) << true;
}

// The hidden entries of `folder`: the temporary files there.
QStringList hiddenEntries(const QString &folder)
{
    // Only names with a leading dot are kept, so the document itself is not listed. An unnamed
    // temporary never appears in a folder.
    return QDir(folder)
        .entryList(QDir::Files | QDir::Hidden | QDir::System)
        .filter(QRegularExpression(QStringLiteral("^\\.")));
}

} // namespace

void TestSaveDocument::regularFileKeepsPermissions()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.kml"));
    QVERIFY(writeFile(path, "old"));
    // Differs from the 0644 a new file would get under the usual mask, so permissions that were
    // not carried over show.
    QCOMPARE(::chmod(QFile::encodeName(path), 0640), 0);
    struct stat before;
    QCOMPARE(::stat(QFile::encodeName(path), &before), 0);
    QVERIFY(save(path, "new document"));
    struct stat after;
    QCOMPARE(::stat(QFile::encodeName(path), &after), 0);
    QCOMPARE(readAll(path), QByteArray("new document"));
    QCOMPARE(after.st_mode & 07777, mode_t(0640));
    // The comparison needs the inode read before the save: a rename brings in another file, while
    // writing in place would keep the number.
    QVERIFY(after.st_ino != before.st_ino); // replaced, not rewritten
    QCOMPARE(entries(dir.path()), QStringList {QStringLiteral("out.kml")});

    // A new file gets the usual permissions, as any program's would.
    const QString fresh = dir.filePath(QStringLiteral("fresh.kml"));
    // The mask belongs to the whole process. It is fixed for this one save, so that 0666 without
    // 022 gives the 0644 expected below, and then set back.
    const mode_t mask = ::umask(022);
    QVERIFY(save(fresh, "x"));
    ::umask(mask);
    // Qt reports the owner's rights twice, as Owner and as User, because the process running the
    // test owns the file.
    QCOMPARE(QFileInfo(fresh).permissions(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup
            | QFile::ReadOther);
}

void TestSaveDocument::linksWriteTheirTarget()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("real.kml"));
    QVERIFY(writeFile(target, "old"));
    // This link is relative and the next absolute. The relative one has to be resolved against the
    // folder it lies in, not against the working folder.
    QVERIFY(QFile::link(QStringLiteral("real.kml"), dir.filePath(QStringLiteral("a"))));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("a")), dir.filePath(QStringLiteral("b"))));
    QVERIFY(save(dir.filePath(QStringLiteral("b")), "through two links"));
    QCOMPARE(readAll(target), QByteArray("through two links"));
    // Both links have to survive. Renaming the new file over the name that was given would replace
    // a link by a regular file and leave the target old.
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("b"))).isSymLink());
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("a"))).isSymLink());

    // A dangling link creates its target.
    QVERIFY(
        QFile::link(dir.filePath(QStringLiteral("new.kml")), dir.filePath(QStringLiteral("d"))));
    QVERIFY(save(dir.filePath(QStringLiteral("d")), "made"));
    QCOMPARE(readAll(dir.filePath(QStringLiteral("new.kml"))), QByteArray("made"));

    // A link to a folder and a loop say so; nothing is written.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("folder")), dir.filePath(QStringLiteral("f"))));
    WriteError error;
    QVERIFY(!save(dir.filePath(QStringLiteral("f")), "x", &error));
    // The reason is the system's own for a folder, as if the link's target had been named
    // directly.
    QCOMPARE(error.message, systemMessage(EISDIR));
    QVERIFY(
        QFile::link(dir.filePath(QStringLiteral("loop")), dir.filePath(QStringLiteral("loop"))));
    // The link points to itself, so following it has to end with the system's error instead of
    // going on.
    QVERIFY(!save(dir.filePath(QStringLiteral("loop")), "x", &error));
    QCOMPARE(error.message, systemMessage(ELOOP));
    QVERIFY(QDir(dir.filePath(QStringLiteral("folder")))
                .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

void TestSaveDocument::namedPipeReadByAnotherProcess()
{
    QTemporaryDir dir;
    const QString pipe = dir.filePath(QStringLiteral("pipe"));
    QCOMPARE(::mkfifo(QFile::encodeName(pipe), 0600), 0);
    // More than a pipe holds at once, so that the writer has to wait for the reader.
    QByteArray document(3 << 20, 'k');
    // A letter every 4093 bytes, changing with the position: a at 0, l at 4093 because 4093 % 26
    // is 11. A block lost, doubled or swapped moves the pattern.
    for (qsizetype i = 0; i < document.size(); i += 4093)
        document[i] = char('a' + i % 26);

    QProcess reader;
    const QString copy = dir.filePath(QStringLiteral("copy"));
    // The output goes straight to a file. This thread is busy inside save and could not empty a
    // pipe from the reader at the same time.
    reader.setStandardOutputFile(copy);
    reader.start(QStringLiteral("cat"), {pipe});
    // That cat has started does not mean it has opened the pipe yet, so save may get there first
    // and has to allow for a reader that comes a little later.
    QVERIFY(reader.waitForStarted());
    WriteError error;
    QVERIFY2(save(pipe, document, &error), qPrintable(error.text()));
    QVERIFY(reader.waitForFinished(20000));
    const QByteArray received = readAll(copy);
    // Removed before the folder is listed below, where only the pipe may be left.
    QFile::remove(copy);
    // The size is compared first for a short message. The contents go through QVERIFY, which does
    // not print megabytes when they differ.
    QCOMPARE(received.size(), document.size());
    QVERIFY(received == document);
    QVERIFY(QFileInfo(pipe).exists());
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(pipe), &st), 0);
    // Still a pipe: the save wrote into it and did not put a regular file in its place.
    QVERIFY(S_ISFIFO(st.st_mode));
    QCOMPARE(entries(dir.path()), QStringList {QStringLiteral("pipe")});
}

void TestSaveDocument::namedPipeWithoutReaderGivesUp()
{
    QTemporaryDir dir;
    const QString pipe = dir.filePath(QStringLiteral("pipe"));
    QCOMPARE(::mkfifo(QFile::encodeName(pipe), 0600), 0);
    WriteError error;
    // Opening a pipe for writing normally blocks until someone reads. The save has to return by
    // itself, with ENXIO, the system's error for a pipe without a reader.
    QVERIFY(!save(pipe, "x", &error));
    // The whole text is the path, a colon and the reason, while the field message holds the reason
    // alone.
    QCOMPARE(error.text(), pipe + QStringLiteral(": ") + systemMessage(ENXIO));
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(pipe), &st), 0);
    QVERIFY(S_ISFIFO(st.st_mode));
}

void TestSaveDocument::deviceNodeStaysADevice()
{
    QTemporaryDir dir;
    // An own node with the numbers of /dev/null, made in the test's folder. If the save did
    // replace it, the system's device would not be touched.
    const QString node = dir.filePath(QStringLiteral("null"));
    if (::geteuid() != 0)
        QSKIP("making a device node needs root");
    // Root inside a container may lack the right to make nodes, so a failure here skips the test
    // instead of failing it.
    if (::mknod(QFile::encodeName(node), S_IFCHR | 0666, makedev(1, 3)) != 0)
        QSKIP("this system does not let root make device nodes here");
    QVERIFY(save(node, "into the device"));
    struct stat st;
    // lstat looks at the entry itself, so a link put in the node's place would not pass for the
    // device.
    QCOMPARE(::lstat(QFile::encodeName(node), &st), 0);
    QVERIFY(S_ISCHR(st.st_mode));
    QCOMPARE(st.st_rdev, makedev(1, 3));
    QCOMPARE(entries(dir.path()), QStringList {QStringLiteral("null")});
}

void TestSaveDocument::devNull()
{
    struct stat before;
    QCOMPARE(::stat("/dev/null", &before), 0);
    WriteError error;
    // Root could replace the device by a file, since it may write in /dev. The type and inode
    // compared below show that the bytes went into the device.
    QVERIFY2(save(QStringLiteral("/dev/null"), QByteArray(100000, 'x'), &error),
        qPrintable(error.text()));
    struct stat after;
    QCOMPARE(::stat("/dev/null", &after), 0);
    QVERIFY(S_ISCHR(after.st_mode));
    QCOMPARE(after.st_ino, before.st_ino);

    // A full device: the system's reason.
    QVERIFY(!save(QStringLiteral("/dev/full"), "x", &error));
    QCOMPARE(error.text(), QStringLiteral("/dev/full: ") + systemMessage(ENOSPC));
}

void TestSaveDocument::ownDescriptors_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("append");
    QTest::newRow("/dev/fd/N") << QStringLiteral("/dev/fd/") << false;
    QTest::newRow("/proc/self/fd/N") << QStringLiteral("/proc/self/fd/") << false;
    QTest::newRow("/dev/fd/N of a file opened to append") << QStringLiteral("/dev/fd/") << true;
}

// A name of the process's own descriptor writes through it, even when it refers to a regular
// file: the file is neither replaced nor renamed over, and appending stays appending.
void TestSaveDocument::ownDescriptors()
{
    QFETCH(QString, prefix);
    QFETCH(bool, append);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.kml"));
    QVERIFY(writeFile(path, "before|"));
    struct stat before;
    QCOMPARE(::stat(QFile::encodeName(path), &before), 0);
    // With O_TRUNC the old text is gone before the save starts. With O_APPEND it stays, so the two
    // rows expect "document" and "before|document".
    const int fd = ::open(QFile::encodeName(path), O_WRONLY | (append ? O_APPEND : O_TRUNC));
    QVERIFY(fd >= 0);
    WriteError error;
    // Kept in a variable so that the descriptor is closed before a failed check can leave the
    // function.
    const bool saved = save(prefix + QString::number(fd), "document", &error);
    ::close(fd);
    QVERIFY2(saved, qPrintable(error.text()));
    QCOMPARE(readAll(path), append ? QByteArray("before|document") : QByteArray("document"));
    struct stat after;
    QCOMPARE(::stat(QFile::encodeName(path), &after), 0);
    // The same inode means the file was written through the descriptor and no other file was
    // renamed over it.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(entries(dir.path()), QStringList {QStringLiteral("out.kml")});

    // A descriptor that is not open: the system's reason.
    QVERIFY(!save(prefix + QStringLiteral("987"), "x", &error));
    QCOMPARE(error.message, systemMessage(EBADF));
}

void TestSaveDocument::otherUsersLinkInStickyFolder_data()
{
    QTest::addColumn<uint>("folderMode");
    QTest::addColumn<bool>("linkOwnedByOther");
    QTest::addColumn<bool>("refused");
    // Refusal needs all three conditions: the sticky bit, a folder writable by all and a link
    // owned by someone else. Each row after this one takes away a single condition and has to be
    // allowed.
    QTest::newRow("sticky, world-writable, another user's link") << 01777u << true << true;
    QTest::newRow("sticky, world-writable, the caller's link") << 01777u << false << false;
    QTest::newRow("world-writable, not sticky, another user's link") << 0777u << true << false;
    QTest::newRow("sticky, not world-writable, another user's link") << 01775u << true << false;
}

void TestSaveDocument::otherUsersLinkInStickyFolder()
{
    QFETCH(uint, folderMode);
    QFETCH(bool, linkOwnedByOther);
    QFETCH(bool, refused);
    if (::geteuid() != 0)
        QSKIP("giving a link to another user needs root");
    QTemporaryDir dir;
    const QString shared = dir.filePath(QStringLiteral("shared"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("shared")));
    // Set with chmod because the mode given when a folder is made would be cut by the process's
    // mask.
    QCOMPARE(::chmod(QFile::encodeName(shared), mode_t(folderMode)), 0);
    const QString victim = dir.filePath(QStringLiteral("victim"));
    QVERIFY(writeFile(victim, "someone's file"));
    const QString link = shared + QStringLiteral("/out.kml");
    QVERIFY(QFile::link(victim, link));
    // lchown changes the owner of the link itself. chown would follow it and give away the victim
    // file.
    if (linkOwnedByOther)
        QCOMPARE(::lchown(QFile::encodeName(link), 65534, 65534), 0);

    WriteError error;
    QCOMPARE(save(link, "document", &error), !refused);
    if (refused) {
        QCOMPARE(error.text(),
            link + QStringLiteral(": refusing to follow a link owned by another user"));
        QCOMPARE(readAll(victim), QByteArray("someone's file"));
    } else {
        QCOMPARE(readAll(victim), QByteArray("document"));
    }
    // The link stays a link in both cases, and no temporary file is left in the shared folder.
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(entries(shared), QStringList {QStringLiteral("out.kml")});
}

void TestSaveDocument::chunks()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.kml"));
    QVERIFY(writeFile(path, "old"));
    {
        // The steps go in this order: open, any number of writes, commit. The blocks set when each
        // object is destroyed, which is what the second half depends on.
        DocumentSave save(path);
        QVERIFY(save.open(nullptr));
        QVERIFY(save.write("first "));
        QVERIFY(save.write("second"));
        QCOMPARE(readAll(path), QByteArray("old")); // nothing shows before the commit
        QVERIFY(save.commit(nullptr));
    }
    QCOMPARE(readAll(path), QByteArray("first second"));
    {
        // Destroyed without a commit: what was written is dropped, the old document stays and the
        // folder holds no temporary file.
        DocumentSave abandoned(path);
        QVERIFY(abandoned.open(nullptr));
        QVERIFY(abandoned.write("never committed"));
    }
    QCOMPARE(readAll(path), QByteArray("first second"));
    QCOMPARE(entries(dir.path()), QStringList {QStringLiteral("out.kml")});
}

// The error number is what each write-back request fails with, and "saved" says whether the commit
// must still succeed. A real write error loses the save, a call that is not supported does not.
void TestSaveDocument::writeBackFailures_data()
{
    QTest::addColumn<int>("errnum");
    QTest::addColumn<bool>("saved");
    QTest::newRow("none") << 0 << true;
    // Reported once by the write-back, never again by the final flush.
    QTest::newRow("an I/O error") << EIO << false;
    QTest::newRow("no room") << ENOSPC << false;
    // A file system without the call: the final flush does it all.
    QTest::newRow("not supported") << EINVAL << true;
    QTest::newRow("no such call") << ENOSYS << true;
}

// A document of several chunks, whose write-back starts while it is written.
void TestSaveDocument::writeBackFailures()
{
    QFETCH(int, errnum);
    QFETCH(bool, saved);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.kml"));
    QVERIFY(writeFile(path, "old"));
    // 30 MiB, handed over below in ten pieces of 3 MiB, so that requests for write-back are made
    // before the commit.
    QByteArray document(qsizetype(30) << 20, '\0');
    for (qsizetype i = 0; i < document.size(); ++i)
        document[i] = char('a' + i % 23);

    writeBackErrno = errnum;
    writeBackCalls = 0;
    // Set back on every way out, or the saves of later tests would fail as well.
    const auto reset = qScopeGuard([] { writeBackErrno = 0; });
    DocumentSave save(path);
    QVERIFY(save.open(nullptr));
    // The results of the writes are not checked, because the failure may show in one of them or
    // only at the end. Either way the commit has to report it.
    for (qsizetype at = 0; at < document.size(); at += qsizetype(3) << 20)
        save.write(QByteArrayView(document).sliced(
            at, std::min(qsizetype(3) << 20, document.size() - at)));
    WriteError error;
    QCOMPARE(save.commit(&error), saved);
    // Without this the rows would prove nothing if the save stopped using the call, since the
    // injected error would never be met.
    QVERIFY(writeBackCalls > 0);
    if (saved) {
        QVERIFY(readAll(path) == document);
    } else {
        QCOMPARE(
            error.text(), path + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(errnum)));
        // A failed save must not have touched the old document, and the list below shows that its
        // temporary file is gone too.
        QCOMPARE(readAll(path), QByteArray("old"));
    }
    QCOMPARE(entries(dir.path()), QStringList {QStringLiteral("out.kml")});
}

void TestSaveDocument::failedBuildLeavesTheFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("doc.kmz"));
    QVERIFY(fixtures::writeFile(path, "old document"));
    WriteError error;
    // This overload takes a function that makes the document. Its null result means failure, so it
    // must not be written as an empty file.
    QVERIFY(!saveDocument(
        QUrl::fromLocalFile(path), [] { return QByteArray(); }, &error));
    QCOMPARE(error.text(), path + QStringLiteral(": the document could not be made"));
    QCOMPARE(readAll(path), QByteArray("old document"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList {QStringLiteral("doc.kmz")});
}

void TestSaveDocument::longNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("replacing");
    QTest::addColumn<bool>("named");
    QTest::addColumn<int>("hiddenBytes"); // the named temporary's
    // The folder's limit is 255 bytes; ".NAME.XXXXXX" adds 8.
    const QByteArray name254 = QByteArray(250, 'n') + ".kml";
    // One byte longer, exactly at the limit: a valid name for the document, though no hidden name
    // can be made from it uncut.
    const QByteArray name255 = QByteArray(251, 'n') + ".kml";
    // Cut to 247 bytes, the name would end inside a two-byte character.
    const QByteArray twoByte = QString(127, QChar(0xE9)).toUtf8() + 'a';
    // Each case runs with both kinds of temporary file. The hidden size is looked at only in the
    // named rows.
    const auto rows = [&](const char *what, const QByteArray &name, bool replacing, int hidden) {
        QTest::addRow("%s, unnamed temporary", what) << name << replacing << false << hidden;
        QTest::addRow("%s, named temporary", what) << name << replacing << true << hidden;
    };
    // 254 + 8 would be 262 bytes. The name is cut to 247, and with the 8 added the hidden one is
    // 255 long.
    rows("254 bytes, a new file", name254, false, 255);
    rows("254 bytes, replacing a file", name254, true, 255);
    rows("255 bytes, replacing a file", name255, true, 255);
    // 127 characters of two bytes and one letter make 255. A cut at 247 would split a character,
    // so it goes back to 246, and 246 + 8 gives 254.
    rows("255 bytes of two-byte characters", twoByte, true, 254);
}

// A valid name of any length is written; the hidden temporary name is cut to fit, at a
// character's boundary.
void TestSaveDocument::longNames()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, replacing);
    QFETCH(bool, named);
    QFETCH(int, hiddenBytes);
    QTemporaryDir dir;
    const QString path = dir.path() + QLatin1Char('/') + QFile::decodeName(name);
    if (replacing)
        QVERIFY(writeFile(path, "old"));
    // Makes the open in DocumentSave fail for unnamed files, which forces it to the hidden named
    // file. The guard below takes this back for the tests that follow.
    refuseUnnamed = named;
    const auto reset = qScopeGuard([] { refuseUnnamed = false; });
    DocumentSave save(path);
    WriteError error;
    QVERIFY2(save.open(&error), qPrintable(error.text()));
    QVERIFY(save.write("long name"));
    // Listed between the write and the commit, the only time at which the temporary file exists.
    const QStringList hidden = hiddenEntries(dir.path());
    if (named) {
        QCOMPARE(hidden.size(), 1);
        const QByteArray bytes = QFile::encodeName(hidden.first());
        QCOMPARE(bytes.size(), hiddenBytes);
        // Half a character would be decoded to a replacement character and come back as other
        // bytes, so the comparison fails unless the cut was at a boundary.
        QCOMPARE(QString::fromUtf8(bytes).toUtf8(), bytes); // whole characters only
        QVERIFY(bytes.startsWith('.' + name.left(200)));
    } else {
        QCOMPARE(hidden, QStringList());
    }
    QVERIFY2(save.commit(&error), qPrintable(error.text()));
    QCOMPARE(readAll(path), QByteArray("long name"));
    QCOMPARE(entries(dir.path()), QStringList {QFile::decodeName(name)});

    // 256 bytes are no valid name: the system says so, and nothing is made.
    WriteError tooLong;
    // Filled up with x to 256 bytes: two more for a name of 254, one more for a name of 255.
    const QString longer = path + QString(256 - name.size(), QLatin1Char('x'));
    QVERIFY(!saveDocument(QUrl::fromLocalFile(longer), "x", &tooLong));
    QCOMPARE(tooLong.message, systemMessage(ENAMETOOLONG));
    QCOMPARE(entries(dir.path()), QStringList {QFile::decodeName(name)});
}

void TestSaveDocument::ownerAndGroupKept_data()
{
    QTest::addColumn<bool>("named");
    // The column has to be declared before this call, which only adds the rows.
    temporaryKinds("another user's file");
}

// Replaced by root, another user's file stays theirs, with its permissions.
void TestSaveDocument::ownerAndGroupKept()
{
    QFETCH(bool, named);
    if (::geteuid() != 0)
        QSKIP("giving a file to another user needs root");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("theirs.kml"));
    QVERIFY(writeFile(path, "old"));
    // Owner and group get different numbers, neither of them root's, so mixing them up or leaving
    // one out shows.
    QCOMPARE(::chown(QFile::encodeName(path), 65534, 65533), 0);
    // Includes the set-group-ID bit, which is why the check below compares with 07777 and not just
    // the nine read, write and execute bits.
    QCOMPARE(::chmod(QFile::encodeName(path), 02640), 0);
    refuseUnnamed = named;
    const auto reset = qScopeGuard([] { refuseUnnamed = false; });
    WriteError error;
    QVERIFY2(save(path, "new", &error), qPrintable(error.text()));
    struct stat after;
    QCOMPARE(::stat(QFile::encodeName(path), &after), 0);
    QCOMPARE(readAll(path), QByteArray("new"));
    QCOMPARE(after.st_uid, uid_t(65534));
    QCOMPARE(after.st_gid, gid_t(65533));
    QCOMPARE(after.st_mode & 07777, mode_t(02640)); // set after the owner, so nothing is lost
    QCOMPARE(entries(dir.path()), QStringList {QStringLiteral("theirs.kml")});
}

void TestSaveDocument::protectedFolders_data()
{
    QTest::addColumn<QString>("destination"); // below the test's folder
    QTest::addColumn<bool>("refused");
    QTest::newRow("a file in the folder") << QStringLiteral("backup/db") << true;
    QTest::newRow("a new file in the folder") << QStringLiteral("backup/new.kml") << true;
    QTest::newRow("the folder itself") << QStringLiteral("backup") << true;
    QTest::newRow("a file in a folder below it") << QStringLiteral("backup/sub/new.kml") << true;
    QTest::newRow("a link to a file in it") << QStringLiteral("to-db") << true;
    QTest::newRow("a dangling link into it") << QStringLiteral("to-new") << true;
    QTest::newRow("through a link to the folder") << QStringLiteral("to-backup/new.kml") << true;
    // The path runs through the protected folder but ends outside it. A comparison of path
    // prefixes would refuse it wrongly.
    QTest::newRow("out of it again by ..") << QStringLiteral("backup/sub/../../out.kml") << false;
    QTest::newRow("beside it") << QStringLiteral("out.kml") << false;
    // The link lies in the folder but its target does not. What counts is where the bytes end up,
    // and the folder's own entries stay as they were.
    QTest::newRow("a link out of it") << QStringLiteral("backup/to-out") << false;
}

// A protected folder is known by its device and inode, whatever the name it is reached by.
void TestSaveDocument::protectedFolders()
{
    QFETCH(QString, destination);
    QFETCH(bool, refused);
    QTemporaryDir dir;
    const QString backup = dir.filePath(QStringLiteral("backup"));
    // Laid out in full for every row, links included, so that the rows differ only in the
    // destination.
    QVERIFY(QDir().mkpath(backup + QStringLiteral("/sub")));
    QVERIFY(writeFile(backup + QStringLiteral("/db"), "database"));
    QVERIFY(QFile::link(backup + QStringLiteral("/db"), dir.filePath(QStringLiteral("to-db"))));
    QVERIFY(
        QFile::link(backup + QStringLiteral("/new.kml"), dir.filePath(QStringLiteral("to-new"))));
    QVERIFY(QFile::link(backup, dir.filePath(QStringLiteral("to-backup"))));
    QVERIFY(
        QFile::link(dir.filePath(QStringLiteral("out.kml")), backup + QStringLiteral("/to-out")));
    struct stat st;
    // The numbers are read from the folder itself, just as a caller would have to do for each
    // folder it wants protected.
    QCOMPARE(::stat(QFile::encodeName(backup), &st), 0);
    const std::vector<ProtectedFolder> folders {
        // The same inode on another device is another folder.
        {QStringLiteral("elsewhere"), quint64(st.st_dev) + 1, quint64(st.st_ino)},
        {QStringLiteral("Phone"), quint64(st.st_dev), quint64(st.st_ino)}};
    // Taken after the links are made, to compare once the save is over: neither a new document nor
    // a temporary file may appear in the folder.
    const QStringList before = entries(backup);

    const QString path = dir.filePath(destination);
    WriteError error;
    const bool saved = saveDocument(QUrl::fromLocalFile(path), "document", &error, folders);
    QCOMPARE(saved, !refused);
    // The message names the path as it was given, not the one the links lead to, and the label of
    // the matching folder. "elsewhere" here would mean that the device was ignored.
    if (refused)
        QCOMPARE(
            error.text(), path + QStringLiteral(": refusing to write inside the backup Phone"));
    else
        QCOMPARE(readAll(dir.filePath(QStringLiteral("out.kml"))), QByteArray("document"));
    QCOMPARE(entries(backup), before);
    QCOMPARE(entries(backup + QStringLiteral("/sub")), QStringList());
    // The list of names would not show a file that was overwritten, so the contents are compared
    // as well.
    QCOMPARE(readAll(backup + QStringLiteral("/db")), QByteArray("database"));
}

QTEST_GUILESS_MAIN(TestSaveDocument)
#include "tst_savedocument.moc"
