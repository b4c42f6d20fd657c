#include "BackupKeys.h"

#include "CryptoPrimitives.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

BackupKeys::BackupKeys(const QByteArray &keyBag)
{
    if (keyBag.isEmpty())
        problem_ = QStringLiteral("malformed key bag: Manifest.plist has no BackupKeyBag");
    else
        bag_ = KeyBag::parse(keyBag, &problem_);
}

bool BackupKeys::unlockWithPasswordKey(const SecureBytes &passwordKey)
{
    if (!bag_ || passwordKey.isEmpty())
        return false;
    std::map<quint32, SecureBytes> keys;
    std::set<quint32> damaged;
    for (const KeyBag::ClassKey &classKey : bag_->classKeys()) {
        if (!classKey.wrappedWithPassword())
            continue;
        // A failed integrity check: the key that unwraps was not the password's, or this
        // wrapped key is damaged.
        SecureBytes key = crypto::aesUnwrap(passwordKey.view(), classKey.wrappedKey);
        if (key.isEmpty())
            damaged.insert(classKey.protectionClass);
        else
            keys[classKey.protectionClass] = std::move(key);
    }
    if (keys.empty())
        return false;
    for (const auto &entry : keys)
        damaged.erase(entry.first);
    classKeys_ = std::move(keys);
    damagedClasses_ = std::move(damaged);
    return true;
}

bool BackupKeys::unlock(QByteArrayView password)
{
    return bag_ && unlockWithPasswordKey(bag_->passwordKey(password));
}

BackupKeys::Decryption BackupKeys::decryptFile(const QString &path, QByteArrayView keyField,
    std::optional<qint64> length, qint64 room, SecureBytes &plaintext, QString *problem,
    bool noFollow) const
{
    plaintext.clear();
    const auto fail = [problem](const QString &why) {
        if (problem)
            *problem = why;
        return Decryption::Failed;
    };
    if (keyField.size() < 4)
        return fail(QStringLiteral("the manifest holds no file key"));
    const quint32 protectionClass = qFromLittleEndian<quint32>(keyField.data());
    const QByteArrayView wrapped = keyField.sliced(4);
    if (wrapped.size() != 40)
        return fail(QStringLiteral("its wrapped key is %1 bytes long").arg(wrapped.size()));
    const auto classKey = classKeys_.find(protectionClass);
    if (classKey == classKeys_.end())
        return fail(damagedClasses_.count(protectionClass)
                ? QStringLiteral("the key of protection class %1 does not unwrap")
                      .arg(protectionClass)
                : QStringLiteral("no key for protection class %1").arg(protectionClass));
    const SecureBytes fileKey = crypto::aesUnwrap(classKey->second.view(), wrapped);
    if (fileKey.isEmpty())
        return fail(QStringLiteral("its key does not unwrap"));
    if (length && *length < 0)
        return fail(QStringLiteral("its length is negative"));

    // Only a regular file: a named pipe would block and a device never end.
    const QFileInfo info(path);
    QFile file(path);
    if (noFollow) {
        // O_NOFOLLOW: a link planted in a backup is refused, not followed.
        const int fd = ::open(QFile::encodeName(path).constData(),
            O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        struct stat st;
        if (fd >= 0
            && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)
                || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)))
            ::close(fd);
        if (!file.isOpen())
            return fail(QStringLiteral("the file cannot be read"));
    } else if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        return fail(QStringLiteral("the file cannot be read"));
    }
    // The size of the file as opened, which the scan's look may no longer match.
    const qint64 size = file.size();
    if (length && size < *length)
        return fail(QStringLiteral("its length is larger than the plaintext"));
    if (size == 0 || size % 16 != 0)
        return fail(QStringLiteral("its size is no multiple of the cipher's block"));
    if (size > room)
        return Decryption::TooLarge;
    SecureBytes data;
    try {
        data = SecureBytes(size);
    } catch (const std::bad_alloc &) {
        return Decryption::TooLarge;
    }
    if (file.read(reinterpret_cast<char *>(data.data()), size) != size)
        return fail(QStringLiteral("the file cannot be read"));
    if (!crypto::aesCbcDecrypt(fileKey.view(), data))
        return fail(QStringLiteral("bad padding"));
    if (length && data.size() < *length)
        return fail(QStringLiteral("its length is larger than the plaintext"));
    if (length)
        data.truncate(*length);
    plaintext = std::move(data);
    return Decryption::Done;
}
