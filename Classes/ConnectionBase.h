#pragma once

#include "LogTreeItem.h"
#include "SampleInterval.h"
#include "crypto/BackupKeys.h"
#include "readers/NewerManifest.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <span>
#include <vector>

class LocationRows;
class SecureBytes;
class SQLiteDatabase;

// One backup that holds a location database: its identity (set by the catalogue's scan)
// and, on first use, its tree of year, month and day groups read from that database.
class ConnectionBase final : public LogTreeItem {
public:
    // A null device name or date is a null QString or an invalid QDateTime.
    ConnectionBase(const QString &deviceName, const QString &dbFilePath, const QString &childPath,
        const QDateTime &creationDate, const QString &plistPath);
    ~ConnectionBase() override;

    QString name() const override { return name_; }
    // The name for the window: the device name, which anyone may have chosen, as an isolated
    // run (Unicode isolates), so that direction controls in it cannot reorder the date and
    // count after it or the text around it.
    QString isolatedName() const;
    void setName(const QString &name) { name_ = name; }
    QString deviceName() const { return deviceName_; }
    void setDeviceName(const QString &v) { deviceName_ = v; }
    QString dbFilePath() const { return dbFilePath_; }
    void setDbFilePath(const QString &v) { dbFilePath_ = v; }
    QString childPath() const { return childPath_; }
    void setChildPath(const QString &v) { childPath_ = v; }
    QDateTime creationDate() const { return modificationDate_; }
    void setCreationDate(const QDateTime &v) { modificationDate_ = v; }
    QString plistPath() const { return plistPath_; }
    // The database's write-ahead log as the backup holds it (set by the scan): its committed
    // transactions are applied to an image of the database in memory when it is read. The key
    // field and length are the log's manifest record's, for an encrypted backup.
    void setWalFile(const QString &path, QByteArrayView keyField, qint64 length);
    QString walFilePath() const { return walFilePath_; }
    void setPlistPath(const QString &v) { plistPath_ = v; }

    QString description() const;

    // A backup of the newer format (a "Manifest.db"): its files by source, each with its
    // write-ahead log, set by the scan (or, encrypted, found once unlocked). In the order of
    // its tables for equal timestamps.
    enum class NewerSource { Workout, Photo, Cache };
    static constexpr int kNewerSources = 3;
    struct NewerFile {
        QString path; // empty: the backup holds none
        QByteArray keyField; // the protection class and wrapped key, when encrypted
        qint64 size = 0; // as the manifest records it
    };
    void setNewerFormat(bool on) { newer_ = on; }
    bool isNewerFormat() const { return newer_; }
    void setNewerFile(NewerSource source, bool log, const NewerFile &file)
    {
        newerFiles_[int(source)][log ? 1 : 0] = file;
    }
    // The name of a source's file in notes ("Photos.sqlite").
    static QString newerFileName(NewerSource source);
    // The domains and paths of the sources' files in a manifest, in the order of NewerSource,
    // each file then its write-ahead log.
    static std::span<const NewerManifest::Wanted> newerWanted();

    // From the backup folder's "Manifest.plist" key IsEncrypted, read by the scan. An
    // encrypted backup's files, its location database among them, are ciphertext.
    bool isEncrypted() const { return encrypted_; }
    void setEncrypted(bool encrypted) { encrypted_ = encrypted; }
    // What opens an encrypted backup's database: the key bag ("BackupKeyBag" of
    // "Manifest.plist"), and the raw fifth string (protection class and wrapped file key) and
    // the length of the database's manifest record.
    void setEncryption(const QByteArray &keyBag, QByteArrayView fileKeyField, qint64 fileLength);
    // Null unless set. Once unlocked, the load reads the database decrypted in memory.
    BackupKeys *keys() const { return keys_.get(); }
    // Encrypted, not loaded, with a usable key bag that no password has unlocked yet.
    bool needsPassword() const;
    // Whether the database file starts with SQLite's 16-byte header ("SQLite format 3" and a
    // zero byte). Reads at most those 16 bytes, once; false when the file cannot be read.
    bool hasDatabaseHeader() const;
    // Why the backup's location data cannot be read, for the user; empty when nothing says so.
    QString readabilityNote() const;
    // The same, one text per problem (a newer backup's sources each have their own).
    QStringList readabilityNotes() const;

    // Loads on first use.
    quint64 count() override;
    LogTreeItem *objectAtIndex(quint64 index) override;
    void fetchIfNeeded();
    // Never load.
    bool isItemExpandable() const override;
    bool indirectlyContains(const LogTreeItem *node) const override;
    bool isLoaded() const { return logYears_.has_value(); }
    // The year nodes read so far; empty while not loaded.
    const std::vector<std::unique_ptr<SampleInterval>> &logYears() const;

    void writeKML(KmlWriter &out) override;
    ConnectionBase *asConnectionBase() override { return this; }
    const ConnectionBase *asConnectionBase() const override { return this; }

private:
    void fetchLogYears();
    // Every row of the location tables, as read.
    void readRows(LocationRows &rows);
    // The file, or its contents decrypted into `image`, which must outlive the connection.
    bool openDatabase(SQLiteDatabase &db, SecureBytes &image);
    // An encrypted backup's database and log, decrypted and applied, within the bound of
    // BackupKeys::kMaxDecryptedBytes; false, with nothing opened, when locked or unreadable.
    bool openDecrypted(SQLiteDatabase &db, SecureBytes &image);
    // Year, month and day groups of the rows, which are in time order; rows without a time,
    // a position or a representable date, and repeats of the time before, give no sample.
    // Frees the rows' memory as it goes.
    void buildTree(LocationRows &rows);
    // A newer backup's sources, each read and sorted, merged in the order of NewerSource.
    void readNewerRows(LocationRows &rows);
    void readNewerSource(NewerSource source, LocationRows &rows);
    // A source's file, with its log applied when it has one; false, with a note, when it
    // cannot be had.
    bool openNewerFile(NewerSource source, SQLiteDatabase &db, SecureBytes &image);
    // An unlocked encrypted newer backup's sources, from its manifest decrypted in memory;
    // false, with a note, when the manifest cannot be had.
    bool findEncryptedSources();

    QString name_;
    QString deviceName_;
    QString dbFilePath_;
    QString childPath_;
    QDateTime modificationDate_;
    QString plistPath_;
    std::optional<std::vector<std::unique_ptr<SampleInterval>>> logYears_;
    bool encrypted_ = false;
    mutable std::optional<bool> hasDatabaseHeader_;
    std::unique_ptr<BackupKeys> keys_;
    QByteArray fileKeyField_;
    qint64 fileLength_ = 0;
    QString walFilePath_; // the database's write-ahead log in the backup; empty: none
    QByteArray walKeyField_;
    qint64 walLength_ = 0;
    bool walUnread_ = false; // the log was there but could not be applied
    QString decryptionProblem_; // why the last load could not decrypt the database
    bool unreadableAtLoad_ = false; // opening or reading the file failed at the load
    QStringList slowTables_; // tables whose reading hit the work bound
    QStringList complexTables_; // tables whose query was too long a program to prepare
    bool newer_ = false;
    NewerFile newerFiles_[kNewerSources][2]; // the file, then its log
    QStringList newerNotes_; // what the last load of a newer backup found wrong
};
