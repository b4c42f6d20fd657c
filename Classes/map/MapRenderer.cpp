#include "MapRenderer.h"

#include "DateServices.h"
#include "MapClip.h"
#include "MapFixes.h"
#include "MapStyle.h"
#include "WorldMap.h"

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

constexpr qint32 kFree = -1;
constexpr qint32 kCovered = -2;
constexpr int kDotRadius = 3;
// Pixel steps of track lines allowed per pixel of the picture.
constexpr qint64 kTrackBudgetPerPixel = 12;

struct SpritePixel {
    int dx, dy;
    bool rim;
};

// A disc of radius 3 with a darker rim, the middle pixel in the fix's own colour.
const std::vector<SpritePixel> &dotSprite()
{
    static const std::vector<SpritePixel> sprite = [] {
        std::vector<SpritePixel> s;
        for (int dy = -kDotRadius; dy <= kDotRadius; ++dy) {
            for (int dx = -kDotRadius; dx <= kDotRadius; ++dx) {
                const int d2 = dx * dx + dy * dy;
                if ((dx || dy) && d2 <= 10)
                    s.push_back({dx, dy, d2 > 5});
            }
        }
        return s;
    }();
    return sprite;
}

// The copies of the world (whole-number shifts east) on which the fixes show in this view.
std::pair<int, int> copiesShowing(const QRectF &bounds, const QRectF &visible)
{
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
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(bar, gradient);
    x += barWidth + gap;
    painter.drawText(QRectF(x, row, lastWidth + 1, lineHeight), Qt::AlignLeft, legend.last);
}

// A bar of a round length (1, 2 or 5 times a power of ten metres) at most 100 pixels long,
// measured along the parallel through the middle of the view.
void drawScaleBar(QPainter &painter, const MapProjection::Viewport &view, const MapStyle &style)
{
    const double metresPerPixel = MapProjection::metresPerWorldUnit(view.center.y()) / view.scale;
    const double most = metresPerPixel * 100.0;
    if (!(most > 0) || !std::isfinite(most))
        return;
    const double power = std::pow(10.0, std::floor(std::log10(most)));
    double metres = power;
    for (double step : {2.0, 5.0}) {
        if (power * step <= most)
            metres = power * step;
    }
    const double length = metres / metresPerPixel;
    const QString label = metres >= 1000 ? QStringLiteral("%1 km").arg(metres / 1000)
                                         : QStringLiteral("%1 m").arg(metres);

    const QFontMetricsF metrics(painter.font());
    const double pad = 6;
    const double width = std::max(length, metrics.horizontalAdvance(label)) + 2 * pad;
    const double height = metrics.height() + 6 + 2 * pad;
    const QRectF box(
        view.size.width() - 10 - width, view.size.height() - 10 - height, width, height);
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

void drawHint(
    QPainter &painter, const QString &hint, const QSizeF &size, bool centred, const MapStyle &style)
{
    const QFontMetricsF metrics(painter.font());
    const double pad = 10;
    const double width = std::min(size.width() - 20, metrics.horizontalAdvance(hint) + 2 * pad);
    const QRectF text = metrics.boundingRect(
        QRectF(0, 0, width - 2 * pad, size.height()), Qt::TextWordWrap | Qt::AlignCenter, hint);
    const double height = text.height() + 2 * pad;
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
    setStyle(MapStyle::light());
}

void MapRenderer::setStyle(const MapStyle &style)
{
    style_ = style;
    for (int i = 0; i < 256; ++i) {
        const QColor c = QColor::fromRgb(gradientColour(i / 255.0, style_));
        fill_[i] = c.rgb();
        rim_[i] = c.darker(style_.dotRimDarker).rgb();
    }
}

QRgb MapRenderer::gradientColour(double fraction, const MapStyle &style)
{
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
    return {timeText(fixes.firstTime()), timeText(fixes.lastTime()),
        qtTrId("MapFixCount", int(std::min<qsizetype>(fixes.size(), INT_MAX)))};
}

void MapRenderer::render(QImage &image, const MapProjection::Viewport &view, const MapFixes &fixes,
    const QString &hint, const QFont &font)
{
    const QSize size(int(std::lround(view.size.width())), int(std::lround(view.size.height())));
    if (image.size() != size || image.format() != QImage::Format_RGB32)
        image = QImage(size, QImage::Format_RGB32);
    width_ = size.width();
    height_ = size.height();
    centres_.assign(size_t(width_) * size_t(height_), kFree);
    if (image.isNull())
        return;
    {
        QPainter painter(&image);
        world_.draw(painter, view, style_);
    }
    if (!fixes.isEmpty()) {
        drawTracks(image, view, fixes);
        drawDots(image, view, fixes);
    }
    QPainter painter(&image);
    painter.setFont(font);
    if (!fixes.isEmpty())
        drawLegend(painter, legendOf(fixes), view.size, style_);
    drawScaleBar(painter, view, style_);
    if (!hint.isEmpty())
        drawHint(painter, hint, view.size, fixes.isEmpty(), style_);
}

void MapRenderer::drawTracks(
    QImage &image, const MapProjection::Viewport &view, const MapFixes &fixes)
{
    const int w = width_, h = height_;
    trackMask_.assign(size_t(w) * size_t(h), 0);
    quint8 *mask = trackMask_.data();
    // Lines that would cover the picture many times over show nothing more; past this many
    // pixel steps the older part of the tracks is left out.
    qint64 budget = kTrackBudgetPerPixel * qint64(w) * qint64(h);
    const QRectF clip(0, 0, w - 1e-6, h - 1e-6);
    const auto [firstCopy, lastCopy] = copiesShowing(fixes.bounds(), view.visibleWorld());
    const double *x = fixes.worldX();
    const double *y = fixes.worldY();
    const int *track = fixes.tracks();
    const qsizetype n = fixes.size();
    for (int copy = firstCopy; copy <= lastCopy && budget > 0; ++copy) {
        const QPointF origin = view.toPixel(QPointF(copy, 0));
        const double ox = origin.x(), oy = origin.y(), s = view.scale;
        // Newest first, so that a spent budget costs the oldest lines.
        QPointF last(x[n - 1] * s + ox, y[n - 1] * s + oy);
        for (qsizetype i = n - 2; i >= 0 && budget > 0; --i) {
            const QPointF p(x[i] * s + ox, y[i] * s + oy);
            if (track[i] != track[i + 1]) {
                last = p;
                continue;
            }
            // Within the pixel of the last point drawn to: nothing to see yet.
            if (std::abs(p.x() - last.x()) < 1.0 && std::abs(p.y() - last.y()) < 1.0)
                continue;
            QPointF a = last, b = p;
            last = p;
            if (!MapClip::clipSegment(a, b, clip))
                continue;
            const double dx = b.x() - a.x(), dy = b.y() - a.y();
            const int steps = int(std::ceil(std::max(std::abs(dx), std::abs(dy))));
            budget -= steps + 1;
            const double sx = steps ? dx / steps : 0.0, sy = steps ? dy / steps : 0.0;
            double px = a.x(), py = a.y();
            for (int k = 0; k <= steps; ++k, px += sx, py += sy) {
                const unsigned ix = unsigned(px), iy = unsigned(py);
                if (ix < unsigned(w) && iy < unsigned(h))
                    mask[size_t(iy) * size_t(w) + ix] = 1;
            }
        }
    }
    // Every pixel a line passes once, however many lines pass it: an even, thin grey.
    const QColor &tint = style_.track;
    const int alpha = tint.alpha();
    const int tr = tint.red(), tg = tint.green(), tb = tint.blue();
    for (int row = 0; row < h; ++row) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(row));
        const quint8 *m = mask + size_t(row) * size_t(w);
        for (int col = 0; col < w; ++col) {
            if (!m[col])
                continue;
            const QRgb d = line[col];
            auto mix
                = [alpha](int under, int over) { return under + (over - under) * alpha / 255; };
            line[col] = qRgb(mix(qRed(d), tr), mix(qGreen(d), tg), mix(qBlue(d), tb));
        }
    }
}

