#include "ConnectionFiles.h"

#include "FolderAccess.h"
#include "KmlWriter.h"
#include "LocationSample.h"
#include "ParseMBDB.h"
#include "PropertyList.h"
#include "SafeText.h"
#include "TreeWalk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <new>
#include <sys/stat.h>

namespace {

constexpr char kLocationDbName[] = "Library/Caches/locationd/consolidated.db";
constexpr char kLocationLogName[] = "Library/Caches/locationd/consolidated.db-wal";

QString joinPath(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// The backup's own note of encryption and its key bag; a missing or unreadable
// "Manifest.plist" says it is not encrypted.
void readEncryption(ConnectionBase &backup, const ManifestEntry &entry, bool &tooLarge)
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
        entry.unknown1Bytes(), entry.value(u"filelen").toLongLong());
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
    if (path.isEmpty())
        return false;
    for (const char *name : {"Info.plist", "Manifest.mbdb", "Manifest.mbdx"}) {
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
        const QString name = QFileInfo(childPath).fileName();
        try {
            scanFolder(childPath, name);
        } catch (const std::bad_alloc &) {
            scanNotes_.append(QStringLiteral("skipped %1: manifest too large")
                                  .arg(SafeText::escapedForTerminal(name)));
        }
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
            if (::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode))
                scanNotes_.append(QStringLiteral("skipped %1: its name is not valid UTF-8")
                                      .arg(SafeText::escapedBytes(name)));
        }
        ::closedir(dir);
    }
    for (const QString &name : names) {
        // Memory that runs out while one backup is read skips that backup, not the scan.
        try {
            scanFolder(joinPath(root_, name), name);
        } catch (const std::bad_alloc &) {
            scanNotes_.append(QStringLiteral("skipped %1: manifest too large")
                                  .arg(SafeText::escapedForTerminal(name)));
        }
    }
    // Newest folder first; folders without a creation date go last.
    std::stable_sort(logs_.begin(), logs_.end(), [](const auto &a, const auto &b) {
        const QDateTime da = a->creationDate(), db = b->creationDate();
        if (da.isValid() != db.isValid())
            return da.isValid();
        return da.isValid() && da > db;
    });
}

void ConnectionFiles::scanFolder(const QString &childPath, const QString &name)
{
    const QString tooLarge
        = QStringLiteral("skipped %1: manifest too large").arg(SafeText::escapedForTerminal(name));
    // A folder the scan may not open says so; one that is simply not a backup does not.
    const QFileInfo folder(childPath);
    if (folder.isDir()) {
        DIR *dir = ::opendir(QFile::encodeName(childPath).constData());
        if (!dir) {
            scanNotes_.append(QStringLiteral("skipped %1: %2")
                                  .arg(SafeText::escapedForTerminal(name),
                                      QString::fromLocal8Bit(std::strerror(errno))));
            return;
        }
        ::closedir(dir);
    }
    const QString plistPath = joinPath(childPath, QStringLiteral("Info.plist"));
    const QDateTime created = folder.birthTime();
    bool large = false;
    const std::optional<QVariantMap> info = PropertyList::readMap(plistPath, &large);
    if (large) {
        scanNotes_.append(tooLarge);
        return;
    }
    if (!info)
        return;
    const std::optional<ManifestMap> manifest = ParseMBDB::getFileListForPath(childPath, &large);
    if (large) {
        scanNotes_.append(tooLarge);
        return;
    }
    if (!manifest)
        return;
    // The database's write-ahead log, when the backup holds one: its committed rows are read
    // too.
    const ManifestEntry *log = nullptr;
    for (const ManifestEntry &entry : *manifest) {
        if (entry.filenameBytes() == QByteArrayView(kLocationLogName)
            && entry.fileID() != QLatin1String("<nofileID>")) {
            log = &entry;
            break;
        }
    }
    for (const ManifestEntry &entry : *manifest) {
        if (entry.filenameBytes() != QByteArrayView(kLocationDbName))
            continue;
        const QString fileID = entry.fileID();
        if (fileID == QLatin1String("<nofileID>"))
            continue;
        const auto device = info->constFind(QStringLiteral("Device Name"));
        const QString deviceName = device == info->cend() ? QString() : device->toString();
        auto backup = std::make_unique<ConnectionBase>(
            deviceName, joinPath(childPath, fileID), childPath, created, plistPath);
        readEncryption(*backup, entry, large);
        if (large) {
            scanNotes_.append(tooLarge);
            return;
        }
        if (log)
            backup->setLogFile(joinPath(childPath, log->fileID()), log->unknown1Bytes(),
                log->value(u"filelen").toLongLong());
        logs_.push_back(std::move(backup));
        return;
    }
}

QByteArray ConnectionFiles::kmlDocument(
    const std::optional<NodeList> &selection, const KmlOptions &options)
{
    QByteArray doc;
    if (DocumentStream::adopt(doc)) {
        // Handed on in chunks: room for one, and a placemark or a long name beyond it.
        doc.reserve(DocumentStream::chunkBytes() + 2 * KmlWriter::kPlacemarkMax);
    } else {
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
        doc.reserve(bound);
    }
    KmlWriter out(doc, options.withTimes);
    out.setFilter(options.filter);
    out.beginPiece(R"(<?xml version="1.0" encoding="UTF-8"?>)");
    out.beginPiece(R"(<kml xmlns="http://www.opengis.net/kml/2.2">)");
    out.beginPiece("<Document>");
    out.beginPiece(R"(<Style id="white_arrow">)");
    out.beginPiece("<IconStyle><scale>0.5</scale><Icon>");
    out.beginPiece("<href>");
    out.append(options.iconHref);
    out.append("</href>");
    out.beginPiece(
        R"(<hotSpot x="32" y = "1" xunits="pixels" yunits="pixels"/></Icon></IconStyle></Style>)");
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
        url, [&] { return kmlDocument(selection); }, error);
}
