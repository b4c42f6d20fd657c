#pragma once

#include "KeyBag.h"
#include "SecureBytes.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>
#include <set>

// What opens one encrypted backup: its key bag and, once the password is known, its class
// keys, held in memory only and wiped with this object.
class BackupKeys {
public:
    // The "BackupKeyBag" bytes of "Manifest.plist" (empty when it has none).
    explicit BackupKeys(const QByteArray &keyBag);

    // False for a bag that cannot be used; problem() says why.
    bool isUsable() const { return bag_.has_value(); }
    QString problem() const { return problem_; }
    // Only while usable.
    const KeyBag &keyBag() const { return *bag_; }

    bool isUnlocked() const { return !classKeys_.empty(); }
    // Unwraps the class keys with the password key (KeyBag::passwordKey); false, nothing
    // kept, when the password was wrong: no class key unwraps. One that unwraps passes the
    // integrity check, which no other key passes, so the password is right; a class key
    // that fails beside it is damaged, and only the files of that class cannot be decrypted.
    bool unlockWithPasswordKey(const SecureBytes &passwordKey);
    // Both steps on this thread.
    bool unlock(QByteArrayView password);

    // The most that the decrypted files of one read (a database and its write-ahead log
    // together) may hold in memory: an encrypted file cannot be read in part.
    static constexpr qint64 kMaxDecryptedBytes = qint64(2) << 30;

    enum class Decryption { Done, TooLarge, Failed };
    // The contents of a backed-up file, decrypted into memory: `keyField` is its manifest
    // record's protection class (4 bytes little-endian) then its wrapped file key, and
    // `length` the plaintext's length (nullopt: what the padding leaves). TooLarge, nothing
    // read, when the file is larger than `room` bytes or its memory cannot be had; Failed when
    // it cannot be decrypted, `problem` saying why ("its key does not unwrap"). Only a
    // regular file is read; with `noFollow`, never through a symbolic link.
    Decryption decryptFile(const QString &path, QByteArrayView keyField,
        std::optional<qint64> length, qint64 room, SecureBytes &plaintext, QString *problem,
        bool noFollow = false) const;

private:
    std::optional<KeyBag> bag_;
    QString problem_;
    std::map<quint32, SecureBytes> classKeys_;
    std::set<quint32> damagedClasses_; // wrapped with the password, yet do not unwrap with it
};
