/*
 * Holds secrets in heap memory that OPENSSL_cleanse overwrites before it is freed, a write the
 * compiler does not optimise away. size_ counts the bytes in use, capacity_ those to wipe at the
 * end.
 */
#include "SecureBytes.h"

#include <openssl/crypto.h>

#include <cstring>
#include <utility>

SecureBytes::SecureBytes(qsizetype size)
    : data_(size > 0 ? std::make_unique<unsigned char[]>(size_t(size)) : nullptr)
    , size_(size > 0 ? size : 0)
    , capacity_(size_)
{ }

SecureBytes::SecureBytes(QByteArrayView bytes)
    : SecureBytes(bytes.size())
{
    if (size_)
        std::memcpy(data_.get(), bytes.data(), size_t(size_));
}

// The counts go to 0 along with the pointer, so the source is a valid empty buffer.
SecureBytes::SecureBytes(SecureBytes &&other) noexcept
    : data_(std::move(other.data_))
    , size_(std::exchange(other.size_, 0))
    , capacity_(std::exchange(other.capacity_, 0))
{ }

SecureBytes &SecureBytes::operator=(SecureBytes &&other) noexcept
{
    if (this != &other) {
        // Must come before the pointer is replaced: unique_ptr would free the old bytes without
        // wiping them.
        clear();
        data_ = std::move(other.data_);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

void SecureBytes::truncate(qsizetype size)
{
    if (size < 0 || size >= size_)
        return;
    OPENSSL_cleanse(data_.get() + size, size_t(size_ - size));
    size_ = size;
}

void SecureBytes::clear()
{
    // Covers the whole allocation, even after truncate() has lowered size_.
    if (data_)
        OPENSSL_cleanse(data_.get(), size_t(capacity_));
    data_.reset();
    size_ = capacity_ = 0;
}

void wipeSecret(void *data, qsizetype size)
{
    if (data && size > 0)
        OPENSSL_cleanse(data, size_t(size));
}