void MapRenderer::drawDots(
    QImage &image, const MapProjection::Viewport &view, const MapFixes &fixes)
{
    const std::vector<SpritePixel> &sprite = dotSprite();
    const double *x = fixes.worldX();
    const double *y = fixes.worldY();
    const quint8 *shade = fixes.shades();
    auto *bits = reinterpret_cast<QRgb *>(image.bits());
    const qsizetype stride = image.bytesPerLine() / qsizetype(sizeof(QRgb));
    const int w = width_, h = height_;
    const double width = w, height = h;
    qint32 *centres = centres_.data();

    const auto [firstCopy, lastCopy] = copiesShowing(fixes.bounds(), view.visibleWorld());
    for (int copy = firstCopy; copy <= lastCopy; ++copy) {
        const QPointF origin = view.toPixel(QPointF(copy, 0));
        const double ox = origin.x(), oy = origin.y(), s = view.scale;
        // Newest first: a later fix lies on top of an earlier one, as if drawn in time order.
        for (qsizetype i = fixes.size() - 1; i >= 0; --i) {
            const double px = x[i] * s + ox;
            const double py = y[i] * s + oy;
            if (!(px >= 0 && py >= 0 && px < width && py < height))
                continue;
            const int cx = int(px), cy = int(py);
            qint32 &centre = centres[qsizetype(cy) * w + cx];
            if (centre != kFree)
                continue;
            centre = qint32(i);
            bits[cy * stride + cx] = fill_[shade[i]];
            const bool inside = cx >= kDotRadius && cy >= kDotRadius && cx < w - kDotRadius
                && cy < h - kDotRadius;
            for (const SpritePixel &p : sprite) {
                const int ex = cx + p.dx, ey = cy + p.dy;
                if (!inside && (ex < 0 || ey < 0 || ex >= w || ey >= h))
                    continue;
                qint32 &mark = centres[qsizetype(ey) * w + ex];
                if (mark != kFree)
                    continue;
                mark = kCovered;
                bits[ey * stride + ex] = p.rim ? rim_[shade[i]] : fill_[shade[i]];
            }
        }
    }
}

qsizetype MapRenderer::fixAt(const QPointF &pixel, int radius) const
{
    const int cx = int(std::floor(pixel.x())), cy = int(std::floor(pixel.y()));
    qsizetype best = -1;
    int bestDistance = radius * radius + 1;
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            const int x = cx + dx, y = cy + dy;
            const int d2 = dx * dx + dy * dy;
            if (x < 0 || y < 0 || x >= width_ || y >= height_ || d2 >= bestDistance)
                continue;
            const qint32 fix = centres_[size_t(y) * size_t(width_) + size_t(x)];
            if (fix >= 0) {
                best = fix;
                bestDistance = d2;
            }
        }
    }
    return best;
}
