#include "ConnectionFiles.h"

#include "LibraryNotes/LibraryNotes.h"
#include "LocationSample.h"
#include "ParseMBDB/ParseMBDB.h"
#include "SQLiteDB/SQLiteDatabase.h"
#include "TreeWalk.h"
#include "core/FolderAccess.h"
#include "core/KmlWriter.h"
#include "core/ParallelJobs.h"
#include "core/PropertyList.h"
#include "core/SafeText.h"
#include "readers/NewerManifest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <new>
#include <sys/stat.h>

namespace {

constexpr char kLocationDbName[] = "Library/Caches/locationd/consolidated.db";
constexpr char kLocationLogName[] = "Library/Caches/locationd/consolidated.db-wal";

// Manifests read and parsed at once: beyond about four the copying from the file cache is
// bound by the memory's speed, and each one more holds a manifest's bytes.
constexpr int kScanThreads = 4;

// A file that the manifest names, with what its record says of it.
struct BackupFile {
    QString fileID;
    QByteArray fileKey; // "unknown1": in an encrypted backup, the protection class and key
    qint64 length = 0; // "filelen"
};

QString joinPath(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// The backup's own note of encryption and its key bag; a missing or unreadable
// "Manifest.plist" says it is not encrypted.
void readEncryption(ConnectionBase &backup, const BackupFile &database, bool &tooLarge)
{
    const std::optional<QVariantMap> manifest = PropertyList::readMap(
        joinPath(backup.childPath(), QStringLiteral("Manifest.plist")), &tooLarge);
    if (!manifest)
        return;
    const QVariant flag = manifest->value(QStringLiteral("IsEncrypted"));
    backup.setEncrypted(flag.typeId() == QMetaType::Bool && flag.toBool());
    if (!backup.isEncrypted())
        return;
    const QVariant bag = manifest->value(QStringLiteral("BackupKeyBag"));
    backup.setEncryption(bag.typeId() == QMetaType::QByteArray ? bag.toByteArray() : QByteArray(),
        database.fileKey, database.length);
}

// An upper bound of the bytes a node adds to a document, so that the document's buffer is
// allocated once: growing it by doubling would copy it and, for a moment, hold it twice.
// Capacity that is never written costs no memory. Loads a backup as writing it would.
struct KmlSizeBound {
    qsizetype placemarkSmall; // KmlWriter::placemarkBound(true, ...)
    qsizetype bytes = 0;
    bool enter(const LogTreeItem &node, const TreePlace &)
    {
        // Two folder lines; an escaped UTF-16 unit takes at most six bytes ("&quot;").
        bytes += 32 + 6 * node.name().size();
        return true;
    }
    void leave(const LogTreeItem &, const TreePlace &) { }
    void fix(const LocationSample &s, const TreePlace &)
    {
        const bool small
            = std::fabs(s.lat().toDouble()) < 1000.0 && std::fabs(s.lon().toDouble()) < 1000.0;
        bytes += small ? placemarkSmall : KmlWriter::kPlacemarkMax;
    }
};

} // namespace

// One folder of a scan: what its files said, until the catalogue takes it in.
struct ConnectionFiles::FolderScan {
    QString name, childPath, plistPath;
    QDateTime created;
    QString deviceName; // null when "Info.plist" has none
    QString note; // why the folder cannot be opened, when it cannot
    bool hasInfo = false; // its Info.plist was read
    bool tooLarge = false;
    bool outOfMemory = false;
    QByteArray complaints; // the manifest reader's, for standard error
    std::optional<BackupFile> database, wal;
    // A newer backup ("Manifest.db"): its date, what its manifest plists say, its sources' files
    // (each then its log) and the notes of its scan.
    bool newer = false;
    QDateTime lastBackup;
    std::optional<QVariantMap> manifestPlist;
    bool encrypted = false;
    std::optional<BackupFile> newerFiles[ConnectionBase::kNewerSources][2];
    QStringList newerNotes;
};

ConnectionFiles::ConnectionFiles()
    : ConnectionFiles(defaultBackupRoot())
{ }

ConnectionFiles::ConnectionFiles(const QString &backupRoot)
    : root_(backupRoot)
{ }

ConnectionFiles::~ConnectionFiles() = default;

QString ConnectionFiles::defaultBackupRoot()
{
    return QDir::homePath() + QStringLiteral("/Library/Application Support/MobileSync/Backup/");
}

std::optional<QString> ConnectionFiles::rootProblem(const QString &root)
{
    const std::optional<FolderAccess::Problem> problem = FolderAccess::listingProblem(root);
    if (!problem || problem->isMissing())
        return std::nullopt;
    return problem->reason;
}

bool ConnectionFiles::isBackupFolder(const QString &path)
{
    if (path.isEmpty() || !QFileInfo::exists(joinPath(path, QStringLiteral("Info.plist"))))
        return false;
    if (QFileInfo::exists(joinPath(path, QStringLiteral("Manifest.db"))))
        return true;
    for (const char *name : {"Manifest.mbdb", "Manifest.mbdx"}) {
        if (!QFileInfo::exists(joinPath(path, QString::fromLatin1(name))))
            return false;
    }
    return true;
}

void ConnectionFiles::fetchLogs()
{
    if (isBackupFolder(root_)) {
        // One backup folder chosen itself: the tree shows just that backup.
        QString childPath = root_;
        while (childPath.size() > 1 && childPath.endsWith(QLatin1Char('/')))
            childPath.chop(1);
        scanFolders({QFileInfo(childPath).fileName()}, [&](const QString &) { return childPath; });
        return;
    }
    // Listed by bytes: a name that is not valid UTF-8 cannot be opened through a QString, and
    // would otherwise vanish without a word.
    QStringList names;
    if (DIR *dir = ::opendir(QFile::encodeName(root_).constData())) {
        const QByteArray rootBytes = QFile::encodeName(root_);
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name == "." || name == "..")
                continue;
            if (QFile::encodeName(QFile::decodeName(name)) == name) {
                names.append(QFile::decodeName(name));
                continue;
            }
            struct stat st;
            const QByteArray path = rootBytes + '/' + name;
            if (::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
                scanNotes_.append(QStringLiteral("skipped %1: its name is not valid UTF-8")
                                      .arg(SafeText::escapedBytes(name)));
                protectFolder(path, SafeText::escapedBytes(name));
            }
        }
        ::closedir(dir);
    }
    scanFolders(names, [&](const QString &name) { return joinPath(root_, name); });
    // Newest folder first; folders without a creation date go last.
    std::stable_sort(logs_.begin(), logs_.end(), [](const auto &a, const auto &b) {
        const QDateTime da = a->creationDate(), db = b->creationDate();
        if (da.isValid() != db.isValid())
            return da.isValid();
        return da.isValid() && da > db;
    });
}

