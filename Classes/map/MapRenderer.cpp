/*
 * Builds the picture in layers, and their order is the stacking order. render() sizes the image,
 * lets QPainter lay down land and tiles, then writes either the heat or the circles, tracks and
 * dots, and last lays the panels over them in widget units. Two buffers with one entry per pixel
 * carry the work: trackMask_ is filled and tinted first for circles and then again for tracks,
 * while centres_ is reset per picture and filled by drawDots. fixAt() and hoursAt() answer from
 * what the last render() left behind, so they describe that picture and not a newer view. A new
 * style takes effect in the image at the next render().
 */
#include "MapRenderer.h"

#include "MapClip.h"
#include "MapFixes.h"
#include "MapStyle.h"
#include "WorldMap.h"
#include "core/DateServices.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

namespace {

// Both markers are negative so that they cannot be mistaken for a fix's index, which is what
// fixAt() relies on when it tests for zero or more.
constexpr qint32 kFree = -1;
constexpr qint32 kCovered = -2;
// Pixel steps of track lines allowed per pixel of the picture.
constexpr qint64 kTrackBudgetPerPixel = 12;
// Pixels of accuracy circles filled per pixel of the picture; past it older circles are left out.
constexpr qint64 kCircleBudgetPerPixel = 4;

// Tints each pixel by how much of it the mask covers: every pixel once, however many shapes
// cover it, so that overlapping translucent shapes read as one even layer.
void tintByMask(QImage &image, const quint8 *mask, const QColor &tint)
{
    // The mask is packed at exactly the image's width per row, while the image's own rows are
    // found through scanLine(), as they may be padded.
    const int w = image.width(), h = image.height();
    const int alpha = tint.alpha();
    const int tr = tint.red(), tg = tint.green(), tb = tint.blue();
    for (int row = 0; row < h; ++row) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(row));
        const quint8 *m = mask + size_t(row) * size_t(w);
        for (int col = 0; col < w; ++col) {
            if (!m[col])
                continue;
            const QRgb d = line[col];
            // The mask scales the tint's own alpha. With alpha 128 and a full mask of 255, a is
            // 128, and a channel of 200 under a tint of 100 becomes 200 - 100 * 128 / 255 = 150.
            const int a = alpha * m[col] / 255;
            auto mix = [a](int under, int over) { return under + (over - under) * a / 255; };
            line[col] = qRgb(mix(qRed(d), tr), mix(qGreen(d), tg), mix(qBlue(d), tb));
        }
    }
}

// The copies of the world (whole-number shifts east) on which the fixes show in this view.
std::pair<int, int> copiesShowing(const QRectF &bounds, const QRectF &visible)
{
    // A copy shows when its shifted bounds meet the visible range. Fixes from 0.1 to 0.3 in a view
    // from 0.9 to 1.2 give ceil(0.6) = 1 and floor(1.1) = 1, so just copy 1. When no copy meets
    // the view the first number exceeds the second, and the callers' loops do not run.
    return {int(std::ceil(visible.left() - bounds.right())),
        int(std::floor(visible.right() - bounds.left()))};
}

QString timeText(double timestamp)
{
    const QDateTime date = DateServices::dateFromTimestamp(timestamp);
    return DateServices::shortDateText(date) + QLatin1Char(' ') + DateServices::timeOfDayText(date);
}

void drawPanel(QPainter &painter, const QRectF &rect, const MapStyle &style)
{
    // Antialiasing stays on after this call, for the rounded corners; callers that want crisp bars
    // and ticks switch it off again themselves.
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(style.panelEdge, style.panelEdgeWidth));
    painter.setBrush(style.panel);
    painter.drawRoundedRect(rect, style.panelCornerRadius, style.panelCornerRadius);
    painter.setBrush(Qt::NoBrush);
}

