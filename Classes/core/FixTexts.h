#pragma once

#include <QString>
#include <QtGlobal>

// The texts that some fixes carry beside their numbers (a photo's file name), kept once for the
// run and named by an index that fits where a photo's fix has no accuracy. Safe to use from
// several threads.
namespace FixTexts {

inline constexpr quint32 kNone = 0xFFFFFFFFu;

// The index of a new text; kNone once 2^32 - 1 texts are kept.
quint32 add(const QString &text);
// The text of an index that add() gave; empty for kNone or any other.
QString at(quint32 index);

} // namespace FixTexts