// A scan in three rounds: the folders' "Info.plist" files in listing order, then the manifests
// of the folders that passed, several at once (reading and parsing them is nearly all of a
// scan's time), then the records, notes and complaints in listing order again, as one folder
// after the other would have given them.
void ConnectionFiles::scanFolders(
    const QStringList &names, const std::function<QString(const QString &)> &pathOf)
{
    std::vector<FolderScan> folders(size_t(names.size()));
    std::vector<FolderScan *> manifests;
    for (qsizetype i = 0; i < names.size(); ++i) {
        FolderScan &folder = folders[size_t(i)];
        folder.name = names[i];
        // Memory that runs out while one backup is read skips that backup, not the scan.
        try {
            folder.childPath = pathOf(names[i]);
            if (readInfo(folder))
                manifests.push_back(&folder);
        } catch (const std::bad_alloc &) {
            folder.outOfMemory = true;
        }
    }

    // Manifests up to this size in all are read at once: a backup alone may take the most
    // that the reader allows, but no more than that is held beside it.
    ByteBudget budget(2 * ParseMBDB::kMaxFileBytes);
    runJobs(manifests.size(), jobThreads(kScanThreads),
        [&](size_t i) { readManifest(*manifests[i], budget); });

    for (FolderScan &folder : folders) {
        if (!folder.complaints.isEmpty())
            LibraryNotes::write(nullptr, folder.complaints);
        try {
            if (!folder.outOfMemory && !folder.tooLarge)
                addBackup(folder);
        } catch (const std::bad_alloc &) {
            folder.outOfMemory = true;
        }
        if (folder.tooLarge || folder.outOfMemory)
            scanNotes_.append(QStringLiteral("skipped %1: manifest too large")
                                  .arg(SafeText::escapedForTerminal(folder.name)));
        else if (!folder.note.isNull())
            scanNotes_.append(folder.note);
        scanNotes_.append(folder.newerNotes);
        if (folder.childPath.isEmpty())
            continue;
        if (folder.tooLarge || folder.outOfMemory || !folder.note.isNull() || folder.hasInfo
            || QFileInfo::exists(joinPath(folder.childPath, QStringLiteral("Info.plist"))))
            protectFolder(
                QFile::encodeName(folder.childPath), SafeText::escapedForTerminal(folder.name));
    }
}