void drawLegend(
    QPainter &painter, const MapLegend &legend, const QSizeF &size, const MapStyle &style)
{
    const QFontMetricsF metrics(painter.font());
    const double pad = 8, barWidth = 90, barHeight = 8, gap = 8;
    const double lineHeight = metrics.height();
    const double firstWidth = metrics.horizontalAdvance(legend.first);
    const double lastWidth = metrics.horizontalAdvance(legend.last);
    // The box is as wide as the longer of its two lines: the count above, or the oldest time, the
    // gradient bar and the newest time below.
    const double width = std::max(firstWidth + gap + barWidth + gap + lastWidth,
                             metrics.horizontalAdvance(legend.count))
        + 2 * pad;
    const double height = 2 * lineHeight + 2 * pad + 2;
    const QRectF box(10, size.height() - 10 - height, width, height);
    drawPanel(painter, box, style);

    painter.setPen(style.text);
    const double top = box.top() + pad;
    painter.drawText(QRectF(box.left() + pad, top, width, lineHeight), Qt::AlignLeft, legend.count);
    const double row = top + lineHeight + 2;
    double x = box.left() + pad;
    painter.drawText(QRectF(x, row, firstWidth + 1, lineHeight), Qt::AlignLeft, legend.first);
    x += firstWidth + gap;
    const QRectF bar(x, row + (lineHeight - barHeight) / 2, barWidth, barHeight);
    QLinearGradient gradient(bar.topLeft(), bar.topRight());
    for (const MapStyle::Stop &stop : style.gradient)
        gradient.setColorAt(stop.at, stop.colour);
    // The bar's edges run straight along the axes, so smoothing, left on by drawPanel(), would
    // just blur them.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(bar, gradient);
    x += barWidth + gap;
    painter.drawText(QRectF(x, row, lastWidth + 1, lineHeight), Qt::AlignLeft, legend.last);
}

// A bar of a round length (1, 2 or 5 times a power of ten metres) at most 100 pixels long,
// measured along the parallel through the middle of the view.
// Above `bottom` widget units from the picture's lower edge.
void drawScaleBar(
    QPainter &painter, const MapProjection::Viewport &view, const MapStyle &style, double bottom)
{
    // The Mercator scale changes with latitude, so the ground length of a pixel is taken at the
    // view's middle and the bar is exact for that parallel alone.
    const double metresPerPixel = MapProjection::metresPerWorldUnit(view.center.y()) / view.scale;
    const double most = metresPerPixel * 100.0;
    // Written as a negated test so that NaN also leaves here; log10 below needs a positive, finite
    // number.
    if (!(most > 0) || !std::isfinite(most))
        return;
    // The largest power of ten that fits is the start, then doubled or taken five times if that
    // fits too. At 30 metres per pixel most is 3000 and power 1000; 2000 fits and 5000 does not,
    // so the bar stands for 2 km and is about 67 pixels long.
    const double power = std::pow(10.0, std::floor(std::log10(most)));
    double metres = power;
    // The steps must stay in rising order, since the last one that fits wins.
    for (double step : {2.0, 5.0}) {
        if (power * step <= most)
            metres = power * step;
    }
    const double length = metres / metresPerPixel;
    const QString label = metres >= 1000 ? QStringLiteral("%1 km").arg(metres / 1000)
                                         : QStringLiteral("%1 m").arg(metres);

    const QFontMetricsF metrics(painter.font());
    const double pad = 6;
    // A long label can be wider than the bar; the box takes the larger of the two and the bar is
    // centred in it.
    const double width = std::max(length, metrics.horizontalAdvance(label)) + 2 * pad;
    const double height = metrics.height() + 6 + 2 * pad;
    const QRectF box(
        view.size.width() - 10 - width, view.size.height() - bottom - height, width, height);
    drawPanel(painter, box, style);
    painter.setPen(style.text);
    painter.drawText(
        QRectF(box.left(), box.top() + pad, width, metrics.height()), Qt::AlignHCenter, label);
    const double y = box.bottom() - pad - 1;
    const double x0 = box.left() + (width - length) / 2;
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(style.text, style.scaleBarWidth, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(QPointF(x0, y), QPointF(x0 + length, y));
    painter.setPen(QPen(style.text, style.scaleTickWidth));
    painter.drawLine(QPointF(x0, y - 5), QPointF(x0, y));
    painter.drawLine(QPointF(x0 + length, y - 5), QPointF(x0 + length, y));
}

// The tile server's credit, in the lower right corner; returns its height.
double drawAttribution(
    QPainter &painter, const QString &text, const QSizeF &size, const MapStyle &style)
{
    // The smaller font stays set on the painter when this returns, so the caller has to restore
    // its own before drawing more text.
    QFont small = painter.font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    painter.setFont(small);
    const QFontMetricsF metrics(small);
    const double pad = 3;
    // On a narrow picture the box stops at the picture's width and the text is shortened from the
    // left, which keeps the end of the credit readable.
    const double width = std::min(size.width(), metrics.horizontalAdvance(text) + 2 * pad + 1);
    const double height = metrics.height() + 2 * pad;
    const QRectF box(size.width() - width, size.height() - height, width, height);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(box, style.panel);
    painter.setPen(style.text);
    painter.drawText(box.adjusted(pad, pad, -pad, -pad), Qt::AlignRight | Qt::AlignVCenter,
        metrics.elidedText(text, Qt::ElideLeft, width - 2 * pad));
    return height;
}

void drawHint(
    QPainter &painter, const QString &hint, const QSizeF &size, bool centred, const MapStyle &style)
{
    const QFontMetricsF metrics(painter.font());
    const double pad = 10;
    const double width = std::min(size.width() - 20, metrics.horizontalAdvance(hint) + 2 * pad);
    // The text is wrapped to the capped width first, because the box's height follows from how
    // many lines that takes.
    const QRectF text = metrics.boundingRect(
        QRectF(0, 0, width - 2 * pad, size.height()), Qt::TextWordWrap | Qt::AlignCenter, hint);
    const double height = text.height() + 2 * pad;
    // With centred false the hint sits near the top edge, leaving the middle of the map to the
    // fixes.
    const double top = centred ? (size.height() - height) / 2 : 10;
    const QRectF box((size.width() - width) / 2, top, width, height);
    drawPanel(painter, box, style);
    painter.setPen(style.text);
    painter.drawText(box.adjusted(pad, pad, -pad, -pad), Qt::TextWordWrap | Qt::AlignCenter, hint);
}

} // namespace

