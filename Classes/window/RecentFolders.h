#pragma once

#include <QString>
#include <QStringList>

// The backup folders opened before, newest first, at most kLimit, kept in the settings under
// "recentBackupRoots". Folders that are gone stay stored (a disk may come back) but are not
// offered.
namespace RecentFolders {

constexpr int kLimit = 8;

// As stored, newest first.
QStringList stored();
// The stored folders that still exist, newest first.
QStringList existing();
// Puts the folder first (moving it if listed) and keeps the newest kLimit.
void add(const QString &folder);
void clear();

} // namespace RecentFolders
