#pragma once

#include "ConnectionBase.h"
#include "core/KmlWriter.h"
#include "core/SaveDocument.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

using NodeList = QList<LogTreeItem *>;
class ByteBudget;
class ManifestMap;

// The catalogue of backups that hold a location database, newest first; the invisible
// root of the log tree. Scanned once.
class ConnectionFiles {
public:
    // The user's backup folder, "~/Library/Application Support/MobileSync/Backup/".
    ConnectionFiles();
    // Another folder of backup folders, or one backup folder itself (command line, the window's
    // open command, tests).
    explicit ConnectionFiles(const QString &backupRoot);
    ~ConnectionFiles();

    static QString defaultBackupRoot();
    QString backupRoot() const { return root_; }
    // Why the backup root cannot be listed (the system's reason), or nullopt when it can. A
    // missing root is not a problem here: it holds no backups.
    static std::optional<QString> rootProblem(const QString &root);

    // Holds "Info.plist" and "Manifest.mbdb" and "Manifest.mbdx", or "Info.plist" and
    // "Manifest.db" (the newer format): a backup, not a folder of them.
    static bool isBackupFolder(const QString &path);

    void fetchLogs();
    // What the scan had to leave out and why, one text per folder ("skipped NAME: manifest
    // too large"); folders that are simply not backups are not mentioned.
    const QStringList &scanNotes() const { return scanNotes_; }
    // Every folder the scan took for a backup, listed or skipped (its Info.plist was there, or
    // a note names it): no export writes inside one. Named as the scan notes name them.
    std::span<const ProtectedFolder> backupFolders() const { return backupFolders_; }

    quint64 count() const { return logs_.size(); }
    ConnectionBase *objectAtIndex(quint64 index) const { return logs_[index].get(); }
    bool isItemExpandable() const { return true; }

    // Writes the nodes (null counts as empty) as one KML document, atomically, as UTF-8.
    // On failure returns false, leaves the destination as it was and fills `error`.
    bool exportSelection(
        const std::optional<NodeList> &selection, const QUrl &url, WriteError *error);
    // The same document as bytes; `options` give the variants of the other KML formats.
    static QByteArray kmlDocument(
        const std::optional<NodeList> &selection, const KmlOptions &options = {});
    // At least the size of that document, in bytes; loads the selected backups as writing does.
    static qsizetype kmlSizeBound(
        const std::optional<NodeList> &selection, const KmlOptions &options = {});

private:
    struct FolderScan;
    // Each name's folder (`pathOf` gives its path), in the order given; the names are what
    // the scan notes call the folders.
    void scanFolders(
        const QStringList &names, const std::function<QString(const QString &)> &pathOf);
    bool readInfo(FolderScan &folder);
    static void readManifest(FolderScan &folder, ByteBudget &budget);
    static void findFiles(const ManifestMap &manifest, FolderScan &folder);
    static void readNewerManifest(FolderScan &folder);
    void addBackup(FolderScan &folder);
    void protectFolder(const QByteArray &path, const QString &name);
    void addNewerBackup(FolderScan &folder);

    QString root_;
    std::vector<std::unique_ptr<ConnectionBase>> logs_;
    QStringList scanNotes_;
    std::vector<ProtectedFolder> backupFolders_;
};
