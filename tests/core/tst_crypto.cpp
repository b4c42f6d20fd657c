// The primitives against their published vectors, and an encrypted backup opened with its
// password read exactly as the same backup unencrypted.
#include "BackupBuilder.h"
#include "ConnectionFiles.h"
#include "crypto/BackupKeys.h"
#include "crypto/CryptoPrimitives.h"

#include <QTest>

using namespace fixtures;

namespace {

// Takes upper and lower case digits alike. QByteArray::fromHex skips characters that are not hex
// digits, so a typing slip in a vector shortens the result and shows up as a failed comparison.
QByteArray hex(const char *digits)
{
    return QByteArray::fromHex(digits);
}

// Row i lies i thousandths of a degree north and west of the start and i * 3607 seconds after it.
// Row 1 is thus at 37.301, -122.031 and from + 3607. As the step is seven seconds over an hour,
// the rows drift through the hour, and 300 of them cover about twelve and a half days.
QList<LocationRow> rows(int n, qint64 from)
{
    QList<LocationRow> out;
    for (int i = 0; i < n; ++i)
        out.append({37.3 + i * 1e-3, -122.03 - i * 1e-3, from + i * 3607});
    return out;
}

} // namespace

class TestCrypto : public QObject {
    Q_OBJECT

private slots:
    void pbkdf2HmacSha1_data();
    void pbkdf2HmacSha1();
    void aesKeyWrap_data();
    void aesKeyWrap();
    void readsLikeThePlainCopy_data();
    void readsLikeThePlainCopy();
};

// RFC 6070 (the 16,777,216-iteration case left out for its time).
void TestCrypto::pbkdf2HmacSha1_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("salt");
    QTest::addColumn<int>("iterations");
    // The length of this column is also the length asked of pbkdf2.
    QTest::addColumn<QByteArray>("key");
    QTest::newRow("1 iteration") << QByteArray("password") << QByteArray("salt") << 1
                                 << hex("0c60c80f961f0e71f3a9b524af6012062fe037a6");
    QTest::newRow("2 iterations") << QByteArray("password") << QByteArray("salt") << 2
                                  << hex("ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957");
    QTest::newRow("4096 iterations") << QByteArray("password") << QByteArray("salt") << 4096
                                     << hex("4b007901b765489abead49d926f721d065a429c1");
    QTest::newRow("long password and salt, 25 bytes")
        << QByteArray("passwordPASSWORDpassword")
        << QByteArray("saltSALTsaltSALTsaltSALTsaltSALTsalt") << 4096
        << hex("3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038");
    // The lengths 9 and 5 are given because both values contain a zero byte; measured as C strings
    // they would end there, as "pass" and "sa".
    QTest::newRow("zero bytes inside, 16 bytes") << QByteArray("pass\0word",
        9) << QByteArray("sa\0lt", 5) << 4096 << hex("56fa6aa75548099dcc37d7f03425e0c3");
}

void TestCrypto::pbkdf2HmacSha1()
{
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, salt);
    QFETCH(int, iterations);
    QFETCH(QByteArray, key);
    // One SHA-1 block gives 20 bytes. The 25-byte row therefore needs a second block, of which 5
    // bytes are used, and the 16-byte row cuts the first one short.
    const SecureBytes derived
        = crypto::pbkdf2(crypto::Digest::Sha1, password, salt, iterations, int(key.size()));
    QCOMPARE(derived.view().toByteArray(), key);
}

// RFC 3394, section 4: every key size under every key-encryption-key size.
void TestCrypto::aesKeyWrap_data()
{
    QTest::addColumn<QByteArray>("kek");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("wrapped");
    // The rows pair each key with KEKs of its own length or longer. Wrapping adds 8 bytes, so keys
    // of 16, 24 and 32 bytes give 24, 32 and 40.
    const QByteArray kek128 = hex("000102030405060708090A0B0C0D0E0F");
    const QByteArray kek192 = hex("000102030405060708090A0B0C0D0E0F1011121314151617");
    const QByteArray kek256
        = hex("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F");
    const QByteArray key128 = hex("00112233445566778899AABBCCDDEEFF");
    const QByteArray key192 = hex("00112233445566778899AABBCCDDEEFF0001020304050607");
    const QByteArray key256
        = hex("00112233445566778899AABBCCDDEEFF000102030405060708090A0B0C0D0E0F");
    QTest::newRow("4.1 128-bit key, 128-bit KEK")
        << kek128 << key128 << hex("1FA68B0A8112B447AEF34BD8FB5A7B829D3E862371D2CFE5");
    QTest::newRow("4.2 128-bit key, 192-bit KEK")
        << kek192 << key128 << hex("96778B25AE6CA435F92B5B97C050AED2468AB8A17AD84E5D");
    QTest::newRow("4.3 128-bit key, 256-bit KEK")
        << kek256 << key128 << hex("64E8C3F9CE0F5BA263E9777905818A2A93C8191E7D6E8AE7");
    QTest::newRow("4.4 192-bit key, 192-bit KEK")
        << kek192 << key192
        << hex("031D33264E15D33268F24EC260743EDCE1C6C7DDEE725A936BA814915C6762D2");
    QTest::newRow("4.5 192-bit key, 256-bit KEK")
        << kek256 << key192
        << hex("A8F9BC1612C68B3FF6E6F4FBE30E71E4769C8B80A32CB8958CD5D17D6B254DA1");
    QTest::newRow("4.6 256-bit key, 256-bit KEK")
        << kek256 << key256
        << hex("28C9F404C4B810F4CBCCB35CFB87F8263F5786E2D80ED326CBC7F0E71A99F43BFB988B9B7A02DD21");
}

