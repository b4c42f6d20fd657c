#pragma once

#include "SecureBytes.h"

#include <QByteArray>
#include <QByteArrayView>

// The three primitives an encrypted backup needs, over OpenSSL's EVP interfaces. Inputs are
// bytes; every result that holds a key or plaintext is a SecureBytes.
namespace crypto {

enum class Digest { Sha1, Sha256 };

// PBKDF2 with HMAC over `digest`; an empty result when OpenSSL fails (iterations of 0).
SecureBytes pbkdf2(
    Digest digest, QByteArrayView password, QByteArrayView salt, int iterations, int length);

// AES key unwrap (RFC 3394, the default initial value) with a 16-, 24- or 32-byte `kek`.
// Empty when the integrity check fails or the lengths do not fit (at least 24 bytes, a
// multiple of 8).
SecureBytes aesUnwrap(QByteArrayView kek, QByteArrayView wrapped);
// The inverse, for writing test backups; empty when the lengths do not fit.
QByteArray aesWrap(QByteArrayView kek, QByteArrayView key);

// AES-256-CBC with an all-zero initial value and PKCS#7 padding. Decrypts `data` in place
// and shortens it to the plaintext; false on a length that is no multiple of 16 or on bad
// padding, `data` then wiped.
bool aesCbcDecrypt(QByteArrayView key, SecureBytes &data);
QByteArray aesCbcEncrypt(QByteArrayView key, QByteArrayView plaintext);

} // namespace crypto
