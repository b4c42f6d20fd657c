#pragma once

#include "SecureBytes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <vector>

// The key bag of an encrypted backup ("BackupKeyBag" in "Manifest.plist"): records of a
// 4-byte ASCII tag, a 4-byte big-endian length and that many bytes. The records up to the
// second UUID describe the bag (SALT, ITER, and in later versions DPSL and DPIC); each
// further UUID starts one class key (CLAS, WRAP, KTYP, WPKY).
class KeyBag {
public:
    struct ClassKey {
        quint32 protectionClass = 0;
        quint32 wrap = 0; // bit value 2: wrapped with the password key
        QByteArray wrappedKey; // 40 bytes for a key wrapped with the password key
        bool wrappedWithPassword() const { return wrap & 2; }
    };

    static constexpr quint32 kMaxIterations = 20'000'000;

    // Nullopt for a bag that cannot be used, with the reason in `problem` ("malformed key
    // bag: ..." or "unsupported key bag: ...").
    static std::optional<KeyBag> parse(QByteArrayView bytes, QString *problem);

    const QByteArray &salt() const { return salt_; }
    quint32 iterations() const { return iterations_; }
    // Empty, and 0, in a bag of the earlier version.
    const QByteArray &secondSalt() const { return dpsl_; }
    quint32 secondIterations() const { return dpic_; }
    const std::vector<ClassKey> &classKeys() const { return classKeys_; }

    // The key that unwraps the class keys: PBKDF2-HMAC-SHA1 over SALT and ITER, of the password
    // itself or, where DPSL is present, of PBKDF2-HMAC-SHA256 over DPSL and DPIC. The slow part
    // of unlocking; reads only this bag, so that a copy may run on another thread.
    SecureBytes passwordKey(QByteArrayView password) const;

private:
    QByteArray salt_;
    quint32 iterations_ = 0;
    QByteArray dpsl_;
    quint32 dpic_ = 0;
    std::vector<ClassKey> classKeys_;
};
