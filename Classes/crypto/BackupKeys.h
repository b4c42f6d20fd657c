#pragma once

#include "KeyBag.h"
#include "SecureBytes.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>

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
    // kept, when the password was wrong.
    bool unlockWithPasswordKey(const SecureBytes &passwordKey);
    // Both steps on this thread.
    bool unlock(QByteArrayView password);

    // The contents of a backed-up file, decrypted into memory: `keyField` is its manifest
    // record's raw fifth string (protection class, 4 bytes little-endian, then the wrapped file
    // key) and `length` the record's length. False, `problem` filled, when it cannot be had.
    bool decryptFile(const QString &path, QByteArrayView keyField, qint64 length,
        SecureBytes &plaintext, QString *problem) const;

private:
    std::optional<KeyBag> bag_;
    QString problem_;
    std::map<quint32, SecureBytes> classKeys_;
};
