// The key bag of "Manifest.plist": the record reader, and with a small iteration count the
// whole unlock, which must fail cleanly for any bytes but the fixture's own password.
#include "FuzzSupport.h"
#include "crypto/BackupKeys.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quietMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    QString problem;
    const std::optional<KeyBag> bag = KeyBag::parse(input, &problem);
    FUZZ_CHECK(bag.has_value() == problem.isEmpty());
    if (!bag)
        return 0;
    FUZZ_CHECK(!bag->salt().isEmpty());
    FUZZ_CHECK(bag->iterations() >= 1 && bag->iterations() <= KeyBag::kMaxIterations);
    bool passwordKey = false;
    for (const KeyBag::ClassKey &key : bag->classKeys()) {
        if (key.wrappedWithPassword()) {
            FUZZ_CHECK(key.wrappedKey.size() == 40);
            passwordKey = true;
        }
    }
    FUZZ_CHECK(passwordKey);

    // Deriving the key takes as long as the bag asks; only cheap bags go on to the unwrap.
    const quint64 work
        = bag->iterations() + (bag->secondSalt().isEmpty() ? 0 : bag->secondIterations());
    if (work > 2000)
        return 0;
    BackupKeys keys(input);
    FUZZ_CHECK(keys.isUsable());
    if (keys.unlock("secret")) {
        FUZZ_CHECK(keys.isUnlocked());
        SecureBytes plaintext;
        QString why;
        FUZZ_CHECK(keys.decryptFile(QString(), input.left(44), 1, BackupKeys::kMaxDecryptedBytes,
                       plaintext, &why)
            == BackupKeys::Decryption::Failed);
        FUZZ_CHECK(plaintext.isEmpty() && !why.isEmpty());
    }
    return 0;
}
