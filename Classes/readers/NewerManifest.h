#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <span>
#include <vector>

class SQLiteDatabase;

// The manifest of a newer backup, "Manifest.db": table Files(fileID, domain, relativePath,
// flags, file), where `file` is a keyed archive (a binary property list whose "$top" root is
// a UID into "$objects") holding the file's Size and, when encrypted, its EncryptionKey.
namespace NewerManifest {

// A manifest is looked up with this work bound (in thousands of instructions): a lookup in a
// table of millions of rows without its index scans them all.
inline constexpr quint64 kLookupWork = 400000;

// What a record's archive says of its file.
struct FileRecord {
    qint64 size = 0;
    // The protection class (4 bytes, little-endian) and the wrapped key; empty without one.
    QByteArray keyField;
};
// Nullopt, `problem` filled ("is not a readable property list", "has no size"), when the
// archive cannot be used.
std::optional<FileRecord> parseFileRecord(QByteArrayView archive, QString *problem);

// Forty lowercase hex digits: the only file IDs that name a file inside the backup folder.
bool isFileId(QByteArrayView id);

struct Wanted {
    const char *domain;
    const char *relativePath;
};
struct Found {
    bool present = false; // a regular file (flags 1) of that domain and path is named
    QString fileID; // valid only when `problem` is empty
    FileRecord record;
    QString problem; // why a file that is named cannot be used
};
// The first regular file of each wanted domain and path, in one query that names them all.
// False when the manifest cannot be queried (not a database, no Files table).
bool lookUp(SQLiteDatabase &db, std::span<const Wanted> wanted, std::vector<Found> &found);

} // namespace NewerManifest
