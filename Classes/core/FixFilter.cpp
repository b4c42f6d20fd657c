#include "FixFilter.h"

#include <cmath>

double greatCircleMetres(double lat1, double lon1, double lat2, double lon2)
{
    constexpr double kRadians = M_PI / 180.0;
    const double dLat = (lat2 - lat1) * kRadians;
    const double dLon = (lon2 - lon1) * kRadians;
    const double sinLat = std::sin(dLat / 2);
    const double sinLon = std::sin(dLon / 2);
    const double h
        = sinLat * sinLat + std::cos(lat1 * kRadians) * std::cos(lat2 * kRadians) * sinLon * sinLon;
    // Rounding can lift h just above 1 for nearly opposite points, where asin would give NaN.
    return 2 * kEarthRadiusMetres * std::asin(std::sqrt(std::min(1.0, h)));
}

bool FixFilter::acceptsTimeAndPlace(double timestamp, double lat, double lon) const
{
    if (sinceMs || untilMs) {
        // The fix's time to the nearest millisecond; one the calendar cannot hold is outside
        // every range.
        const double ms = std::round(timestamp * 1000.0);
        if (!std::isfinite(ms) || std::fabs(ms) > 9e15)
            return false;
        if ((sinceMs && ms < double(*sinceMs)) || (untilMs && ms > double(*untilMs)))
            return false;
    }
    if (near && !(greatCircleMetres(near->lat, near->lon, lat, lon) <= near->metres))
        return false;
    return true;
}
