/*
 * Keeps one list in QSettings: both add and existing go through stored, which drops empty and
 * repeated entries from whatever the settings hold before using them.
 */
#include "RecentFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace RecentFolders {

namespace {

const QString kKey = QStringLiteral("recentBackupRoots");

QString normalized(const QString &folder)
{
    // Absolute and cleaned, so that "/a/b/" and "/a/./b" become one entry; symbolic links are not
    // resolved.
    return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

} // namespace

QStringList stored()
{
    QStringList folders;
    for (const QString &folder : QSettings().value(kKey).toStringList()) {
        if (!folder.isEmpty() && !folders.contains(folder))
            folders.append(folder);
    }
    return folders.mid(0, kLimit);
}

QStringList existing()
{
    QStringList folders;
    for (const QString &folder : stored()) {
        if (QFileInfo(folder).isDir())
            folders.append(folder);
    }
    return folders;
}

void add(const QString &folder)
{
    const QString path = normalized(folder);
    QStringList folders = stored();
    // Removed before it is prepended, so that the path is never listed twice.
    folders.removeAll(path);
    folders.prepend(path);
    QSettings().setValue(kKey, folders.mid(0, kLimit));
}

void clear()
{
    QSettings().remove(kKey);
}

} // namespace RecentFolders
