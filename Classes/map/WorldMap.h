#pragma once

#include "MapProjection.h"

#include <QByteArray>
#include <QRectF>

#include <vector>

class QPainter;
struct MapStyle;

// The background of the map: land, its lakes and the country borders, read once from the
// embedded map file that scripts/make-world-map writes, kept in world units of the Mercator
// square.
class WorldMap {
public:
    // The embedded map; empty when the resource is missing or damaged.
    static const WorldMap &embedded();

    // Reads the map file's bytes; false (and an empty map) when they are not one.
    bool load(const QByteArray &bytes);
    bool isEmpty() const { return rings_.empty(); }
    qsizetype ringCount() const { return qsizetype(rings_.size()); }
    qsizetype borderCount() const { return qsizetype(borders_.size()); }

    // Fills the sea, then land and borders, on every copy of the world that the view shows.
    // The view is in the painter's pixels; lines are `ratio` of them per unit of width.
    void draw(QPainter &painter, const MapProjection::Viewport &view, const MapStyle &style,
        double ratio = 1.0) const;

private:
    struct Line {
        quint32 first = 0;
        quint32 count = 0;
        QRectF bounds;
    };
    std::vector<QPointF> points_;
    std::vector<Line> rings_;
    std::vector<Line> lakes_;
    std::vector<Line> borders_;
};
