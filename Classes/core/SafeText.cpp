/*
 * Text is walked once, as UTF-16 units or as bytes, and each decoded character goes through one
 * shared step that copies it or spells it out. The byte walk relies on a strict UTF-8 decoder,
 * whose zero result sends a single byte to be escaped by itself. Isolating is separate and escapes
 * nothing.
 */
#include "SafeText.h"

namespace SafeText {

namespace {

void appendEscaped(QString &out, char32_t c)
{
    switch (c) {
    case U'\t':
        out += QLatin1String("\\t");
        return;
    case U'\n':
        out += QLatin1String("\\n");
        return;
    case U'\r':
        out += QLatin1String("\\r");
        return;
    default:
        break;
    }
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    if (!control) {
        out += QString::fromUcs4(&c, 1);
        return;
    }
    // At most 0x9F gets here, so two digits suffice: 0x07 gives \x07.
    out += QLatin1String("\\x") + QString::number(uint(c), 16).rightJustified(2, QLatin1Char('0'));
}

void appendByte(QString &out, uchar b)
{
    out += QLatin1String("\\x") + QString::number(b, 16).rightJustified(2, QLatin1Char('0'));
}

// The length of the valid UTF-8 sequence at `p`, or 0 (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF).
int sequenceLength(const uchar *p, qsizetype left, char32_t &c)
{
    const uchar b = p[0];
    int n;
    uchar lo = 0x80, hi = 0xBF;
    if (b < 0x80) {
        c = b;
        return 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        c = b & 0x0F;
        // The second byte's range rules out overlong forms after E0 and surrogates after ED: ED A0
        // 80 would decode to U+D800.
        lo = b == 0xE0 ? 0xA0 : 0x80;
        hi = b == 0xED ? 0x9F : 0xBF;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        c = b & 0x07;
        lo = b == 0xF0 ? 0x90 : 0x80;
        hi = b == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // Checked before the later bytes are read, so a sequence cut off at the end stays within the
    // buffer.
    if (left < n)
        return 0;
    for (int i = 1; i < n; ++i) {
        const uchar next = p[i];
        if (next < (i == 1 ? lo : 0x80) || next > (i == 1 ? hi : 0xBF))
            return 0;
        // Six bits per byte: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        c = (c << 6) | (next & 0x3F);
    }
    return n;
}

} // namespace

QString escapedForTerminal(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        // A pair is copied whole because appendEscaped takes one unit here.
        if (ch.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += ch;
            out += text[++i];
            continue;
        }
        appendEscaped(out, ch.unicode());
    }
    return out;
}

QString escapedBytes(QByteArrayView bytes)
{
    QString out;
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    for (qsizetype i = 0; i < bytes.size();) {
        char32_t c = 0;
        const int n = sequenceLength(p + i, bytes.size() - i, c);
        if (n == 0) {
            appendByte(out, p[i]);
            // Only one byte is skipped, so E2 41 gives \xe2 and then A.
            ++i;
            continue;
        }
        appendEscaped(out, c);
        i += n;
    }
    return out;
}

QString isolated(const QString &text)
{
    return QChar(0x2068) + text + QChar(0x2069);
}

} // namespace SafeText
