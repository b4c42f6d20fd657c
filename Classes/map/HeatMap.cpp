#include "HeatMap.h"

#include "MapFixes.h"
#include "MapStyle.h"

#include <QColor>
#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The box passes' radius in widget units: a spot about 25 units across.
constexpr double kBoxRadius = 4.0;
constexpr int kPasses = 3;

// Viridis in 17 even steps, from the bottom of the scale to its top.
constexpr std::array<QRgb, 17> kViridis
    = {0x440154, 0x48186a, 0x472d7b, 0x424086, 0x3b528b, 0x33638d, 0x2c728e, 0x26828e, 0x21918c,
        0x1fa088, 0x28ae80, 0x3fbc73, 0x5ec962, 0x84d44b, 0xaddc30, 0xd8e219, 0xfde725};

// Colour and opacity by the pixel's share of the peak, in this many steps.
constexpr int kSteps = 1 << 16;
struct Tint {
    QRgb colour;
    int alpha; // of 256
};

const std::vector<Tint> &tints()
{
    static const std::vector<Tint> table = [] {
        std::vector<Tint> t(kSteps);
        for (int i = 0; i < kSteps; ++i) {
            const double share = double(i) / (kSteps - 1);
            if (share * HeatMap::kRange < 1.0) {
                t[size_t(i)] = {0, 0};
                continue;
            }
            const double at = 1.0 + std::log(share) / std::log(HeatMap::kRange);
            // Translucent at the bottom so that the land shows, opaque at the top; the lowest
            // tenth fades in rather than starting at an edge.
            double alpha = 0.3 + 0.7 * at;
            if (at < 0.1)
                alpha *= at / 0.1;
            t[size_t(i)] = {HeatMap::viridis(at), int(std::lround(alpha * 256))};
        }
        return t;
    }();
    return table;
}

// One box pass along each row: each value becomes the sum of the 2r + 1 values around it.
void boxRows(float *grid, int width, int height, int r, std::vector<float> &row)
{
    row.resize(size_t(width));
    for (int y = 0; y < height; ++y) {
        float *line = grid + size_t(y) * size_t(width);
        std::copy(line, line + width, row.begin());
        double sum = 0;
        for (int x = 0; x < std::min(r, width); ++x)
            sum += row[size_t(x)];
        for (int x = 0; x < width; ++x) {
            if (x + r < width)
                sum += row[size_t(x + r)];
            if (x - r - 1 >= 0)
                sum -= row[size_t(x - r - 1)];
            line[x] = float(sum);
        }
    }
}

// The same down the columns, all of them at once, from `in` into `out`.
void boxColumns(const float *in, float *out, int width, int height, int r, std::vector<double> &sum)
{
    sum.assign(size_t(width), 0.0);
    const auto line = [&](int y) { return in + size_t(y) * size_t(width); };
    for (int y = 0; y < std::min(r, height); ++y) {
        const float *a = line(y);
        for (int x = 0; x < width; ++x)
            sum[size_t(x)] += a[x];
    }
    for (int y = 0; y < height; ++y) {
        float *o = out + size_t(y) * size_t(width);
        const float *add = y + r < height ? line(y + r) : nullptr;
        const float *drop = y - r - 1 >= 0 ? line(y - r - 1) : nullptr;
        for (int x = 0; x < width; ++x) {
            double s = sum[size_t(x)];
            if (add)
                s += add[x];
            if (drop)
                s -= drop[x];
            sum[size_t(x)] = s;
            o[x] = float(s);
        }
    }
}

// The kernel's value at its centre, for a unit at one pixel: the passes' sums, unnormalised.
double kernelPeak(int r)
{
    std::vector<double> k(1, 1.0);
    for (int pass = 0; pass < kPasses; ++pass) {
        std::vector<double> next(k.size() + size_t(2 * r), 0.0);
        for (size_t i = 0; i < k.size(); ++i) {
            for (int d = 0; d <= 2 * r; ++d)
                next[i + size_t(d)] += k[i];
        }
        k.swap(next);
    }
    const double middle = k[k.size() / 2];
    return middle * middle;
}

} // namespace

void HeatMap::accumulate(
    const MapProjection::Viewport &device, const QSize &pixels, const MapFixes &fixes, double ratio)
{
    width_ = std::max(0, pixels.width());
    height_ = std::max(0, pixels.height());
    const int r = std::max(1, int(std::lround(kBoxRadius * ratio)));
    margin_ = kPasses * r;
    stride_ = width_ + 2 * margin_;
    const int rows = height_ + 2 * margin_;
    grid_.assign(size_t(stride_) * size_t(rows), 0.0f);
    toHours_ = 1.0 / (kernelPeak(r) * 3600.0);
    peak_ = 0;
    if (width_ == 0 || height_ == 0 || fixes.isEmpty())
        return;

    // Every copy of the world whose fixes could reach the picture through the margin.
    const QRectF bounds = fixes.bounds();
    const double reach = margin_ / device.scale;
    const QRectF visible = device.visibleWorld().adjusted(-reach, -reach, reach, reach);
    const int firstCopy = int(std::ceil(visible.left() - bounds.right()));
    const int lastCopy = int(std::floor(visible.right() - bounds.left()));
    const double *xs = fixes.worldX();
    const double *ys = fixes.worldY();
    const int *tracks = fixes.tracks();
    const qsizetype n = fixes.size();
    const double width = stride_, height = rows;
    for (int copy = firstCopy; copy <= lastCopy; ++copy) {
        const QPointF origin = device.toPixel(QPointF(copy, 0));
        const double ox = origin.x() + margin_, oy = origin.y() + margin_, s = device.scale;
        for (qsizetype i = 0; i + 1 < n; ++i) {
            if (tracks[i] != tracks[i + 1])
                continue; // the last fix of its backup: nothing says how long it stayed
            const double px = xs[i] * s + ox, py = ys[i] * s + oy;
            if (!(px >= 0 && py >= 0 && px < width && py < height))
                continue;
            const double seconds
                = std::min(kMaxSecondsPerFix, std::max(0.0, fixes.time(i + 1) - fixes.time(i)));
            grid_[size_t(py) * size_t(stride_) + size_t(px)] += float(seconds);
        }
    }

    std::vector<float> row;
    for (int pass = 0; pass < kPasses; ++pass)
        boxRows(grid_.data(), stride_, rows, r, row);
    spare_.resize(grid_.size());
    std::vector<double> sums;
    for (int pass = 0; pass < kPasses; ++pass) {
        boxColumns(grid_.data(), spare_.data(), stride_, rows, r, sums);
        grid_.swap(spare_);
    }
    for (int y = 0; y < height_; ++y) {
        const float *line = grid_.data() + size_t(y + margin_) * size_t(stride_) + margin_;
        peak_ = std::max(peak_, *std::max_element(line, line + width_));
    }
}

