#pragma once

#include "MapProjection.h"

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

// Street tiles in the common scheme: at zoom z the Mercator square is 2^z by 2^z tiles of
// 256 pixels, column x from the west, row y from the north.
namespace MapTiles {

constexpr int kTileSize = 256;
constexpr int kMaxZoom = 19;

struct Key {
    int zoom = 0;
    int x = 0;
    int y = 0;
    friend bool operator==(const Key &, const Key &) = default;
};
inline size_t qHash(const Key &key, size_t seed = 0)
{
    return qHashMulti(seed, key.zoom, key.x, key.y);
}

// Tiles along each side of the square at a zoom.
inline int tilesAcross(int zoom)
{
    return 1 << zoom;
}

// The zoom whose tiles show nearest their own size at this many pixels per world unit.
int zoomFor(double pixelsPerWorldUnit);
// The tile that holds a place at a zoom.
Key tileAt(double lat, double lon, int zoom);
// Column x of any copy of the world, as the tile it repeats.
Key wrapped(int zoom, int x, int y);

// Tiles, inclusive. Columns may run past the square's edges east and west (the world
// repeats); rows stay on it.
struct Range {
    int zoom = 0;
    int left = 0, top = 0, right = -1, bottom = -1;
    bool isEmpty() const { return right < left || bottom < top; }
    friend bool operator==(const Range &, const Range &) = default;
};
// The tiles that a view covers; the view in the pixels the tiles are drawn into.
Range visible(const MapProjection::Viewport &view, int zoom);
// The range with `ring` more tiles on every side, rows still on the square.
Range grown(const Range &range, int ring);
// What to fetch for a view: its visible tiles from the middle outwards, then the ring
// around them; each tile once, however often the world repeats in the view.
QList<Key> wanted(const MapProjection::Viewport &view, int zoom);

// The address of a tile from a pattern with {z}, {x} and {y}; invalid unless http or https.
QUrl address(const QString &pattern, const Key &key);
// The placeholders of a pattern other than those three ("{s}", "{-y}"), each once, in order:
// address() leaves them as they are.
QStringList unfilledPlaceholders(const QString &pattern);

} // namespace MapTiles