MapRenderer::MapRenderer(const WorldMap &world)
    : world_(world)
{
    // Fills the colour tables, so a picture can be rendered without a style having been set. The
    // world is held by reference and must outlive the renderer.
    setStyle(MapStyle::light());
}

void MapRenderer::setStyle(const MapStyle &style)
{
    style_ = style;
    // Zero differs from the ratio render() works with, which is above zero, so the next picture is
    // sure to rebuild the sprite.
    ratio_ = 0; // the sprite's sizes may differ
    // One entry per value of a fix's 8-bit shade: drawDots() then looks colours up and does no
    // gradient arithmetic per dot.
    for (int i = 0; i < 256; ++i) {
        const QColor c = QColor::fromRgb(gradientColour(i / 255.0, style_));
        fill_[i] = c.rgb();
        rim_[i] = c.darker(style_.dotRimDarker).rgb();
    }
}

QRgb MapRenderer::gradientColour(double fraction, const MapStyle &style)
{
    // Finds the pair of stops around f and mixes them. With stops at 0, 0.5 and 1, f = 0.75 moves
    // i to 2, so a is at 0.5, b at 1 and t is 0.5. The search stops at the last pair, which keeps
    // i in range. The gradient needs at least two stops, in rising order and at different places,
    // or the division by b.at - a.at fails.
    const auto &stops = style.gradient;
    const double f = std::clamp(fraction, 0.0, 1.0);
    size_t i = 1;
    while (i + 1 < stops.size() && stops[i].at < f)
        ++i;
    const MapStyle::Stop &a = stops[i - 1];
    const MapStyle::Stop &b = stops[i];
    const double t = (f - a.at) / (b.at - a.at);
    auto mix = [t](int u, int v) { return int(std::lround(u + (v - u) * t)); };
    return qRgb(mix(a.colour.red(), b.colour.red()), mix(a.colour.green(), b.colour.green()),
        mix(a.colour.blue(), b.colour.blue()));
}

MapLegend MapRenderer::legendOf(const MapFixes &fixes)
{
    if (fixes.isEmpty())
        return {};
    // The plural form of the text takes an int, so the count is capped at INT_MAX before the cast.
    return {timeText(fixes.firstTime()), timeText(fixes.lastTime()),
        qtTrId("MapFixCount", int(std::min<qsizetype>(fixes.size(), INT_MAX)))};
}

QSize MapRenderer::pictureSize(const QSizeF &size, double ratio)
{
    // A pixel more rather than a strip of the widget left unpainted.
    auto device = [ratio](double units) { return int(std::ceil(units * ratio - 1e-6)); };
    // The small amount taken off before rounding up absorbs floating-point error: 100 units at
    // ratio 1.1 multiply to a hair over 110 and would otherwise give 111 pixels. A true fraction
    // still rounds up, as 801 units at 1.25 make 1001.25 and so 1002.
    return {device(std::round(size.width())), device(std::round(size.height()))};
}

