#pragma once

#include <QString>
#include <QStringList>

// The backup folders opened before, newest first, kept in the settings under
// "recentBackupRoots" as absolute, clean paths, each once. Folders that are gone stay stored (a
// disk may come back) but are not offered, and do not count against the kLimit offered.
namespace RecentFolders {

constexpr int kLimit = 8;
// Stored at most, those gone included.
constexpr int kStoredLimit = 4 * kLimit;

// As stored, newest first.
QStringList stored();
// The newest kLimit of the stored folders that still exist.
QStringList existing();
// Puts the folder first (moving it if listed) and keeps the newest kLimit that exist, with the
// ones gone among them.
void add(const QString &folder);
void clear();

} // namespace RecentFolders
