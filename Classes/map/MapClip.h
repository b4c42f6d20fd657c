#pragma once

#include <QPointF>
#include <QPolygonF>
#include <QRectF>

// Cutting lines and rings to a rectangle a little larger than the picture, so that the
// painter never sees the far-away coordinates of a deep zoom (its raster works in fixed point).
namespace MapClip {

// The part of the segment a-b inside `rect`; false when none is.
bool clipSegment(QPointF &a, QPointF &b, const QRectF &rect);
// The ring cut to `rect` (edges along the rectangle's sides where it left it); fills as before
// inside the rectangle. `out` is replaced.
void clipRing(const QPolygonF &ring, const QRectF &rect, QPolygonF &out);

} // namespace MapClip