void HeatMap::paint(QImage &image) const
{
    if (!(peak_ > 0) || image.width() < width_ || image.height() < height_)
        return;
    const std::vector<Tint> &table = tints();
    const float toStep = float(kSteps - 1) / peak_;
    for (int y = 0; y < height_; ++y) {
        const float *line = grid_.data() + size_t(y + margin_) * size_t(stride_) + margin_;
        auto *pixels = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width_; ++x) {
            const float v = line[x];
            if (!(v > 0))
                continue;
            const Tint &t = table[size_t(std::min(kSteps - 1, int(v * toStep + 0.5f)))];
            if (!t.alpha)
                continue;
            const QRgb under = pixels[x];
            auto mix = [a = t.alpha](int u, int o) { return u + (((o - u) * a) >> 8); };
            pixels[x] = qRgb(mix(qRed(under), qRed(t.colour)), mix(qGreen(under), qGreen(t.colour)),
                mix(qBlue(under), qBlue(t.colour)));
        }
    }
}

double HeatMap::hoursAt(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || grid_.empty())
        return 0;
    const float v = grid_[size_t(y + margin_) * size_t(stride_) + size_t(x + margin_)];
    // The box sums leave crumbs of rounding where nothing is.
    return v > peak_ * 1e-6f ? double(v) * toHours_ : 0.0;
}

QRgb HeatMap::viridis(double t)
{
    const double at = std::clamp(t, 0.0, 1.0) * double(kViridis.size() - 1);
    const size_t i = std::min(kViridis.size() - 2, size_t(at));
    const double f = at - double(i);
    const QRgb a = kViridis[i], b = kViridis[i + 1];
    auto mix = [f](int u, int v) { return int(std::lround(u + (v - u) * f)); };
    return qRgb(mix(qRed(a), qRed(b)), mix(qGreen(a), qGreen(b)), mix(qBlue(a), qBlue(b)));
}

QString HeatMap::hoursText(double hours)
{
    if (!(hours > 0) || !std::isfinite(hours))
        return QLocale().toString(0);
    const int decimals = hours >= 10 ? 0 : std::min(4, 1 - int(std::floor(std::log10(hours))));
    return QLocale().toString(hours, 'f', decimals);
}

QString HeatMap::hoverText(double hours)
{
    if (!(hours > 0))
        return {};
    return qtTrId("HeatMapHover").arg(hoursText(hours));
}

void HeatMap::drawLegend(QPainter &painter, const QSizeF &size, const MapStyle &style) const
{
    const double peak = peakHours();
    if (!(peak > 0))
        return;
    const QString title = qtTrId("HeatMapLegend");
    const QString low = hoursText(peak / kRange);
    const QString high = hoursText(peak);
    const QFontMetricsF metrics(painter.font());
    const double pad = 8, barWidth = 120, barHeight = 8, gap = 8;
    const double lineHeight = metrics.height();
    const double lowWidth = metrics.horizontalAdvance(low);
    const double highWidth = metrics.horizontalAdvance(high);
    const double width
        = std::max(lowWidth + gap + barWidth + gap + highWidth, metrics.horizontalAdvance(title))
        + 2 * pad;
    const double height = 2 * lineHeight + 2 * pad + 2;
    const QRectF box(10, size.height() - 10 - height, width, height);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(style.panelEdge, style.panelEdgeWidth));
    painter.setBrush(style.panel);
    painter.drawRoundedRect(box, style.panelCornerRadius, style.panelCornerRadius);
    painter.setBrush(Qt::NoBrush);

    painter.setPen(style.text);
    const double top = box.top() + pad;
    painter.drawText(QRectF(box.left() + pad, top, width, lineHeight), Qt::AlignLeft, title);
    const double row = top + lineHeight + 2;
    double x = box.left() + pad;
    painter.drawText(QRectF(x, row, lowWidth + 1, lineHeight), Qt::AlignLeft, low);
    x += lowWidth + gap;
    const QRectF bar(x, row + (lineHeight - barHeight) / 2, barWidth, barHeight);
    QLinearGradient gradient(bar.topLeft(), bar.topRight());
    for (size_t i = 0; i < kViridis.size(); ++i)
        gradient.setColorAt(double(i) / double(kViridis.size() - 1), QColor(kViridis[i]));
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(bar, gradient);
    x += barWidth + gap;
    painter.drawText(QRectF(x, row, highWidth + 1, lineHeight), Qt::AlignLeft, high);
}
