/*
 * Converts between degrees, the unit world square and widget pixels. Everything passes through the
 * world square: toWorld places a coordinate on it, and a Viewport's centre and scale then map it
 * linearly to pixels and back. The fit function builds such a Viewport from a rectangle of world
 * units.
 */
#include "MapProjection.h"

#include <algorithm>
#include <cmath>

namespace MapProjection {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180.0;

} // namespace

QPointF toWorld(double lat, double lon)
{
    // Clamping comes first because the tangent runs off towards infinity at the poles. Latitude 0
    // gives log(1) = 0 and so y = 0.5; longitude is not clamped, so 540 gives x = 2.
    const double phi = std::clamp(lat, -kMaxLatitude, kMaxLatitude) * kDegree;
    const double y = 0.5 - std::log(std::tan(kPi / 4.0 + phi / 2.0)) / (2.0 * kPi);
    return {(lon + 180.0) / 360.0, std::clamp(y, 0.0, 1.0)};
}

double latitudeOf(double worldY)
{
    const double y = std::clamp(worldY, 0.0, 1.0);
    return (2.0 * std::atan(std::exp((0.5 - y) * 2.0 * kPi)) - kPi / 2.0) / kDegree;
}

double longitudeOf(double worldX)
{
    return worldX * 360.0 - 180.0;
}

double metresPerWorldUnit(double worldY)
{
    // Parallels shrink with the cosine of latitude: at 60 degrees a world unit is half the
    // equator's length.
    return kEquatorMetres * std::cos(latitudeOf(worldY) * kDegree);
}

QPointF Viewport::toPixel(const QPointF &world) const
{
    return {(world.x() - center.x()) * scale + size.width() / 2.0,
        (world.y() - center.y()) * scale + size.height() / 2.0};
}

QPointF Viewport::toWorld(const QPointF &pixel) const
{
    return {(pixel.x() - size.width() / 2.0) / scale + center.x(),
        (pixel.y() - size.height() / 2.0) / scale + center.y()};
}

QRectF Viewport::visibleWorld() const
{
    return {toWorld(QPointF(0, 0)), toWorld(QPointF(size.width(), size.height()))};
}

void Viewport::zoomAround(const QPointF &pixel, double factor)
{
    // Must be read before the scale changes. At 100 pixels right of the middle, going from scale
    // 256 to 512 shrinks the offset from 0.39 to 0.195, so the centre moves 0.195 east.
    const QPointF fixed = toWorld(pixel);
    scale *= factor;
    center += fixed - toWorld(pixel);
}

Viewport fit(
    const QRectF &bounds, const QSizeF &size, const QMarginsF &margins, double minimumMetres)
{
    Viewport view;
    view.size = size;
    view.center = bounds.center();
    // A single fix has bounds of zero size, which would otherwise divide by zero below.
    const double minimumSpan = minimumMetres / metresPerWorldUnit(bounds.center().y());
    const double width = std::max(bounds.width(), minimumSpan);
    const double height = std::max(bounds.height(), minimumSpan);
    // At least one pixel, so margins wider than the widget cannot make the scale zero or negative.
    const double innerWidth = std::max(1.0, size.width() - margins.left() - margins.right());
    const double innerHeight = std::max(1.0, size.height() - margins.top() - margins.bottom());
    view.scale = std::min(innerWidth / width, innerHeight / height);
    // The inner rectangle's middle, not the widget's, lies over the bounds' centre.
    const QPointF shift(
        (margins.left() - margins.right()) / 2.0, (margins.top() - margins.bottom()) / 2.0);
    view.center -= shift / view.scale;
    return view;
}

} // namespace MapProjection
