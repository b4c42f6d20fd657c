/*
 * Reads the tagged records of a key bag into a KeyBag and derives from a password the key that
 * unwraps its class keys. parse() walks the records once: it fills the bag's own fields first and,
 * from the second UUID on, the class key started last. Only after the walk does it check that the
 * required records came and that their values can be used. passwordKey() relies on those checks:
 * it runs one or two PBKDF2 passes with counts that parse() has bounded.
 */
#include "KeyBag.h"

#include "CryptoPrimitives.h"

#include <QtEndian>

namespace {

constexpr qsizetype kWrappedKeyLength = 40; // a 32-byte key and the 8-byte check

// Reads four bytes, so the caller must know they are there. The first character lands in the high
// byte, as in tag().
quint32 tagOf(const char *p)
{
    return qFromBigEndian<quint32>(p);
}

// The array of five takes four characters and the terminating zero, so a name of another length
// does not compile. "SALT" gives 0x53414C54.
constexpr quint32 tag(const char (&name)[5])
{
    return (quint32(uchar(name[0])) << 24) | (quint32(uchar(name[1])) << 16)
        | (quint32(uchar(name[2])) << 8) | quint32(uchar(name[3]));
}

bool fail(QString *problem, const char *kind, const QString &why)
{
    if (problem)
        *problem = QLatin1String(kind) + QStringLiteral(" key bag: ") + why;
    return false;
}

// A 4-byte big-endian number; false when the record has another length.
bool readNumber(QByteArrayView value, quint32 &out)
{
    if (value.size() != 4)
        return false;
    out = qFromBigEndian<quint32>(value.data());
    return true;
}

} // namespace

std::optional<KeyBag> KeyBag::parse(QByteArrayView bytes, QString *problem)
{
    KeyBag bag;
    bool bagUuid = false, haveSalt = false, haveIterations = false, haveSecondIterations = false;
    ClassKey *current = nullptr;
    // Runs parallel to classKeys_, one entry per class key. protectionClass starts at 0, so the
    // field alone could not tell a missing CLAS from one that holds 0.
    std::vector<bool> hasClass;
    const auto malformed = [&](const QString &why) {
        fail(problem, "malformed", why);
        return std::nullopt;
    };

    qsizetype pos = 0;
    while (pos < bytes.size()) {
        if (bytes.size() - pos < 8)
            return malformed(QStringLiteral("truncated record header at byte %1").arg(pos));
        const quint32 t = tagOf(bytes.data() + pos);
        const quint32 length = qFromBigEndian<quint32>(bytes.data() + pos + 4);
        // Compared with what is left after the header, before the length is added to a position.
        // In 20 bytes at position 0, 12 remain: a length of 12 passes and 13 fails.
        if (quint64(length) > quint64(bytes.size() - pos - 8))
            return malformed(
                QStringLiteral("a record's length runs past the end at byte %1").arg(pos));
        const QByteArrayView value = bytes.sliced(pos + 8, length);
        // Moved on before the tag is looked at, so that the branches ending in `continue` and the
        // tags not handled below still go on to the next record.
        pos += 8 + qsizetype(length);

        if (t == tag("UUID")) {
            if (!bagUuid) {
                bagUuid = true;
            } else {
                bag.classKeys_.emplace_back();
                hasClass.push_back(false);
                // Adding an element can move the earlier ones, so the pointer has to be taken anew
                // after each emplace_back().
                current = &bag.classKeys_.back();
            }
            continue;
        }
        // No class key has started yet, so the record describes the bag. A repeated tag replaces
        // the earlier value, and an unknown one is skipped.
        if (!current) {
            if (t == tag("SALT")) {
                bag.salt_ = value.toByteArray();
                haveSalt = true;
            } else if (t == tag("ITER")) {
                if (!readNumber(value, bag.iterations_))
                    return malformed(QStringLiteral("ITER is not 4 bytes long"));
                haveIterations = true;
            } else if (t == tag("DPSL")) {
                bag.dpsl_ = value.toByteArray();
            } else if (t == tag("DPIC")) {
                if (!readNumber(value, bag.dpic_))
                    return malformed(QStringLiteral("DPIC is not 4 bytes long"));
                haveSecondIterations = true;
            }
            continue;
        }
        if (t == tag("CLAS")) {
            if (!readNumber(value, current->protectionClass))
                return malformed(QStringLiteral("CLAS is not 4 bytes long"));
            hasClass.back() = true;
        } else if (t == tag("WRAP")) {
            if (!readNumber(value, current->wrap))
                return malformed(QStringLiteral("WRAP is not 4 bytes long"));
        } else if (t == tag("WPKY")) {
            current->wrappedKey = value.toByteArray();
        }
    }

    if (!haveSalt || bag.salt_.isEmpty())
        return malformed(QStringLiteral("no SALT"));
    if (!haveIterations)
        return malformed(QStringLiteral("no ITER"));
    const auto unsupported = [&](const QString &why) {
        fail(problem, "unsupported", why);
        return std::nullopt;
    };
    // The upper limit also lets passwordKey() cast the count to int without loss.
    if (bag.iterations_ == 0 || bag.iterations_ > kMaxIterations)
        return unsupported(QStringLiteral("ITER is %1").arg(bag.iterations_));
    // An empty DPSL counts as absent, by the same test that passwordKey() uses to choose between
    // one pass and two.
    if (!bag.dpsl_.isEmpty() && !haveSecondIterations)
        return malformed(QStringLiteral("DPSL without DPIC"));
    if (!bag.dpsl_.isEmpty() && (bag.dpic_ == 0 || bag.dpic_ > kMaxIterations))
        return unsupported(QStringLiteral("DPIC is %1").arg(bag.dpic_));
    if (bag.classKeys_.empty())
        return malformed(QStringLiteral("no class keys"));
    bool anyPasswordKey = false;
    for (size_t i = 0; i < bag.classKeys_.size(); ++i) {
        const ClassKey &key = bag.classKeys_[i];
        if (!hasClass[i])
            return malformed(QStringLiteral("a class key without CLAS"));
        // The wrapped key's length is checked only for keys wrapped with the password; others stay
        // in the list whatever their length.
        if (!key.wrappedWithPassword())
            continue;
        if (key.wrappedKey.size() != kWrappedKeyLength)
            return malformed(QStringLiteral("the wrapped key of class %1 is %2 bytes long")
                                 .arg(key.protectionClass)
                                 .arg(key.wrappedKey.size()));
        anyPasswordKey = true;
    }
    if (!anyPasswordKey)
        return unsupported(QStringLiteral("no class key is wrapped with the password"));
    return bag;
}

SecureBytes KeyBag::passwordKey(QByteArrayView password) const
{
    if (dpsl_.isEmpty())
        return crypto::pbkdf2(crypto::Digest::Sha1, password, salt_, int(iterations_), 32);
    const SecureBytes first
        = crypto::pbkdf2(crypto::Digest::Sha256, password, dpsl_, int(dpic_), 32);
    // An empty first result ends the derivation here; the second pass would otherwise make a key
    // out of empty input.
    if (first.isEmpty())
        return {};
    return crypto::pbkdf2(crypto::Digest::Sha1, first.view(), salt_, int(iterations_), 32);
}
