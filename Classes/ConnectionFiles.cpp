#include "ConnectionFiles.h"

#include "KmlWriter.h"
#include "LocationSample.h"
#include "ParseMBDB.h"
#include "PropertyList.h"
#include "TreeWalk.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

constexpr char kLocationDbName[] = "Library/Caches/locationd/consolidated.db";

QString joinPath(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// The backup's own note of encryption and its key bag; a missing or unreadable
// "Manifest.plist" says it is not encrypted.
void readEncryption(ConnectionBase &backup, const ManifestEntry &entry)
{
    const std::optional<QVariantMap> manifest
        = PropertyList::readMap(joinPath(backup.childPath(), QStringLiteral("Manifest.plist")));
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
        bytes += small ? KmlWriter::kPlacemarkSmall : KmlWriter::kPlacemarkMax;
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

void ConnectionFiles::fetchLogs()
{
    const QStringList names = QDir(root_).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QString &name : names) {
        const QString childPath = joinPath(root_, name);
        const QString plistPath = joinPath(childPath, QStringLiteral("Info.plist"));
        const QDateTime created = QFileInfo(childPath).birthTime();
        const std::optional<QVariantMap> info = PropertyList::readMap(plistPath);
        if (!info)
            continue;
        const std::optional<ManifestMap> manifest = ParseMBDB::getFileListForPath(childPath);
        if (!manifest)
            continue;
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
            readEncryption(*backup, entry);
            logs_.push_back(std::move(backup));
            break;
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

QByteArray ConnectionFiles::kmlDocument(const std::optional<NodeList> &selection)
{
    QByteArray doc;
    qsizetype bound = 1024 + KmlWriter::kPlacemarkMax; // header, footer, a placemark's room
    if (selection) {
        KmlSizeBound size;
        for (LogTreeItem *node : *selection) {
            TreePlace place;
            walkTree(*node, place, TreeLoad::AsNeeded, size);
        }
        bound += size.bytes;
    }
    doc.reserve(bound);
    KmlWriter out(doc);
    out.beginPiece(R"(<?xml version="1.0" encoding="UTF-8"?>)");
    out.beginPiece(R"(<kml xmlns="http://www.opengis.net/kml/2.2">)");
    out.beginPiece("<Document>");
    out.beginPiece(R"(<Style id="white_arrow">)");
    out.beginPiece("<IconStyle><scale>0.5</scale><Icon>");
    out.beginPiece("<href>https://maps.google.com/mapfiles/kml/shapes/arrow.png</href>");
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
    return saveDocument(
        url, [&] { return kmlDocument(selection); }, error);
}
