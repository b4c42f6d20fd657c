/*
 * Decodes the compact map file into world coordinates and paints it for a view. load() appends the
 * points of all lines to one array, and each line keeps its first index, its count and a bounding
 * box. draw() uses the boxes to skip lines out of sight, then projects, thins and clips the rest
 * for each visible copy of the world. Areas are filled as they come, while coast and border
 * segments are gathered and stroked at the end, so that no fill covers them.
 */
#include "WorldMap.h"

#include "MapClip.h"
#include "MapStyle.h"

#include <QColor>
#include <QFile>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The map file's layout is in scripts/make-world-map.
class Reader {
public:
    // Points into the bytes without copying them, so they must outlive the reader. A failure
    // sticks: later reads may still return values, and the caller has to look at ok() before using
    // the result.
    explicit Reader(const QByteArray &bytes)
        : p_(reinterpret_cast<const uchar *>(bytes.constData()))
        , end_(p_ + bytes.size())
    { }
    bool ok() const { return ok_; }
    bool take(const char *magic, qsizetype size)
    {
        if (end_ - p_ < size || std::memcmp(p_, magic, size_t(size)) != 0)
            return ok_ = false;
        p_ += size;
        return true;
    }
    double float64()
    {
        quint64 bits = 0;
        // The lowest byte comes first; building the number by shifts makes the result independent
        // of the machine's byte order.
        for (int i = 0; i < 8; ++i)
            bits |= quint64(byte()) << (8 * i);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    quint64 varint()
    {
        quint64 value = 0;
        // Seven bits a byte, lowest first, with the high bit set when more follow: AC 02 gives 44
        // + 2 * 128 = 300. Ten bytes are the limit, and a tenth that still announces another
        // fails.
        for (int shift = 0; shift < 64 && ok_; shift += 7) {
            const uchar b = byte();
            value |= quint64(b & 0x7f) << shift;
            if (!(b & 0x80))
                return value;
        }
        ok_ = false;
        return 0;
    }
    qint64 zigzag()
    {
        const quint64 v = varint();
        // The lowest bit carries the sign, so 0, 1, 2, 3 become 0, -1, 1, -2 and small steps
        // either way stay short.
        return qint64(v >> 1) ^ -qint64(v & 1);
    }
    // A count that cannot exceed what the remaining bytes could hold.
    quint64 count(int minimumBytesEach)
    {
        const quint64 n = varint();
        // With 100 bytes left and at least 2 for each item, 50 is the largest count accepted. A
        // damaged count thus cannot start a huge loop, and a failed one returns 0.
        if (n > quint64(end_ - p_) / quint64(minimumBytesEach))
            ok_ = false;
        return ok_ ? n : 0;
    }

private:
    uchar byte()
    {
        if (p_ == end_) {
            ok_ = false;
            return 0;
        }
        return *p_++;
    }
    const uchar *p_;
    const uchar *end_;
    bool ok_ = true;
};

// Screen points of a line, with points closer than a pixel to the last kept one left out.
void project(const QPointF *points, quint32 count, const MapProjection::Viewport &view,
    double shift, QPolygonF &out)
{
    out.clear();
    QPointF last;
    for (quint32 i = 0; i < count; ++i) {
        const QPointF p = view.toPixel(points[i] + QPointF(shift, 0));
        // The distance is taken from the last point kept, so many tiny steps add up until one is
        // kept. Both ends are always kept, so that a line does not shrink.
        if (i == 0 || i + 1 == count
            || std::abs(p.x() - last.x()) + std::abs(p.y() - last.y()) >= 1.0) {
            out.append(p);
            last = p;
        }
    }
}

// QRectF::intersects is false for a rectangle of no width or height; this is not.
bool overlaps(const QRectF &a, const QRectF &b)
{
    return a.right() >= b.left() && a.left() <= b.right() && a.bottom() >= b.top()
        && a.top() <= b.bottom();
}

// Pixel places of one copy's antimeridians and southern limit: the rings of land are closed
// along them, and those edges are no coast.
struct WorldEdges {
    double west;
    double east;
    double south;
};

bool alongWorldEdge(const QPointF &a, const QPointF &b, const WorldEdges &edges)
{
    // Projected places carry rounding errors, so an edge is matched within a thousandth of a pixel
    // rather than exactly. Both ends must lie on the same edge; a coast that merely touches it is
    // still drawn.
    constexpr double kNear = 1e-3;
    auto at = [](double v, double edge) { return std::abs(v - edge) < kNear; };
    return (at(a.x(), edges.west) && at(b.x(), edges.west))
        || (at(a.x(), edges.east) && at(b.x(), edges.east))
        || (at(a.y(), edges.south) && at(b.y(), edges.south));
}

void addEdges(const QPolygonF &line, bool closed, const QRectF &clip, const WorldEdges &edges,
    QList<QLineF> &out)
{
    const qsizetype n = line.size();
    // A closed line starts with the edge from its last point to its first: four points give four
    // edges closed and three open.
    for (qsizetype i = closed ? 0 : 1; i < n; ++i) {
        QPointF a = line[i == 0 ? n - 1 : i - 1];
        QPointF b = line[i];
        if (closed && alongWorldEdge(a, b, edges))
            continue;
        if (MapClip::clipSegment(a, b, clip))
            out.append(QLineF(a, b));
    }
}

} // namespace

const WorldMap &WorldMap::embedded()
{
    // Loaded at the first call and shared from then on; a failed load leaves the map empty, so its
    // result need not be checked.
    static const WorldMap map = [] {
        WorldMap m;
        QFile file(QStringLiteral(":/map/world.lbwm"));
        if (file.open(QIODevice::ReadOnly))
            m.load(file.readAll());
        return m;
    }();
    return map;
}

