#include "FixDetails.h"

#include <cmath>
#include <limits>

std::string_view fixSourceKey(FixSource source)
{
    switch (source) {
    case FixSource::Cell:
        return "cell";
    case FixSource::Wifi:
        return "wifi";
    case FixSource::Cdma:
        return "cdma";
    case FixSource::Photo:
        return "photo";
    case FixSource::Workout:
        return "workout";
    case FixSource::Unknown:
        break;
    }
    return {};
}

float FixDetails::accuracyFrom(Number value)
{
    if (value.isNull())
        return kUnknownAccuracy;
    const double v = value.toDouble();
    // The negated test also catches NaN; the upper bound keeps infinity and oversized values out
    // of the float conversion.
    if (!(v >= 0.0) || v > double(std::numeric_limits<float>::max()))
        return kUnknownAccuracy;
    return v == 0.0 ? 0.0f : float(v); // no negative zero
}

qint16 FixDetails::confidenceFrom(Number value)
{
    if (value.isInteger()) {
        const qint64 v = value.integerValue();
        return v >= 0 && v <= std::numeric_limits<qint16>::max() ? qint16(v) : kUnknownConfidence;
    }
    if (value.isNull())
        return kUnknownConfidence;
    const double v = value.realValue();
    // A real value counts only when whole: 65.0 gives 65, 65.5 is unknown.
    if (!(v >= 0.0) || v > double(std::numeric_limits<qint16>::max()) || std::trunc(v) != v)
        return kUnknownConfidence;
    return qint16(v);
}
