/*
 * Puts OpenSSL's password key derivation, AES key wrap and AES-CBC behind functions that check
 * lengths first and report failure as an empty result or false. Wrapping, unwrapping and CBC share
 * one routine that runs a cipher in a fresh context; each caller supplies a buffer with enough
 * room and then cuts it to the bytes written.
 */
#include "CryptoPrimitives.h"

#include <openssl/evp.h>

#include <limits>
#include <memory>

namespace crypto {
namespace {

// Lets the context be freed on every return path of runCipher().
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

const unsigned char *bytes(QByteArrayView v)
{
    return reinterpret_cast<const unsigned char *>(v.data());
}

// Null for any other key length, which runCipher() turns into a failure.
const EVP_CIPHER *wrapCipher(qsizetype kekLength)
{
    switch (kekLength) {
    case 16:
        return EVP_aes_128_wrap();
    case 24:
        return EVP_aes_192_wrap();
    case 32:
        return EVP_aes_256_wrap();
    }
    return nullptr;
}

// OpenSSL takes lengths as int; the margin keeps the output, up to a block longer than the input,
// within int too.
constexpr qsizetype kMaxInput = std::numeric_limits<int>::max() - 64;

// One pass of `cipher` over `in` into `out` (room for in + one block when encrypting; `out`
// may be `in` itself when decrypting); the bytes written, or -1 on failure.
qsizetype runCipher(const EVP_CIPHER *cipher, bool encrypt, QByteArrayView key,
    const unsigned char *iv, QByteArrayView in, unsigned char *out)
{
    if (!cipher || in.size() > kMaxInput)
        return -1;
    CipherContext ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return -1;
    // The wrap modes refuse to run unless allowed explicitly.
    EVP_CIPHER_CTX_set_flags(ctx.get(), EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
    // No key length is passed: OpenSSL reads as many bytes as the cipher needs, so the caller must
    // have matched the key's size to the cipher.
    if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, bytes(key), iv, encrypt ? 1 : 0) != 1)
        return -1;
    int written = 0, last = 0;
    if (EVP_CipherUpdate(ctx.get(), out, &written, bytes(in), int(in.size())) != 1)
        return -1;
    // In CBC mode this step writes the last block when encrypting, and checks and strips the
    // padding when decrypting, so bad padding shows up here.
    if (EVP_CipherFinal_ex(ctx.get(), out + written, &last) != 1)
        return -1;
    return qsizetype(written) + last;
}

} // namespace

SecureBytes pbkdf2(
    Digest digest, QByteArrayView password, QByteArrayView salt, int iterations, int length)
{
    if (iterations < 1 || length < 1 || password.size() > kMaxInput || salt.size() > kMaxInput)
        return {};
    SecureBytes out(length);
    const EVP_MD *md = digest == Digest::Sha1 ? EVP_sha1() : EVP_sha256();
    if (PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), bytes(salt), int(salt.size()),
            iterations, md, length, out.data())
        != 1)
        return {};
    return out;
}

SecureBytes aesUnwrap(QByteArrayView kek, QByteArrayView wrapped)
{
    if (wrapped.size() < 24 || wrapped.size() % 8 != 0)
        return {};
    SecureBytes out(wrapped.size() + 8);
    const qsizetype n = runCipher(wrapCipher(kek.size()), false, kek, nullptr, wrapped, out.data());
    // Unwrapping takes off 8 bytes, 40 giving 32; any other count, -1 included, is a failure.
    if (n != wrapped.size() - 8)
        return {};
    out.truncate(n);
    return out;
}

QByteArray aesWrap(QByteArrayView kek, QByteArrayView key)
{
    if (key.size() < 16 || key.size() % 8 != 0)
        return {};
    QByteArray out(key.size() + 16, Qt::Uninitialized);
    const qsizetype n = runCipher(wrapCipher(kek.size()), true, kek, nullptr, key,
        reinterpret_cast<unsigned char *>(out.data()));
    if (n != key.size() + 8)
        return {};
    out.truncate(n);
    return out;
}

bool aesCbcDecrypt(QByteArrayView key, SecureBytes &data)
{
    static const unsigned char zeroIv[16] = {};
    // Decryption in place: OpenSSL allows the output to be the input itself, and the
    // plaintext is never longer than the ciphertext.
    const qsizetype n = key.size() == 32 && !data.isEmpty() && data.size() % 16 == 0
        ? runCipher(EVP_aes_256_cbc(), false, key, zeroIv, data.view(), data.data())
        : -1;
    if (n < 0) {
        // Decryption in place may already have overwritten part of the buffer, so nothing of it is
        // handed back.
        data.clear();
        return false;
    }
    data.truncate(n);
    return true;
}

QByteArray aesCbcEncrypt(QByteArrayView key, QByteArrayView plaintext)
{
    if (key.size() != 32)
        return {};
    static const unsigned char zeroIv[16] = {};
    // Padding adds 1 to 16 bytes, a full block when the length is already a multiple of 16: 32
    // bytes become 48, and so do 33.
    QByteArray out(plaintext.size() + 16, Qt::Uninitialized);
    const qsizetype n = runCipher(EVP_aes_256_cbc(), true, key, zeroIv, plaintext,
        reinterpret_cast<unsigned char *>(out.data()));
    if (n < 0)
        return {};
    out.truncate(n);
    return out;
}

} // namespace crypto