void MapRenderer::render(QImage &image, const MapProjection::Viewport &view, const MapFixes &fixes,
    const QString &hint, const QFont &font, double ratio, const MapTileLayer *tiles)
{
    // Cleared before the early return below, so a picture that could not be made does not report
    // the tiles of the one before.
    tilesDrawn_ = 0;
    if (!(ratio > 0) || !std::isfinite(ratio))
        ratio = 1.0;
    const QSize size = pictureSize(view.size, ratio);
    if (image.size() != size || image.format() != QImage::Format_RGB32)
        image = QImage(size, QImage::Format_RGB32);
    // Pixels first, in the screen's own; the panels below in widget units.
    image.setDevicePixelRatio(1.0);
    // The sizes and centres_ change together, as fixAt() checks its bounds against the first and
    // indexes the second. They are set even when the image is null; all entries are then free and
    // fixAt() finds nothing.
    width_ = size.width();
    height_ = size.height();
    centres_.assign(size_t(width_) * size_t(height_), kFree);
    if (image.isNull())
        return;
    // This also sets ratio_, which the tiles, circles and tracks use for their sizes, so it has to
    // come before any of them.
    if (ratio != ratio_)
        makeSprite(ratio);
    const MapProjection::Viewport device = view.inPixels(ratio);
    {
        // The block ends the painter before the layers below write into the image's memory
        // directly; a painter must not be active on the image while that happens.
        QPainter painter(&image);
        world_.draw(painter, device, style_, ratio);
        if (tiles && tiles->tile)
            drawTiles(painter, device, *tiles);
    }
    // Heat replaces circles, tracks and dots. centres_ then stays free throughout, so fixAt()
    // returns -1 over a heat picture.
    heatShown_ = heatOn_ && !fixes.isEmpty();
    if (heatShown_) {
        heat_.accumulate(device, size, fixes, ratio);
        heat_.paint(image);
    } else if (!fixes.isEmpty()) {
        if (fixes.hasAccuracy())
            drawUncertainty(image, device, fixes);
        drawTracks(image, device, fixes);
        drawDots(image, device, fixes);
    }
    // From here a painter on the image works in widget units, which is why the panels get
    // view.size and the original view rather than the device one.
    image.setDevicePixelRatio(ratio);
    QPainter painter(&image);
    painter.setFont(font);
    if (heatShown_)
        heat_.drawLegend(painter, view.size, style_);
    else if (!fixes.isEmpty())
        drawLegend(painter, legendOf(fixes), view.size, style_);
    double bottom = 10;
    // A count above zero means drawTiles() ran, which needs a non-null tiles, so the pointer can
    // be used here. The scale bar then moves up to stand 4 units above the credit.
    if (tilesDrawn_ > 0)
        bottom
            = std::max(bottom, drawAttribution(painter, tiles->attribution, view.size, style_) + 4);
    // Undoes the smaller font that drawAttribution() leaves on the painter.
    painter.setFont(font);
    drawScaleBar(painter, view, style_, bottom);
    if (!hint.isEmpty())
        drawHint(painter, hint, view.size, fixes.isEmpty(), style_);
}

// Over the offline land wherever a tile is at hand; where one is not, the land shows.
void MapRenderer::drawTiles(
    QPainter &painter, const MapProjection::Viewport &view, const MapTileLayer &tiles)
{
    // The zoom of the widget's units, not the screen's pixels: on a dense screen the tiles'
    // lettering keeps its size, and the server is asked for no more tiles.
    const int zoom = MapTiles::zoomFor(view.scale / ratio_);
    const MapTiles::Range range = MapTiles::visible(view, zoom);
    if (range.isEmpty())
        return;
    // Tile columns divided by this count are world units. The key goes through wrapped() while the
    // plain x gives the place, so with 4 tiles across, column 5 is drawn from 1.25 to 1.5, on the
    // next copy of the world.
    const double n = MapTiles::tilesAcross(zoom);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Whole pixels at every edge, shared by neighbours, so that no seam shows between them.
    auto edge = [](double pixel) { return std::round(pixel); };
    for (int y = range.top; y <= range.bottom; ++y) {
        for (int x = range.left; x <= range.right; ++x) {
            const QImage image = tiles.tile(MapTiles::wrapped(zoom, x, y));
            if (image.isNull())
                continue;
            const QPointF a = view.toPixel(QPointF(x / n, y / n));
            const QPointF b = view.toPixel(QPointF((x + 1) / n, (y + 1) / n));
            const QRectF target(
                QPointF(edge(a.x()), edge(a.y())), QPointF(edge(b.x()), edge(b.y())));
            // A tile that lands on as many pixels as it has is copied unfiltered and stays sharp;
            // smoothing is for tiles that have to be stretched or shrunk.
            const bool exact = target.size() == QSizeF(image.size());
            painter.setRenderHint(QPainter::SmoothPixmapTransform, !exact);
            painter.drawImage(target, image);
            ++tilesDrawn_;
        }
    }
}

