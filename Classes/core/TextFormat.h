#pragma once

#include <QByteArray>
#include <QString>

// Texts built from format strings are never localized: "%f" is C's printf "%f" in the
// C locale (six digits after a full stop, correctly rounded), "%d" a plain decimal.
namespace TextFormat {

void appendFixed6(QByteArray &out, double value);
// The same into a buffer of at least kFixed6Max bytes; gives the end.
inline constexpr int kFixed6Max = 328;
char *writeFixed6(char *out, double value);
QString fixed6(double value);

// The characters XML 1.0 forbids outright: C0 controls but tab, LF, CR; U+FFFE, U+FFFF.
// Every document that holds text (XML and CSV alike) writes U+FFFD for them.
constexpr bool isForbiddenInXml(char32_t u)
{
    return u < 0x20 ? u != '\t' && u != '\n' && u != '\r' : u == 0xFFFE || u == 0xFFFF;
}
constexpr char32_t kReplacementCharacter = 0xFFFD;

// XML character data for a KML <name>: & < > " ' become entities; the characters above and
// unpaired surrogates, which UTF-8 cannot encode, become U+FFFD. Written as UTF-8.
void appendXmlEscaped(QByteArray &out, QStringView text);

} // namespace TextFormat
