#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

// Names from a backup are anyone's text: these keep them from acting on what shows them.
namespace SafeText {

// For a terminal or a line-based listing: control characters (C0, DEL, C1) become escapes,
// tab, line feed and carriage return as \t, \n, \r, the others as \xNN (ESC as \x1b);
// everything else stays.
QString escapedForTerminal(QStringView text);

// The same for a name given as bytes, such as a file name: valid UTF-8 is decoded and
// escaped as above, each byte that is not part of a valid UTF-8 sequence becomes \xNN.
QString escapedBytes(QByteArrayView bytes);

// A name set in running text as a first-strong isolate (U+2068 ... U+2069), so that
// direction overrides and embeddings inside it cannot reorder what stands around it.
QString isolated(const QString &text);

} // namespace SafeText