// A disc with a darker rim, measured on a grid of 4 by 4 points per pixel so that its edge
// blends into what lies under it. The middle pixel is the fix's own colour.
void MapRenderer::makeSprite(double ratio)
{
    ratio_ = ratio;
    sprite_.clear();
    const double radius = style_.dotRadius * ratio;
    const double inner = std::max(0.0, radius - style_.dotRimWidth * ratio);
    // Offset 0 is a pixel reaching half a pixel to each side of the middle. A radius of 2.5
    // therefore reaches offset 2, whose far edge is at 2.5, and a radius of 3 needs offset 3.
    spriteReach_ = int(std::ceil(radius - 0.5));
    constexpr int kGrid = 4;
    for (int dy = -spriteReach_; dy <= spriteReach_; ++dy) {
        for (int dx = -spriteReach_; dx <= spriteReach_; ++dx) {
            // The middle is left out of the sprite because drawDots() writes it itself, together
            // with the fix's index.
            if (!dx && !dy)
                continue;
            int in = 0, rim = 0;
            for (int sy = 0; sy < kGrid; ++sy) {
                for (int sx = 0; sx < kGrid; ++sx) {
                    // The four sample points sit at -0.375, -0.125, 0.125 and 0.375 from the
                    // pixel's middle, evenly spread over it.
                    const double x = dx + (sx + 0.5) / kGrid - 0.5;
                    const double y = dy + (sy + 0.5) / kGrid - 0.5;
                    const double d = std::sqrt(x * x + y * y);
                    if (d <= radius) {
                        ++in;
                        rim += d > inner;
                    }
                }
            }
            // A sliver of a pixel shows as nothing but costs a blend per dot.
            if (in * 256 >= kGrid * kGrid * 40)
                sprite_.push_back({dx, dy, in * 256 / (kGrid * kGrid), rim * 256 / in});
        }
    }
}

