/*
 * Cuts segments and closed rings to a rectangle. A segment is narrowed as a range of its parameter
 * and changed in place; a ring goes through four passes, one for each side, every pass working on
 * the result of the one before. Rings wholly inside or clearly outside are settled by their
 * bounding box first.
 */
#include "MapClip.h"

namespace MapClip {

// Liang-Barsky: the segment as a + t (b - a), t narrowed edge by edge.
bool clipSegment(QPointF &a, QPointF &b, const QRectF &rect)
{
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    double t0 = 0.0;
    double t1 = 1.0;
    // For side i, the point at t is inside where t * p[i] <= q[i]; the order is left, right, top,
    // bottom.
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4]
        = {a.x() - rect.left(), rect.right() - a.x(), a.y() - rect.top(), rect.bottom() - a.y()};
    for (int i = 0; i < 4; ++i) {
        // The segment runs parallel to this side, so q alone decides and the division below is
        // avoided. A segment of zero length takes this branch for all four sides.
        if (p[i] == 0.0) {
            if (q[i] < 0.0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        // Negative p means the line enters across this side, which raises t0; positive p means it
        // leaves, which lowers t1. From (0, 5) to (10, 5) with x from 2 to 8, left gives t0 = 0.2
        // and right t1 = 0.8, so the ends become (2, 5) and (8, 5).
        if (p[i] < 0.0) {
            if (t > t1)
                return false;
            if (t > t0)
                t0 = t;
        } else {
            if (t < t0)
                return false;
            if (t < t1)
                t1 = t;
        }
    }
    const QPointF start = a;
    // An end that needs no cut is left untouched and so keeps its exact coordinates.
    if (t1 < 1.0)
        b = start + t1 * QPointF(dx, dy);
    if (t0 > 0.0)
        a = start + t0 * QPointF(dx, dy);
    return true;
}

namespace {

// One pass of Sutherland-Hodgman against the half-plane where inside(p) holds.
template <typename Inside, typename Cross>
void clipEdge(const QPolygonF &in, QPolygonF &out, Inside inside, Cross cross)
{
    // Cleared before `in` is read, so the two must be different polygons.
    out.clear();
    if (in.isEmpty())
        return;
    // Starting from the last point covers the closing edge, whether or not the ring repeats its
    // first point.
    QPointF previous = in.last();
    bool previousInside = inside(previous);
    for (const QPointF &point : in) {
        const bool pointInside = inside(point);
        // The crossing goes in before the point itself, which keeps the order round the ring.
        if (pointInside != previousInside)
            out.append(cross(previous, point));
        if (pointInside)
            out.append(point);
        previous = point;
        previousInside = pointInside;
    }
}

QPointF atX(const QPointF &a, const QPointF &b, double x)
{
    // Called only for an edge whose ends lie on opposite sides of x, so the divisor is not zero.
    return {x, a.y() + (b.y() - a.y()) * (x - a.x()) / (b.x() - a.x())};
}

QPointF atY(const QPointF &a, const QPointF &b, double y)
{
    return {a.x() + (b.x() - a.x()) * (y - a.y()) / (b.y() - a.y()), y};
}

} // namespace

void clipRing(const QPolygonF &ring, const QRectF &rect, QPolygonF &out)
{
    const QRectF bounds = ring.boundingRect();
    if (rect.contains(bounds)) {
        out = ring;
        return;
    }
    if (!rect.intersects(bounds)) {
        out.clear();
        return;
    }
    const double left = rect.left(), right = rect.right(), top = rect.top(), bottom = rect.bottom();
    QPolygonF scratch;
    // The passes alternate between scratch and out, so none reads the polygon it writes, and the
    // fourth ends in out.
    clipEdge(
        ring, scratch, [&](const QPointF &p) { return p.x() >= left; },
        [&](const QPointF &a, const QPointF &b) { return atX(a, b, left); });
    clipEdge(
        scratch, out, [&](const QPointF &p) { return p.x() <= right; },
        [&](const QPointF &a, const QPointF &b) { return atX(a, b, right); });
    clipEdge(
        out, scratch, [&](const QPointF &p) { return p.y() >= top; },
        [&](const QPointF &a, const QPointF &b) { return atY(a, b, top); });
    clipEdge(
        scratch, out, [&](const QPointF &p) { return p.y() <= bottom; },
        [&](const QPointF &a, const QPointF &b) { return atY(a, b, bottom); });
}

} // namespace MapClip
