#pragma once

#include <QByteArray>

// Instants as machine-readable text: ISO 8601 in UTC with milliseconds and "Z"
// (2011-03-05T09:05:03.250Z), to the nearest millisecond (a fraction of .5699999 written for
// .570 is .570). Locale and zone play no part.
namespace UtcTime {

inline constexpr int kIso8601Bytes = 24;
// Into a buffer of at least kIso8601Bytes; gives the end, or `out` when the timestamp is not
// representable (DateServices::isRepresentable).
char *writeIso8601(double timestamp, char *out);
void appendIso8601(QByteArray &out, double timestamp);

} // namespace UtcTime
