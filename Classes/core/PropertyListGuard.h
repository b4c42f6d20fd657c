#pragma once

#include <QByteArray>

// Checks on a property list's bytes before libplist sees them: libplist aborts, overflows its
// stack or expands without end on some crafted lists that are small files.
namespace PropertyListGuard {

// Deepest nesting of arrays and maps that a list may have; real ones have fewer than ten.
inline constexpr int kMaxNesting = 256;
// Most values a binary list may stand for once libplist has copied every shared reference.
inline constexpr quint64 kMaxExpandedValues = 1u << 20;

// False when the list nests deeper than kMaxNesting, or (binary) when it would expand to
// more than kMaxExpandedValues values or refers to itself. Anything else malformed passes:
// libplist refuses it on its own.
bool isWithinBounds(const QByteArray &bytes);

// The bytes with every zero character of a text turned into U+FFFD: libplist fails an
// assertion (and aborts) when it hands out a text or key that holds one.
QByteArray withoutZeroCharacters(const QByteArray &bytes);

} // namespace PropertyListGuard