bool WorldMap::load(const QByteArray &bytes)
{
    points_.clear();
    rings_.clear();
    lakes_.clear();
    borders_.clear();
    Reader in(bytes);
    if (!in.take("LBWM\x01", 5))
        return false;
    // Scale and offset for longitude and latitude. Separate declarators are evaluated from left to
    // right, which keeps the reads in file order; arguments of one call would not promise that.
    const double sx = in.float64(), sy = in.float64(), tx = in.float64(), ty = in.float64();
    for (std::vector<Line> *lines : {&rings_, &lakes_, &borders_}) {
        // A line takes at least one byte, for its own count, and a point at least two, one for
        // each coordinate.
        const quint64 n = in.count(1);
        for (quint64 l = 0; l < n && in.ok(); ++l) {
            Line line;
            line.first = quint32(points_.size());
            line.count = quint32(in.count(2));
            // Points are stored as steps from the one before, starting at 0 for each line: steps
            // 5, -2, 4 give 5, 3, 7.
            qint64 x = 0, y = 0;
            // The box starts inside out, beyond the square's range of 0 to 1, so that the first
            // point sets all four sides.
            double left = 2, top = 2, right = -1, bottom = -1;
            for (quint32 i = 0; i < line.count && in.ok(); ++i) {
                x += in.zigzag();
                y += in.zigzag();
                const QPointF p = MapProjection::toWorld(double(y) * sy + ty, double(x) * sx + tx);
                points_.push_back(p);
                left = std::min(left, p.x());
                right = std::max(right, p.x());
                top = std::min(top, p.y());
                bottom = std::max(bottom, p.y());
            }
            line.bounds = QRectF(QPointF(left, top), QPointF(right, bottom));
            lines->push_back(line);
        }
    }
    // One check covers all the reads above. Lines index points with 32 bits, so a larger total is
    // refused, and whatever was read so far is dropped.
    if (!in.ok() || points_.size() > std::numeric_limits<quint32>::max()) {
        points_.clear();
        rings_.clear();
        lakes_.clear();
        borders_.clear();
        return false;
    }
    return true;
}

void WorldMap::draw(QPainter &painter, const MapProjection::Viewport &view, const MapStyle &style,
    double ratio) const
{
    const QRectF picture(QPointF(0, 0), view.size);
    // The sea covers just the band from world y 0 to 1, so this colour remains above and below the
    // square.
    painter.fillRect(picture, style.outside);
    const double top = view.toPixel(QPointF(0, 0)).y();
    const double bottom = view.toPixel(QPointF(0, 1)).y();
    painter.fillRect(
        QRectF(0, top, view.size.width(), bottom - top).intersected(picture), style.sea);
    // Four pixels in world units, the same reach as the clip below, so that a line just outside
    // whose width shows inside is not skipped.
    const double margin = 4.0 / view.scale;
    const QRectF wanted = view.visibleWorld().adjusted(-margin, -margin, margin, margin);
    // A little beyond the picture, so that the cut edges stay out of sight.
    const QRectF clip = picture.adjusted(-4, -4, 4, 4);
    // Copy k spans x from k to k + 1. A view from -0.2 to 1.1 needs copies -1 to 1; a plain cast
    // would turn -0.2 into 0 and lose the western one.
    const int firstCopy = int(std::floor(wanted.left()));
    const int lastCopy = int(std::floor(wanted.right()));

    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    QList<QLineF> coast, borders;
    QPolygonF screen, cut;
    // Ring by ring: the painter fills a polygon many times faster than one path of them all.
    auto fill = [&](const std::vector<Line> &rings, const QColor &colour) {
        painter.setBrush(colour);
        for (int copy = firstCopy; copy <= lastCopy; ++copy) {
            const QPointF corner = view.toPixel(QPointF(copy, 0));
            const WorldEdges edges {corner.x(), corner.x() + view.scale, corner.y() + view.scale};
            for (const Line &ring : rings) {
                if (!overlaps(ring.bounds.translated(copy, 0), wanted))
                    continue;
                project(&points_[ring.first], ring.count, view, copy, screen);
                MapClip::clipRing(screen, clip, cut);
                if (cut.size() >= 3)
                    painter.drawPolygon(cut);
                // Edges come from the unclipped ring, since the clipped one also has sides along
                // the clip rectangle that are no coast. Lake shores join the same list.
                addEdges(screen, true, clip, edges, coast);
            }
        }
    };
    // Lakes are painted over the land in the sea's colour, so they must come second.
    fill(rings_, style.land);
    fill(lakes_, style.sea);
    for (int copy = firstCopy; copy <= lastCopy; ++copy) {
        // Borders are open lines, for which addEdges() does not look at the world's edges.
        const WorldEdges none {qInf(), qInf(), qInf()};
        for (const Line &line : borders_) {
            if (overlaps(line.bounds.translated(copy, 0), wanted)) {
                project(&points_[line.first], line.count, view, copy, screen);
                addEdges(screen, false, clip, none, borders);
            }
        }
    }
    painter.setBrush(Qt::NoBrush);
    // Width 0 is a hairline: one pixel of the screen at ratio 1, the fast line raster.
    auto pen = [ratio](const QColor &colour, double width) {
        // From ratio 1.25 up a line is at least one unit wide, times the ratio: at ratio 2, width
        // 0 gives 2 pixels and width 1.5 gives 3. Cosmetic keeps the painter's transform from
        // scaling it again.
        if (ratio < 1.25)
            return QPen(colour, width);
        QPen wide(colour, std::max(width, 1.0) * ratio);
        wide.setCosmetic(true);
        return wide;
    };
    painter.setPen(pen(style.coast, style.coastWidth));
    painter.drawLines(coast);
    painter.setPen(pen(style.border, style.borderWidth));
    painter.drawLines(borders);
}
