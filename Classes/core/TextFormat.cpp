#include "TextFormat.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace TextFormat {

namespace {

// Two decimal digits at a time.
struct DigitPairs {
    char digits[200];
    constexpr DigitPairs()
        : digits()
    {
        for (int i = 0; i < 100; ++i) {
            digits[2 * i] = char('0' + i / 10);
            digits[2 * i + 1] = char('0' + i % 10);
        }
    }
};
constexpr DigitPairs kPairs;

char *put2(char *p, unsigned v)
{
    std::memcpy(p, kPairs.digits + 2 * v, 2);
    return p + 2;
}

// The arithmetic below is exact only in IEEE double precision, without wider intermediates.
static_assert(FLT_EVAL_METHOD == 0 && std::numeric_limits<double>::is_iec559);

// Coordinates and the like: |value| < 2^32. The exact product |value| * 10^6 is rounded to
// an integer, half to even, as printf does, without any error: it is x + e exactly (Dekker's
// product; 10^6 has 20 bits, so only the value is split), x below 2^52.
// Gives the end, or null when the value is out of this range.
char *writeFixed6Small(char *p, double value)
{
    const double a = std::fabs(value);
    if (!(a < 4294967296.0)) // NaN too
        return nullptr;
    const double x = a * 1e6;
    const double c = a * 134217729.0; // 2^27 + 1
    const double high = c - (c - a);
    const double low = a - high;
    const double e = (high * 1e6 - x) + low * 1e6;
    // Adding and taking away 2^52 rounds x to an integer, half to even.
    double n = (x + 4503599627370496.0) - 4503599627370496.0;
    const double r = x - n; // exact
    // x is a half, and the exact product lies above or below it.
    if (r == 0.5 && e > 0)
        n += 1.0;
    else if (r == -0.5 && e < 0)
        n -= 1.0;
    const quint64 scaled = quint64(n);
    if (std::signbit(value))
        *p++ = '-';
    const quint64 whole = scaled / 1000000;
    const unsigned fraction = unsigned(scaled - whole * 1000000);
    if (whole < 10) {
        *p++ = char('0' + whole);
    } else if (whole < 100) {
        p = put2(p, unsigned(whole));
    } else if (whole < 1000) {
        *p++ = char('0' + whole / 100);
        p = put2(p, unsigned(whole % 100));
    } else {
        p = std::to_chars(p, p + 20, whole).ptr;
    }
    *p++ = '.';
    p = put2(p, fraction / 10000);
    p = put2(p, fraction / 100 % 100);
    return put2(p, fraction % 100);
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
    if (isForbiddenInXml(c))
        return false;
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
        } else if (isForbiddenInXml(c)) {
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