void ConnectionFiles::protectFolder(const QByteArray &path, const QString &name)
{
    struct stat st;
    if (::stat(path.constData(), &st) == 0)
        backupFolders_.push_back({name, quint64(st.st_dev), quint64(st.st_ino)});
}

bool ConnectionFiles::readInfo(FolderScan &folder)
{
    // A folder the scan may not open says so; one that is simply not a backup does not.
    const QFileInfo info(folder.childPath);
    if (info.isDir()) {
        DIR *dir = ::opendir(QFile::encodeName(folder.childPath).constData());
        if (!dir) {
            folder.note = QStringLiteral("skipped %1: %2")
                              .arg(SafeText::escapedForTerminal(folder.name),
                                  QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        ::closedir(dir);
    }
    folder.plistPath = joinPath(folder.childPath, QStringLiteral("Info.plist"));
    folder.created = info.birthTime();
    const std::optional<QVariantMap> plist
        = PropertyList::readMap(folder.plistPath, &folder.tooLarge);
    if (folder.tooLarge || !plist)
        return false;
    folder.hasInfo = true;
    const auto device = plist->constFind(QStringLiteral("Device Name"));
    folder.deviceName = device == plist->cend() ? QString() : device->toString();
    // The newer format when there is no old manifest beside its "Manifest.db".
    folder.newer = !QFileInfo::exists(joinPath(folder.childPath, QStringLiteral("Manifest.mbdb")))
        && QFileInfo::exists(joinPath(folder.childPath, QStringLiteral("Manifest.db")));
    const QVariant last = plist->value(QStringLiteral("Last Backup Date"));
    if (last.typeId() == QMetaType::QDateTime)
        folder.lastBackup = last.toDateTime();
    return true;
}

// A newer backup's manifest plists, and, when it is not encrypted, its sources' files from
// "Manifest.db" (read-only, immutable, never through a link).
void ConnectionFiles::readNewerManifest(FolderScan &folder)
{
    const QString name = SafeText::escapedForTerminal(folder.name);
    folder.manifestPlist = PropertyList::readMap(
        joinPath(folder.childPath, QStringLiteral("Manifest.plist")), &folder.tooLarge);
    if (folder.tooLarge)
        return;
    if (folder.manifestPlist) {
        const QVariant flag = folder.manifestPlist->value(QStringLiteral("IsEncrypted"));
        folder.encrypted = flag.typeId() == QMetaType::Bool && flag.toBool();
    }
    bool statusTooLarge = false;
    const std::optional<QVariantMap> status = PropertyList::readMap(
        joinPath(folder.childPath, QStringLiteral("Status.plist")), &statusTooLarge);
    if (status) {
        const QVariant state = status->value(QStringLiteral("SnapshotState"));
        if (state.typeId() == QMetaType::QString && state.toString() != QLatin1String("finished"))
            folder.newerNotes << name
                    + QStringLiteral(": the backup is incomplete; what it holds is read");
        const QVariant date = status->value(QStringLiteral("Date"));
        if (!folder.lastBackup.isValid() && date.typeId() == QMetaType::QDateTime)
            folder.lastBackup = date.toDateTime();
    }
    // The desktop software updates one folder per device in place: its birth time is that of
    // the first backup.
    if (folder.lastBackup.isValid())
        folder.created = folder.lastBackup;
    if (folder.encrypted)
        return; // its manifest is read once unlocked

    SQLiteDatabase db(joinPath(folder.childPath, QStringLiteral("Manifest.db")));
    db.setNoFollow(true);
    std::vector<NewerManifest::Found> found;
    const std::span<const NewerManifest::Wanted> wanted = ConnectionBase::newerWanted();
    if (!db.open() || !NewerManifest::lookUp(db, wanted, found)) {
        folder.newerNotes << name + QStringLiteral(": Manifest.db is not a readable database");
        return;
    }
    for (size_t i = 0; i < found.size(); ++i) {
        const NewerManifest::Found &f = found[i];
        if (!f.present)
            continue;
        const QString file = QString::fromLatin1(wanted[i].relativePath).section(u'/', -1);
        if (!f.problem.isEmpty()) {
            folder.newerNotes << name + QStringLiteral(": the manifest record of ") + file
                    + QLatin1Char(' ') + f.problem;
            continue;
        }
        folder.newerFiles[i / 2][i % 2] = BackupFile {f.fileID, f.record.keyField, f.record.size};
    }
}

void ConnectionFiles::readManifest(FolderScan &folder, ByteBudget &budget)
{
    if (folder.newer) {
        try {
            readNewerManifest(folder);
        } catch (const std::bad_alloc &) {
            folder.outOfMemory = true;
        }
        return;
    }
    try {
        qint64 bytes = 0;
        for (const char *name : {"Manifest.mbdb", "Manifest.mbdx"}) {
            const QFileInfo file(joinPath(folder.childPath, QString::fromLatin1(name)));
            bytes += std::min(file.size(), ParseMBDB::kMaxFileBytes);
        }
        const ByteBudget::Share share(budget, bytes);
        // Only the two entries the scan looks at are kept.
        static constexpr QByteArrayView wanted[]
            = {QByteArrayView(kLocationDbName), QByteArrayView(kLocationLogName)};
        const std::optional<ManifestMap> manifest
            = ParseMBDB::readFolder(folder.childPath, wanted, &folder.complaints, &folder.tooLarge);
        if (manifest && !folder.tooLarge)
            findFiles(*manifest, folder);
    } catch (const std::bad_alloc &) {
        // As when one folder after the other is read: the reader's complaints are written
        // once it has parsed both files.
        folder.outOfMemory = true;
        folder.complaints.clear();
    }
}

void ConnectionFiles::findFiles(const ManifestMap &manifest, FolderScan &folder)
{
    const auto fileOf = [](const ManifestEntry &entry) {
        return BackupFile {entry.fileID(), entry.unknown1Bytes().toByteArray(),
            entry.value(u"filelen").toLongLong()};
    };
    // The database's write-ahead log, when the backup holds one: its committed rows are read
    // too.
    for (const ManifestEntry &entry : manifest) {
        if (entry.filenameBytes() == QByteArrayView(kLocationLogName)
            && entry.fileID() != QLatin1String("<nofileID>")) {
            folder.wal = fileOf(entry);
            break;
        }
    }
    for (const ManifestEntry &entry : manifest) {
        if (entry.filenameBytes() == QByteArrayView(kLocationDbName)
            && entry.fileID() != QLatin1String("<nofileID>")) {
            folder.database = fileOf(entry);
            break;
        }
    }
}

void ConnectionFiles::addBackup(FolderScan &folder)
{
    if (folder.newer) {
        addNewerBackup(folder);
        return;
    }
    if (!folder.database)
        return;
    auto backup = std::make_unique<ConnectionBase>(folder.deviceName,
        joinPath(folder.childPath, folder.database->fileID), folder.childPath, folder.created,
        folder.plistPath);
    readEncryption(*backup, *folder.database, folder.tooLarge);
    if (folder.tooLarge)
        return;
    if (folder.wal)
        backup->setWalFile(joinPath(folder.childPath, folder.wal->fileID), folder.wal->fileKey,
            folder.wal->length);
    logs_.push_back(std::move(backup));
}

qsizetype ConnectionFiles::kmlSizeBound(
    const std::optional<NodeList> &selection, const KmlOptions &options)
{
    // Header, footer, a placemark's room.
    qsizetype bound = 1024 + qsizetype(options.iconHref.size()) + KmlWriter::kPlacemarkMax;
    if (selection) {
        KmlSizeBound size {KmlWriter::placemarkBound(true, options.withTimes)};
        for (LogTreeItem *node : *selection) {
            TreePlace place;
            walkTree(*node, place, TreeLoad::AsNeeded, size);
        }
        bound += size.bytes;
    }
    return bound;
}

QByteArray ConnectionFiles::kmlDocument(
    const std::optional<NodeList> &selection, const KmlOptions &options)
{
    QByteArray doc;
    if (DocumentStream::adopt(doc)) {
        // Handed on in chunks: room for one, and a placemark or a long name beyond it.
        doc.reserve(DocumentStream::chunkBytes() + 2 * KmlWriter::kPlacemarkMax);
    } else {
        doc.reserve(kmlSizeBound(selection, options));
    }
    const bool styled = !options.iconHref.empty();
    KmlWriter out(doc, options.withTimes, styled);
    out.setFilter(options.filter);
    out.beginPiece(R"(<?xml version="1.0" encoding="UTF-8"?>)");
    out.beginPiece(R"(<kml xmlns="http://www.opengis.net/kml/2.2">)");
    out.beginPiece("<Document>");
    if (styled) {
        out.beginPiece(R"(<Style id="white_arrow">)");
        out.beginPiece("<IconStyle><scale>0.5</scale><Icon>");
        out.beginPiece("<href>");
        out.append(options.iconHref);
        out.append("</href>");
        out.beginPiece(R"(<hotSpot x="32" y = "1" xunits="pixels" yunits="pixels"/></Icon>)"
                       "</IconStyle></Style>");
    }
    if (selection) {
        for (LogTreeItem *node : *selection)
            node->writeKML(out);
    }
    out.beginPiece("</Document>");
    out.beginPiece("</kml>");
    return doc;
}

bool ConnectionFiles::exportSelection(
    const std::optional<NodeList> &selection, const QUrl &url, WriteError *error)
{
    return streamDocument(
        url, [&] { return kmlDocument(selection); }, error, backupFolders_);
}

void ConnectionFiles::addNewerBackup(FolderScan &folder)
{
    bool any = false;
    for (const auto &files : folder.newerFiles)
        any = any || files[0].has_value();
    // A plain backup without a source is passed over, as an old one without the cache is;
    // an encrypted one is searched once unlocked.
    if (!any && !folder.encrypted)
        return;
    const auto pathOf = [&](const BackupFile &file) {
        return joinPath(folder.childPath, file.fileID.left(2) + QLatin1Char('/') + file.fileID);
    };
    const auto &cache = folder.newerFiles[int(ConnectionBase::NewerSource::Cache)][0];
    auto backup = std::make_unique<ConnectionBase>(folder.deviceName,
        cache ? pathOf(*cache) : QString(), folder.childPath, folder.created, folder.plistPath);
    backup->setNewerFormat(true);
    for (int s = 0; s < ConnectionBase::kNewerSources; ++s) {
        for (int log = 0; log < 2; ++log) {
            if (const auto &file = folder.newerFiles[s][log])
                backup->setNewerFile(ConnectionBase::NewerSource(s), log == 1,
                    {pathOf(*file), file->fileKey, file->length});
        }
    }
    if (folder.encrypted) {
        backup->setEncrypted(true);
        const QVariant bag = folder.manifestPlist->value(QStringLiteral("BackupKeyBag"));
        const QVariant key = folder.manifestPlist->value(QStringLiteral("ManifestKey"));
        backup->setEncryption(
            bag.typeId() == QMetaType::QByteArray ? bag.toByteArray() : QByteArray(),
            key.typeId() == QMetaType::QByteArray ? key.toByteArray() : QByteArray(), 0);
    }
    logs_.push_back(std::move(backup));
}