// A translucent disc of each fix's accuracy radius, under the tracks and dots, where the radius
// is at least kMinCircleRadius: one even layer where circles overlap, with soft edges.
void MapRenderer::drawUncertainty(
    QImage &image, const MapProjection::Viewport &view, const MapFixes &fixes)
{
    const int w = width_, h = height_;
    trackMask_.assign(size_t(w) * size_t(h), 0);
    quint8 *mask = trackMask_.data();
    qint64 budget = kCircleBudgetPerPixel * qint64(w) * qint64(h);
    const double smallest = kMinCircleRadius * ratio_;
    const double *x = fixes.worldX();
    const double *y = fixes.worldY();
    const float *radii = fixes.accuracyRadii();
    // Probes outside the picture are moved to its nearest edge pixel, so a circle that hangs over
    // the edge can still count as covered. 255 means filled completely; a soft edge does not
    // count.
    auto covered = [&](double px, double py) {
        const int cx = std::clamp(int(px), 0, w - 1), cy = std::clamp(int(py), 0, h - 1);
        return mask[size_t(cy) * size_t(w) + size_t(cx)] == 255;
    };
    // Keeps the larger value instead of adding, so two soft edges over one pixel do not build up
    // to a darker one.
    auto mark = [](quint8 &m, double part) {
        m = std::max(m, quint8(std::clamp(int(part * 255.0 + 0.5), 0, 255)));
    };
    const auto [firstCopy, lastCopy] = copiesShowing(fixes.bounds(), view.visibleWorld());
    for (int copy = firstCopy; copy <= lastCopy && budget > 0; ++copy) {
        const QPointF origin = view.toPixel(QPointF(copy, 0));
        const double ox = origin.x(), oy = origin.y(), s = view.scale;
        // Newest first, so that a spent budget costs the oldest circles.
        for (qsizetype i = fixes.size() - 1; i >= 0 && budget > 0; --i) {
            // Accuracy radii are in world units, like the positions; times the device scale they
            // become screen pixels, the same measure as smallest.
            const double r = double(radii[i]) * s;
            if (!(r >= smallest))
                continue; // unknown (NaN) or too small to see
            const double px = x[i] * s + ox, py = y[i] * s + oy;
            if (px + r < 0 || py + r < 0 || px - r > w || py - r > h)
                continue;
            // Inside what earlier circles already fill: nothing to add.
            if (covered(px, py) && covered(px - r, py) && covered(px + r, py) && covered(px, py - r)
                && covered(px, py + r))
                continue;
            const int top = std::max(0, int(std::floor(py - r)));
            const int bottom = std::min(h - 1, int(std::ceil(py + r)));
            for (int row = top; row <= bottom; ++row) {
                // Each row is cut at its middle height, and half is half the circle's width there.
                // The ends of that span fall between pixels, which gives the soft edge.
                const double dy = row + 0.5 - py;
                if (std::abs(dy) >= r)
                    continue;
                const double half = std::sqrt(r * r - dy * dy);
                const double left = std::max(0.0, px - half),
                             right = std::min(double(w), px + half);
                if (right <= left)
                    continue;
                quint8 *line = mask + size_t(row) * size_t(w);
                // A span from 6.25 to 14.25 gives pixel 6 a part of 0.75 (191), fills 7 to 13 with
                // 255 and gives pixel 14 a part of 0.25 (64). The limit on last is needed because
                // right may equal w, one past the row.
                const int first = int(left), last = std::min(w - 1, int(right));
                budget -= last - first + 1;
                // Both ends lie in one pixel, so its part is the span's whole width; the two end
                // marks below would each measure it wrongly.
                if (first == last) {
                    mark(line[first], right - left);
                    continue;
                }
                mark(line[first], first + 1 - left);
                std::fill(line + first + 1, line + last, quint8(255));
                mark(line[last], right - last);
            }
        }
    }
    tintByMask(image, mask, style_.uncertainty);
}

