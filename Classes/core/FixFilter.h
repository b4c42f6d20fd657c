#pragma once

#include "FixDetails.h"

#include <QtGlobal>

#include <optional>

// Bounds on the fixes an export or a printed tree keeps, all of which must hold: an instant
// range, a circle, a latitude/longitude box and a set of sources. A filter without bounds keeps
// every fix.
struct FixFilter {
    struct Circle {
        double lat = 0;
        double lon = 0;
        double metres = 0;
    };
    // WEST greater than EAST: the box crosses the antimeridian.
    struct Box {
        double south = 0;
        double west = 0;
        double north = 0;
        double east = 0;
    };

    // Milliseconds since the reference date, both ends included.
    std::optional<qint64> sinceMs;
    std::optional<qint64> untilMs;
    std::optional<Circle> near;
    std::optional<Box> box;
    // The sources kept, one bit per FixSource value.
    std::optional<quint32> sources;

    static quint32 sourceBit(FixSource source) { return quint32(1) << int(source); }
    bool keepsEverything() const { return !sinceMs && !untilMs && !near && !box && !sources; }
    // A fix's timestamp (seconds since the reference date), position and source. The box
    // inline: an export asks for each of millions of fixes.
    bool accepts(
        double timestamp, double lat, double lon, FixSource source = FixSource::Unknown) const
    {
        if (sources && !(*sources & sourceBit(source)))
            return false;
        if (box) {
            if (!(lat >= box->south && lat <= box->north))
                return false;
            const bool inLon = box->west <= box->east ? lon >= box->west && lon <= box->east
                                                      : lon >= box->west || lon <= box->east;
            if (!inLon)
                return false;
        }
        return (!sinceMs && !untilMs && !near) || acceptsTimeAndPlace(timestamp, lat, lon);
    }

private:
    // The range of instants and the circle.
    bool acceptsTimeAndPlace(double timestamp, double lat, double lon) const;
};

// Mean Earth radius of the haversine distance, in metres.
constexpr double kEarthRadiusMetres = 6371008.8;
// Great-circle distance on that sphere (haversine), in metres.
double greatCircleMetres(double lat1, double lon1, double lat2, double lon2);
