#include "TextFormat.h"

#include <charconv>
#include <cstring>

namespace TextFormat {

namespace {

__extension__ typedef unsigned __int128 Wide; // GCC and Clang; not in ISO C++

// Coordinates and the like: |value| < 2^32. The exact binary value times 10^6 fits in 128
// bits, so it is rounded to an integer (half to even, as printf) without any error.
// Gives the end, or null when the value is out of this range.
char *writeFixed6Small(char *p, double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    const int biased = int((bits >> 52) & 0x7FF);
    if (biased >= 1023 + 32)
        return nullptr;
    const quint64 mantissa = biased ? (bits & ((quint64(1) << 52) - 1)) | (quint64(1) << 52)
                                    : bits & ((quint64(1) << 52) - 1);
    const int shift = 1075 - (biased ? biased : 1); // value = mantissa / 2^shift, shift > 20
    quint64 scaled = 0;
    if (shift < 128) {
        const Wide product = Wide(mantissa) * 1000000u;
        const Wide one = Wide(1) << shift;
        const Wide rest = product & (one - 1);
        scaled = quint64(product >> shift);
        const Wide half = one >> 1;
        if (rest > half || (rest == half && (scaled & 1)))
            ++scaled;
    }
    if (bits >> 63)
        *p++ = '-';
    const auto whole = std::to_chars(p, p + 20, scaled / 1000000);
    p = whole.ptr;
    *p++ = '.';
    quint64 fraction = scaled % 1000000;
    for (int i = 5; i >= 0; --i) {
        p[i] = char('0' + fraction % 10);
        fraction /= 10;
    }
    return p + 6;
}

} // namespace

char *writeFixed6(char *out, double value)
{
    // The largest double has 309 integer digits; with sign, point and six decimals this fits.
    char *end = writeFixed6Small(out, value);
    if (!end)
        end = std::to_chars(out, out + kFixed6Max, value, std::chars_format::fixed, 6).ptr;
    return end;
}

void appendFixed6(QByteArray &out, double value)
{
    char buf[kFixed6Max];
    out.append(buf, writeFixed6(buf, value) - buf);
}

QString fixed6(double value)
{
    QByteArray bytes;
    appendFixed6(bytes, value);
    return QString::fromLatin1(bytes);
}

namespace {

// ASCII characters that are written as they are.
constexpr bool isPlainAscii(char16_t c)
{
    if (c < 0x20)
        return c == '\t' || c == '\n' || c == '\r';
    return c != '&' && c != '<' && c != '>' && c != '"' && c != '\'' && c < 0x80;
}

struct PlainTable {
    bool plain[128];
    constexpr PlainTable()
        : plain()
    {
        for (char16_t c = 0; c < 128; ++c)
            plain[c] = isPlainAscii(c);
    }
};
constexpr PlainTable kPlain;

char *put(char *p, const char *text)
{
    while (*text)
        *p++ = *text++;
    return p;
}

char *putReplacement(char *p)
{
    return put(p, "\xEF\xBF\xBD");
}

} // namespace

void appendXmlEscaped(QByteArray &out, QStringView text)
{
    const qsizetype start = out.size();
    // Worst case per UTF-16 unit: "&quot;", six bytes.
    out.resize(start + text.size() * 6);
    char *const begin = out.data() + start;
    char *p = begin;
    const char16_t *s = text.utf16();
    const char16_t *const end = s + text.size();
    while (s < end) {
        const char16_t c = *s++;
        if (c < 0x80) {
            if (kPlain.plain[c]) {
                *p++ = char(c);
                continue;
            }
            switch (c) {
            case '&':
                p = put(p, "&amp;");
                break;
            case '<':
                p = put(p, "&lt;");
                break;
            case '>':
                p = put(p, "&gt;");
                break;
            case '"':
                p = put(p, "&quot;");
                break;
            case '\'':
                p = put(p, "&apos;");
                break;
            default: // a control character XML does not allow
                p = putReplacement(p);
                break;
            }
        } else if (c < 0x800) {
            *p++ = char(0xC0 | (c >> 6));
            *p++ = char(0x80 | (c & 0x3F));
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            if (c <= 0xDBFF && s < end && *s >= 0xDC00 && *s <= 0xDFFF) {
                const char32_t u = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (*s++ - 0xDC00);
                *p++ = char(0xF0 | (u >> 18));
                *p++ = char(0x80 | ((u >> 12) & 0x3F));
                *p++ = char(0x80 | ((u >> 6) & 0x3F));
                *p++ = char(0x80 | (u & 0x3F));
            } else {
                p = putReplacement(p); // an unpaired surrogate has no encoding
            }
        } else if (c >= 0xFFFE) {
            p = putReplacement(p);
        } else {
            *p++ = char(0xE0 | (c >> 12));
            *p++ = char(0x80 | ((c >> 6) & 0x3F));
            *p++ = char(0x80 | (c & 0x3F));
        }
    }
    out.resize(start + (p - begin));
}

} // namespace TextFormat