void MapRenderer::drawTracks(
    QImage &image, const MapProjection::Viewport &view, const MapFixes &fixes)
{
    // Needs at least one fix, as the walk starts from x[n - 1]; render() calls this for non-empty
    // fixes only.
    const int w = width_, h = height_;
    trackMask_.assign(size_t(w) * size_t(h), 0);
    quint8 *mask = trackMask_.data();
    // Lines that would cover the picture many times over show nothing more; past this many
    // pixel steps the older part of the tracks is left out.
    qint64 budget = kTrackBudgetPerPixel * qint64(w) * qint64(h);
    // Stops just short of the far edges so that a clipped coordinate, cut to a whole number, is at
    // most w - 1 or h - 1.
    const QRectF clip(0, 0, w - 1e-6, h - 1e-6);
    const auto [firstCopy, lastCopy] = copiesShowing(fixes.bounds(), view.visibleWorld());
    const double *x = fixes.worldX();
    const double *y = fixes.worldY();
    const int *track = fixes.tracks();
    const qsizetype n = fixes.size();
    const double lineWidth = std::max(1.0, style_.trackWidth * ratio_);
    // Marks how much of each pixel the band [lo, hi) across the line covers, in 1/65536ths
    // of a pixel; a pixel keeps the most that any line gave it.
    auto cover = [](quint8 *pixels, qsizetype step, int limit, qint64 lo, qint64 hi) {
        // A band from 2.25 to 3.75 touches pixels 2 and 3 with 0.75 of each, stored as 192. Taking
        // 1 off hi keeps a band that ends exactly on a pixel's border out of the next pixel. A
        // full pixel comes to 256 and is capped at 255.
        const qint64 first = std::max<qint64>(0, lo >> 16);
        const qint64 last = std::min<qint64>(limit - 1, (hi - 1) >> 16);
        for (qint64 m = first; m <= last; ++m) {
            const qint64 part = std::min(hi, (m + 1) << 16) - std::max(lo, m << 16);
            quint8 &value = pixels[m * step];
            value = std::max(value, quint8(std::min<qint64>(255, part >> 8)));
        }
    };
    for (int copy = firstCopy; copy <= lastCopy && budget > 0; ++copy) {
        const QPointF origin = view.toPixel(QPointF(copy, 0));
        const double ox = origin.x(), oy = origin.y(), s = view.scale;
        // Newest first, so that a spent budget costs the oldest lines.
        QPointF last(x[n - 1] * s + ox, y[n - 1] * s + oy);
        for (qsizetype i = n - 2; i >= 0 && budget > 0; --i) {
            const QPointF p(x[i] * s + ox, y[i] * s + oy);
            // The two fixes belong to different tracks: no line joins them, and the next one
            // starts afresh from this point.
            if (track[i] != track[i + 1]) {
                last = p;
                continue;
            }
            // Within the pixel of the last point drawn to: nothing to see yet.
            if (std::abs(p.x() - last.x()) < 1.0 && std::abs(p.y() - last.y()) < 1.0)
                continue;
            // Clipping alters a and b, so it works on copies. last takes the true point even when
            // the segment lies wholly outside, or the next segment would start from the wrong
            // place.
            QPointF a = last, b = p;
            last = p;
            if (!MapClip::clipSegment(a, b, clip))
                continue;
            const double dx = b.x() - a.x(), dy = b.y() - a.y();
            // The line is walked along its longer axis in steps of at most one pixel, so no row or
            // column on the way is left out.
            const bool steep = std::abs(dy) > std::abs(dx);
            const double along = std::max(std::abs(dx), std::abs(dy));
            const int steps = int(std::ceil(along));
            // Across the major axis, a line of this width covers a band this wide.
            const double half
                = along > 0 ? lineWidth * std::hypot(dx, dy) / along / 2.0 : lineWidth / 2.0;
            budget -= qint64(steps + 1) * qint64(std::ceil(2 * half + 1));
            const double major0 = steep ? a.y() : a.x();
            const double minor0 = steep ? a.x() : a.y();
            // Steps are zero when the clipped ends coincide; the loop below then runs once and
            // marks a single band.
            const double majorStep = steps ? (steep ? dy : dx) / steps : 0.0;
            const double minorStep = steps ? (steep ? dx : dy) / steps : 0.0;
            constexpr double kOne = 65536.0;
            // Both edges move by the same whole-number shift, so the band keeps its width along
            // the line and each step costs just additions.
            qint64 lo = qint64((minor0 - half) * kOne), hi = qint64((minor0 + half) * kOne);
            const auto shift = qint64(minorStep * kOne);
            const int majorLimit = steep ? h : w, minorLimit = steep ? w : h;
            // The band lies across the direction of travel: along a row for a steep line, one byte
            // per pixel, and down a column for a flat one, a row's length per pixel.
            const qsizetype minorStride = steep ? 1 : w;
            double major = major0;
            for (int k = 0; k <= steps; ++k, major += majorStep, lo += shift, hi += shift) {
                // The major position is a running sum, and this test keeps any rounding in it from
                // indexing past the mask.
                const unsigned at = unsigned(major);
                if (at >= unsigned(majorLimit))
                    continue;
                quint8 *base = steep ? mask + size_t(at) * size_t(w) : mask + at;
                cover(base, minorStride, minorLimit, lo, hi);
            }
        }
    }
    // An even, thin grey.
    tintByMask(image, mask, style_.track);
}

