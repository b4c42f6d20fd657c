#pragma once

#include "HeatMap.h"
#include "MapProjection.h"
#include "MapStyle.h"
#include "MapTiles.h"

#include <QImage>
#include <QString>

#include <array>
#include <functional>
#include <vector>

class MapFixes;
class QFont;
class QPainter;
class WorldMap;

// The texts of the map's legend.
struct MapLegend {
    QString first; // the oldest fix: short date and time of day
    QString last; // the newest fix
    QString count; // how many fixes the map shows
};

// Street tiles to draw under the fixes: where to find one (a null image when it is not at
// hand), and the credit the server asks for, shown whenever a tile is.
struct MapTileLayer {
    std::function<QImage(const MapTiles::Key &)> tile;
    QString attribution;
};

// Draws one picture of the map into an image: land and borders, the tracks, a dot per fix
// coloured along the time gradient, the legend, the scale bar and a hint. Dots are written
// straight into the image's pixels, newest first, and a dot whose middle pixel another dot
// already covers is skipped, so that a million fixes cost no more than the pixels they fill.
// The picture has the screen's own pixels (the view's size times the device pixel ratio);
// the view itself stays in the widget's units.
class MapRenderer {
public:
    explicit MapRenderer(const WorldMap &world);

    // The image's size for a view of `size` at `ratio` device pixels per widget unit.
    static QSize pictureSize(const QSizeF &size, double ratio);

    // The colours and widths of the next pictures; light until set.
    void setStyle(const MapStyle &style);
    const MapStyle &style() const { return style_; }

    // `image` is made pictureSize(view.size, ratio) if it is not, with that pixel ratio.
    void render(QImage &image, const MapProjection::Viewport &view, const MapFixes &fixes,
        const QString &hint, const QFont &font, double ratio = 1.0,
        const MapTileLayer *tiles = nullptr);
    // How many street tiles the last picture shows.
    int tilesDrawn() const { return tilesDrawn_; }

    // While on, the pictures show where the time went instead of dots and tracks.
    void setHeatMap(bool on) { heatOn_ = on; }
    bool heatMapOn() const { return heatOn_; }
    // The heat of the last picture, and its hours at a point (widget units); 0 without it.
    const HeatMap &heatMap() const { return heat_; }
    double hoursAt(const QPointF &pixel) const;

    // The fix whose dot, as last drawn, lies nearest `pixel` (widget units) within `radius`;
    // -1 if none.
    qsizetype fixAt(const QPointF &pixel, int radius = kHitRadius) const;
    static constexpr int kHitRadius = 5;
    // Accuracy circles smaller than this radius (widget units) are not drawn.
    static constexpr double kMinCircleRadius = 3.0;

    // The dot colour at a place along the gradient, 0 the oldest fix and 1 the newest.
    static QRgb gradientColour(double fraction, const MapStyle &style = MapStyle::light());
    static MapLegend legendOf(const MapFixes &fixes);

private:
    struct SpritePixel {
        int dx, dy;
        int cover; // of 256: how much of the pixel the dot covers
        int rim; // of 256: how much of that is rim
    };

    void drawUncertainty(QImage &image, const MapProjection::Viewport &view, const MapFixes &fixes);
    void drawTracks(QImage &image, const MapProjection::Viewport &view, const MapFixes &fixes);
    void drawDots(QImage &image, const MapProjection::Viewport &view, const MapFixes &fixes);
    void drawTiles(
        QPainter &painter, const MapProjection::Viewport &view, const MapTileLayer &tiles);
    void makeSprite(double ratio);

    const WorldMap &world_;
    MapStyle style_;
    // The dots' fill and rim colours along the gradient, by shade.
    std::array<QRgb, 256> fill_ {};
    std::array<QRgb, 256> rim_ {};
    std::vector<SpritePixel> sprite_;
    int spriteReach_ = 0; // the largest offset of a sprite pixel from the middle
    double ratio_ = 0; // of the last picture and of the sprite
    // Per pixel of the last picture: the fix whose dot is centred there, kFree, or kCovered.
    std::vector<qint32> centres_;
    // Per pixel: how much of it a track line (or an accuracy circle) covers, of 255.
    std::vector<quint8> trackMask_;
    int tilesDrawn_ = 0;
    HeatMap heat_;
    bool heatOn_ = false;
    bool heatShown_ = false; // the last picture drew the heat
    int width_ = 0;
    int height_ = 0;
};
