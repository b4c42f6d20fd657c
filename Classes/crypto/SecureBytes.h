#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <memory>

// A buffer for a secret (a password, a key, decrypted contents): its bytes are wiped before
// the memory goes back. It cannot be copied, so that no copy escapes the wipe.
class SecureBytes {
public:
    SecureBytes() = default;
    explicit SecureBytes(qsizetype size); // zero-filled
    explicit SecureBytes(QByteArrayView bytes);
    ~SecureBytes() { clear(); }
    SecureBytes(SecureBytes &&other) noexcept;
    SecureBytes &operator=(SecureBytes &&other) noexcept;
    SecureBytes(const SecureBytes &) = delete;
    SecureBytes &operator=(const SecureBytes &) = delete;

    unsigned char *data() { return data_.get(); }
    const unsigned char *data() const { return data_.get(); }
    qsizetype size() const { return size_; }
    bool isEmpty() const { return size_ == 0; }
    QByteArrayView view() const { return QByteArrayView(data_.get(), size_); }
    // Shortens the buffer (its memory stays); the bytes beyond are wiped at once.
    void truncate(qsizetype size);
    // Wipes and frees.
    void clear();

private:
    std::unique_ptr<unsigned char[]> data_;
    qsizetype size_ = 0;
    qsizetype capacity_ = 0;
};

// Wipes memory the caller owns (a QByteArray that held a password, say).
void wipeSecret(void *data, qsizetype size);