void MapRenderer::drawDots(
    QImage &image, const MapProjection::Viewport &view, const MapFixes &fixes)
{
    const double *x = fixes.worldX();
    const double *y = fixes.worldY();
    const quint8 *shade = fixes.shades();
    auto *bits = reinterpret_cast<QRgb *>(image.bits());
    // The image's rows may be padded, so its pixels use this stride while centres_ is indexed by
    // the plain width.
    const qsizetype stride = image.bytesPerLine() / qsizetype(sizeof(QRgb));
    const int w = width_, h = height_;
    const double width = w, height = h;
    const int reach = spriteReach_;
    qint32 *centres = centres_.data();
    auto blend = [](QRgb under, QRgb over, int amount) {
        auto mix = [amount](int u, int o) { return u + (((o - u) * amount) >> 8); };
        return qRgb(mix(qRed(under), qRed(over)), mix(qGreen(under), qGreen(over)),
            mix(qBlue(under), qBlue(over)));
    };

    const auto [firstCopy, lastCopy] = copiesShowing(fixes.bounds(), view.visibleWorld());
    for (int copy = firstCopy; copy <= lastCopy; ++copy) {
        const QPointF origin = view.toPixel(QPointF(copy, 0));
        const double ox = origin.x(), oy = origin.y(), s = view.scale;
        // Newest first: a later fix lies on top of an earlier one, as if drawn in time order.
        for (qsizetype i = fixes.size() - 1; i >= 0; --i) {
            const double px = x[i] * s + ox;
            const double py = y[i] * s + oy;
            // A dot is drawn when its middle lies in the picture, since the middle needs an entry
            // in centres_. The negated form turns NaN away too.
            if (!(px >= 0 && py >= 0 && px < width && py < height))
                continue;
            const int cx = int(px), cy = int(py);
            qint32 &centre = centres[qsizetype(cy) * w + cx];
            // Taken by a newer dot, as its middle or as covered. Leaving here, before the sprite
            // is touched, is what makes crowded places cheap.
            if (centre != kFree)
                continue;
            centre = qint32(i);
            const QRgb fill = fill_[shade[i]], rim = rim_[shade[i]];
            bits[cy * stride + cx] = fill;
            // Far enough from every edge for the whole sprite to fit, which spares the bounds test
            // for each of its pixels.
            const bool inside = cx >= reach && cy >= reach && cx < w - reach && cy < h - reach;
            for (const SpritePixel &p : sprite_) {
                const int ex = cx + p.dx, ey = cy + p.dy;
                if (!inside && (ex < 0 || ey < 0 || ex >= w || ey >= h))
                    continue;
                qint32 &mark = centres[qsizetype(ey) * w + ex];
                // The pixel already belongs to a newer dot, and painting it would put the older
                // dot on top.
                if (mark != kFree)
                    continue;
                const QRgb colour = p.rim == 0 ? fill
                    : p.rim == 256             ? rim
                                               : blend(fill, rim, p.rim);
                QRgb &pixel = bits[ey * stride + ex];
                if (p.cover == 256) {
                    pixel = colour;
                    mark = kCovered;
                } else {
                    // An edge pixel: newer dots' edges stay open to the older ones beneath.
                    pixel = blend(pixel, colour, p.cover);
                    // From half covered on, 8 of 16 points, the pixel counts as the dot's own and
                    // no older dot may draw or be centred there. Thinner edges stay free.
                    if (p.cover >= 128)
                        mark = kCovered;
                }
            }
        }
    }
}

double MapRenderer::hoursAt(const QPointF &pixel) const
{
    if (!heatShown_)
        return 0;
    const double ratio = ratio_ > 0 ? ratio_ : 1.0;
    // Rounds down rather than towards zero, so that a point just left of or above the picture
    // becomes -1 and not pixel 0.
    return heat_.hoursAt(int(std::floor(pixel.x() * ratio)), int(std::floor(pixel.y() * ratio)));
}

qsizetype MapRenderer::fixAt(const QPointF &pixel, int radius) const
{
    const double ratio = ratio_ > 0 ? ratio_ : 1.0;
    const int reach = int(std::ceil(radius * ratio));
    const int cx = int(std::floor(pixel.x() * ratio)), cy = int(std::floor(pixel.y() * ratio));
    qsizetype best = -1;
    // One more than the square of the reach, so the strict comparison below still accepts a dot
    // exactly at the reach. A radius of 5 at ratio 1.5 gives a reach of 8 and a start of 65.
    int bestDistance = reach * reach + 1;
    for (int dy = -reach; dy <= reach; ++dy) {
        for (int dx = -reach; dx <= reach; ++dx) {
            const int x = cx + dx, y = cy + dy;
            const int d2 = dx * dx + dy * dy;
            // The bounds are tested before centres_ is read. Of two dots equally near, the first
            // met wins, which is the upper one, or the left one in the same row.
            if (x < 0 || y < 0 || x >= width_ || y >= height_ || d2 >= bestDistance)
                continue;
            const qint32 fix = centres_[size_t(y) * size_t(width_) + size_t(x)];
            // Free and covered pixels are negative and pass by, so a hit means a dot's middle. A
            // fix whose middle was hidden when drawn cannot be found here.
            if (fix >= 0) {
                best = fix;
                bestDistance = d2;
            }
        }
    }
    return best;
}