void TestCrypto::aesKeyWrap()
{
    QFETCH(QByteArray, kek);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, wrapped);
    // Both directions are checked against the vector itself, so a matching mistake in wrap and
    // unwrap cannot cancel out.
    QCOMPARE(crypto::aesWrap(kek, key), wrapped);
    QCOMPARE(crypto::aesUnwrap(kek, wrapped).view().toByteArray(), key);
    // Any changed bit fails the integrity check, as a wrong password does.
    QByteArray flipped = wrapped;
    // Flips the lowest bit of the last byte; in the first row E5 becomes E4.
    flipped[flipped.size() - 1] = char(flipped.back() ^ 1);
    // Failure is reported as an empty result, so a caller has to test for that before using the
    // key.
    QVERIFY(crypto::aesUnwrap(kek, flipped).isEmpty());
    QByteArray otherKek = kek;
    // The data is intact this time and the KEK is off by one bit, its first byte going from 00 to
    // 80.
    otherKek[0] = char(otherKek[0] ^ 0x80);
    QVERIFY(crypto::aesUnwrap(otherKek, wrapped).isEmpty());
}

void TestCrypto::readsLikeThePlainCopy_data()
{
    QTest::addColumn<bool>("secondSalt");
    QTest::addColumn<bool>("wal");
    QTest::newRow("SALT and ITER") << false << false;
    QTest::newRow("with DPSL and DPIC") << true << false;
    QTest::newRow("with DPSL, database in WAL mode") << true << true;
}

// The same rows, tree, names and document bytes as the plain copy; a wrong password opens
// nothing and the right one still opens it afterwards.
void TestCrypto::readsLikeThePlainCopy()
{
    QFETCH(bool, secondSalt);
    QFETCH(bool, wal);
    BackupSpec plain;
    plain.cellRows = rows(300, 321090303);
    // The Wi-Fi rows start half an hour after the cell rows and use the same step, so the two
    // series interleave and never share a time.
    plain.wifiRows = rows(200, 321090303 + 1800);
    plain.dbOptions.wal = wal;
    // The copy is taken once the rows and the WAL option are set, so encryption is the sole
    // difference between the two. Anything set on plain after this line would be missing from
    // locked.
    BackupSpec locked = plain;
    // Creates the encryption settings with their defaults; the optional must hold a value before
    // the next lines write through it.
    locked.encryption.emplace();
    // The password is a string of bytes. In UTF-8 the two umlauts take two bytes each, which makes
    // 10 bytes for 8 characters; the Latin-1 form tried below has 8 and must be refused.
    locked.encryption->password = QStringLiteral("pässwörd").toUtf8();
    locked.encryption->secondSalt = secondSalt;

    BackupRootBuilder plainRoot, lockedRoot;
    plainRoot.addBackup(QStringLiteral("b"), plain);
    lockedRoot.addBackup(QStringLiteral("b"), locked);
    ConnectionFiles plainCatalogue(plainRoot.root()), lockedCatalogue(lockedRoot.root());
    plainCatalogue.fetchLogs();
    lockedCatalogue.fetchLogs();
    // An encrypted backup is listed before any password is given.
    QCOMPARE(lockedCatalogue.count(), 1u);
    ConnectionBase *backup = lockedCatalogue.objectAtIndex(0);
    QVERIFY(backup->isEncrypted());
    QVERIFY(backup->needsPassword());

    QVERIFY(!backup->keys()->unlock(QStringLiteral("pässwörd").toLatin1())); // not UTF-8
    QVERIFY(!backup->keys()->unlock(""));
    // Failed attempts must leave the backup locked, and the same keys object must still accept the
    // right password on the next line.
    QVERIFY(backup->needsPassword());
    QVERIFY(backup->keys()->unlock(locked.encryption->password));
    QVERIFY(!backup->needsPassword());
    QCOMPARE(backup->readabilityNote(), QString());

    const QByteArray expected
        = ConnectionFiles::kmlDocument(NodeList {plainCatalogue.objectAtIndex(0)});
    // 300 cell rows and 200 Wi-Fi rows make 500 placemarks. Without this count, two equally empty
    // documents would pass the comparison that follows.
    QCOMPARE(expected.count("<Placemark>"), 500);
    QCOMPARE(ConnectionFiles::kmlDocument(NodeList {backup}), expected);
    QCOMPARE(backup->name(), plainCatalogue.objectAtIndex(0)->name());
    // Asked again because the document has been produced since the first check, and reading the
    // data must not have left a note.
    QCOMPARE(backup->readabilityNote(), QString());
}

QTEST_GUILESS_MAIN(TestCrypto)
#include "tst_crypto.moc"
