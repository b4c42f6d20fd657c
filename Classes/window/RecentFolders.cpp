#include "RecentFolders.h"

#include "Settings.h"

#include <QDir>
#include <QFileInfo>

namespace RecentFolders {

namespace {

QString normalized(const QString &folder)
{
    return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

} // namespace

QStringList stored()
{
    return Settings::recentBackupRoots.value().mid(0, kLimit);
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
    folders.removeAll(path);
    folders.prepend(path);
    Settings::recentBackupRoots.setValue(folders.mid(0, kLimit));
}

void clear()
{
    Settings::recentBackupRoots.remove();
}

} // namespace RecentFolders
