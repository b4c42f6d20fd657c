#include "RecentFolders.h"

#include "Settings.h"

#include <QDir>
#include <QFileInfo>

namespace RecentFolders {

namespace {

QString normalized(const QString &folder)
{
    // Absolute and cleaned, so that "/a/b/" and "/a/./b" become one entry; symbolic links are not
    // resolved.
    return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

} // namespace

QStringList stored()
{
    return Settings::recentBackupRoots.value().mid(0, kStoredLimit);
}

QStringList existing()
{
    QStringList folders;
    for (const QString &folder : stored()) {
        if (folders.size() == kLimit)
            break;
        if (QFileInfo(folder).isDir())
            folders.append(folder);
    }
    return folders;
}

void add(const QString &folder)
{
    const QString path = normalized(folder);
    QStringList folders = stored();
    folders.removeAll(path);
    folders.prepend(path);
    // Up to the last one offered: those gone behind it would never be offered again.
    QStringList kept;
    int offered = 0;
    for (const QString &f : folders) {
        if (offered == kLimit || kept.size() == kStoredLimit)
            break;
        kept.append(f);
        if (QFileInfo(f).isDir())
            ++offered;
    }
    Settings::recentBackupRoots.setValue(kept);
}

void clear()
{
    Settings::recentBackupRoots.remove();
}

} // namespace RecentFolders
