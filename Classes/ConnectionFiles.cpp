#include "ConnectionFiles.h"

#include "KmlWriter.h"
#include "PropertyList.h"
#include "ParseMBDB/ParseMBDB.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace {

constexpr char kLocationDbName[] = "Library/Caches/locationd/consolidated.db";

QString joinPath(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

} // namespace

ConnectionFiles::ConnectionFiles() : ConnectionFiles(defaultBackupRoot()) {}

ConnectionFiles::ConnectionFiles(const QString &backupRoot) : root_(backupRoot) {}

ConnectionFiles::~ConnectionFiles() = default;

QString ConnectionFiles::defaultBackupRoot()
{
    return QDir::homePath() + QStringLiteral("/Library/Application Support/MobileSync/Backup/");
}

void ConnectionFiles::fetchLogs()
{
    const QStringList names =
        QDir(root_).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                              QDir::NoSort);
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
            logs_.push_back(std::make_unique<ConnectionBase>(
                deviceName, joinPath(childPath, fileID), childPath, created, plistPath));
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
    KmlWriter out(doc);
    out.beginPiece(R"(<?xml version="1.0" encoding="UTF-8"?>)");
    out.beginPiece(R"(<kml xmlns="http://www.opengis.net/kml/2.2">)");
    out.beginPiece("<Document>");
    out.beginPiece(R"(<Style id="white_arrow">)");
    out.beginPiece("<IconStyle><scale>0.5</scale><Icon>");
    out.beginPiece("<href>https://maps.google.com/mapfiles/kml/shapes/arrow.png</href>");
    out.beginPiece(R"(<hotSpot x="32" y = "1" xunits="pixels" yunits="pixels"/></Icon></IconStyle></Style>)");
    if (selection) {
        for (LogTreeItem *node : *selection)
            node->writeKML(out);
    }
    out.beginPiece("</Document>");
    out.beginPiece("</kml>");
    return doc;
}

bool ConnectionFiles::exportSelection(const std::optional<NodeList> &selection, const QUrl &url,
                                      WriteError *error)
{
    auto fail = [&](const QString &message, const QString &path) {
        if (error)
            *error = WriteError{message, path};
        return false;
    };
    if (!url.isLocalFile())
        return fail(QStringLiteral("not a file location"), url.toString());
    const QString path = url.toLocalFile();
    const QByteArray doc = kmlDocument(selection);

    if (QFileInfo(path).isDir())
        return fail(QStringLiteral("Is a directory"), path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString(), path);
    if (file.write(doc) != doc.size()) {
        const QString message = file.errorString();
        file.cancelWriting();
        return fail(message, path);
    }
    if (!file.commit())
        return fail(file.errorString(), path);
    return true;
}
