/*
 * Tile arithmetic without state. A view is turned into an inclusive range of columns and rows by
 * visible(), widened by grown(), and put in fetching order by wanted(), which hands out keys that
 * address() can fill into a pattern. Columns stay unwrapped, even negative, until wrapped() makes
 * a key of them, so distances across the 180th meridian come out right; rows are cut to the
 * square.
 */
#include "MapTiles.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace MapTiles {

namespace {

// A view larger than any screen at the smallest tiles still wants no more than this.
constexpr int kMostWanted = 1024;

int floorDiv(int a, int b)
{
    // C++ division rounds towards zero: -1 / 4 is 0, while the floor wanted here is -1.
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

} // namespace

int zoomFor(double pixelsPerWorldUnit)
{
    if (!(pixelsPerWorldUnit > kTileSize))
        return 0;
    // The step comes at a factor of the root of two: 362 pixels still give zoom 0, 363 give 1. The
    // limit is applied before the cast, as an int could not hold an infinite value.
    const double zoom = std::round(std::log2(pixelsPerWorldUnit / kTileSize));
    return int(std::min<double>(zoom, kMaxZoom));
}

Key tileAt(double lat, double lon, int zoom)
{
    const QPointF world = MapProjection::toWorld(lat, lon);
    const int n = tilesAcross(zoom);
    const int x = int(std::floor(world.x() * n));
    const int y = std::clamp(int(std::floor(world.y() * n)), 0, n - 1);
    return wrapped(zoom, x, y);
}

Key wrapped(int zoom, int x, int y)
{
    const int n = tilesAcross(zoom);
    // At zoom 2, with four columns, x = -1 becomes 3 and x = 5 becomes 1.
    return {zoom, x - floorDiv(x, n) * n, y};
}

Range visible(const MapProjection::Viewport &view, int zoom)
{
    const QRectF world = view.visibleWorld();
    const int n = tilesAcross(zoom);
    Range range;
    range.zoom = zoom;
    // Tiles that the view only touches along an edge are left out.
    constexpr double kEdge = 1e-9;
    // With four columns, a view from 0.25 to 0.5 gets column 1 alone: left is floor(1), right is
    // ceil(2) - 1.
    range.left = int(std::floor(world.left() * n + kEdge));
    range.right = int(std::ceil(world.right() * n - kEdge)) - 1;
    range.top = std::max(0, int(std::floor(world.top() * n + kEdge)));
    range.bottom = std::min(n - 1, int(std::ceil(world.bottom() * n - kEdge)) - 1);
    return range;
}

Range grown(const Range &range, int ring)
{
    // Growing an empty range from 0 to -1 would make it -1 to 0, which is not empty.
    if (range.isEmpty())
        return range;
    const int n = tilesAcross(range.zoom);
    Range more = range;
    more.left -= ring;
    more.right += ring;
    more.top = std::max(0, range.top - ring);
    more.bottom = std::min(n - 1, range.bottom + ring);
    return more;
}

QList<Key> wanted(const MapProjection::Viewport &view, int zoom)
{
    const Range shown = visible(view, zoom);
    if (shown.isEmpty())
        return {};
    const Range around = grown(shown, 1);
    const double middleX = (shown.left + shown.right + 1) / 2.0;
    const double middleY = (shown.top + shown.bottom + 1) / 2.0;
    struct Candidate {
        bool ring;
        double distance;
        int x, y;
    };
    QList<Candidate> candidates;
    for (int y = around.top; y <= around.bottom; ++y) {
        for (int x = around.left; x <= around.right; ++x) {
            const bool ring
                = x < shown.left || x > shown.right || y < shown.top || y > shown.bottom;
            const double dx = x + 0.5 - middleX, dy = y + 0.5 - middleY;
            candidates.append({ring, dx * dx + dy * dy, x, y});
            if (candidates.size() > 4 * kMostWanted)
                break;
        }
    }
    // Visible tiles before the ring, then by squared distance, which orders like the distance
    // itself. Being early here decides what survives the limit of kMostWanted.
    std::stable_sort(
        candidates.begin(), candidates.end(), [](const Candidate &a, const Candidate &b) {
            return a.ring != b.ring ? !a.ring : a.distance < b.distance;
        });
    QList<Key> keys;
    QSet<Key> seen;
    for (const Candidate &c : candidates) {
        const Key key = wrapped(zoom, c.x, c.y);
        if (!seen.contains(key)) {
            seen.insert(key);
            keys.append(key);
            if (keys.size() == kMostWanted)
                break;
        }
    }
    return keys;
}

QUrl address(const QString &pattern, const Key &key)
{
    QString text = pattern;
    text.replace(QLatin1String("{z}"), QString::number(key.zoom));
    text.replace(QLatin1String("{x}"), QString::number(key.x));
    text.replace(QLatin1String("{y}"), QString::number(key.y));
    const QUrl url(text, QUrl::StrictMode);
    // QUrl gives the scheme in lower case, so HTTPS in a pattern passes.
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    return url;
}

QStringList unfilledPlaceholders(const QString &pattern)
{
    QStringList unfilled;
    for (qsizetype open = pattern.indexOf(u'{'); open >= 0; open = pattern.indexOf(u'{', open)) {
        const qsizetype close = pattern.indexOf(u'}', open);
        if (close < 0)
            break;
        const QString name = pattern.mid(open, close - open + 1);
        if (name != QLatin1String("{z}") && name != QLatin1String("{x}")
            && name != QLatin1String("{y}") && !unfilled.contains(name))
            unfilled.append(name);
        // The search resumes after the closing brace; an opening one without a partner ends it.
        open = close + 1;
    }
    return unfilled;
}

} // namespace MapTiles
