#pragma once

#include <QMarginsF>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

// Web Mercator on a world square of side 1: x grows east from longitude -180, y grows south
// from the Mercator limit in the north. A Viewport puts that square on a widget's pixels.
namespace MapProjection {

// Latitudes beyond this have no place on the square; they are clamped to its edges.
constexpr double kMaxLatitude = 85.05112877980659;
// Length of the equator in metres (the sphere of Web Mercator).
constexpr double kEquatorMetres = 40075016.685578488;

QPointF toWorld(double lat, double lon);
// Longitude for any x (the square repeats east and west), latitude for y in [0, 1].
double latitudeOf(double worldY);
double longitudeOf(double worldX);
// Metres on the ground per world unit along a parallel at world height y.
double metresPerWorldUnit(double worldY);

struct Viewport {
    QPointF center {0.5, 0.5}; // world point at the middle of the widget
    double scale = 256.0; // pixels per world unit
    QSizeF size {256.0, 256.0}; // widget size in pixels

    QPointF toPixel(const QPointF &world) const;
    QPointF toWorld(const QPointF &pixel) const;
    // The world rectangle that the widget shows.
    QRectF visibleWorld() const;
    // Keeps the world point under `pixel` where it is while the scale changes by `factor`.
    void zoomAround(const QPointF &pixel, double factor);
    // The same view in pixels `ratio` times smaller (the screen's own, of a widget's units).
    Viewport inPixels(double ratio) const { return {center, scale * ratio, size * ratio}; }
};

// The viewport that shows `bounds` (world units) inside `size` less `margins`, centred, at
// least `minimumMetres` across on the ground so that a single fix is not zoomed to a point.
Viewport fit(const QRectF &bounds, const QSizeF &size, const QMarginsF &margins,
    double minimumMetres = 2000.0);

} // namespace MapProjection
