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

// The kernel's width in widget units: a lone spot at the top of the scale is about 25 units
// across.
constexpr double kSigma = 3.5;
constexpr double kReachSigmas = 4.0;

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

// The kernel from its centre out, 1 there: a Gaussian of `sigma` pixels, cut where it has
// fallen below a three-thousandth, under the lowest share that shows.
std::vector<float> gaussian(double sigma)
{
    const int reach = std::max(1, int(std::ceil(kReachSigmas * sigma)));
    std::vector<float> k(size_t(reach) + 1);
    for (int d = 0; d <= reach; ++d)
        k[size_t(d)] = float(std::exp(-0.5 * d * d / (sigma * sigma)));
    return k;
}

// Along the rows: each value of the columns [first, last) becomes the kernel's sum around it.
// Rows without a fix stay empty.
void blurRows(const float *in, float *out, int stride, int first, int last,
    const std::vector<char> &used, const std::vector<float> &k)
{
    const int reach = int(k.size()) - 1;
    const int rows = int(used.size());
    for (int y = 0; y < rows; ++y) {
        float *o = out + size_t(y) * size_t(stride);
        std::fill(o, o + stride, 0.0f);
        if (!used[size_t(y)])
            continue;
        const float *line = in + size_t(y) * size_t(stride);
        for (int x = first; x < last; ++x)
            o[x] = k[0] * line[x];
        // The margin is the kernel's reach, so every column read lies inside the row.
        for (int d = 1; d <= reach; ++d) {
            const float kd = k[size_t(d)];
            const float *left = line - d, *right = line + d;
            for (int x = first; x < last; ++x)
                o[x] += kd * (left[x] + right[x]);
        }
    }
}

// Down the columns, for the picture's rows and columns only.
void blurColumns(const float *in, float *out, int stride, int first, int last, int left, int right,
    const std::vector<char> &used, const std::vector<float> &k)
{
    const int reach = int(k.size()) - 1;
    const int rows = int(used.size());
    for (int y = first; y < last; ++y) {
        float *o = out + size_t(y) * size_t(stride);
        std::fill(o, o + stride, 0.0f);
        for (int d = -reach; d <= reach; ++d) {
            const int from = y + d;
            if (from < 0 || from >= rows || !used[size_t(from)])
                continue;
            const float kd = k[size_t(std::abs(d))];
            const float *line = in + size_t(from) * size_t(stride);
            for (int x = left; x < right; ++x)
                o[x] += kd * line[x];
        }
    }
}

} // namespace

void HeatMap::accumulate(
    const MapProjection::Viewport &device, const QSize &pixels, const MapFixes &fixes, double ratio)
{
    width_ = std::max(0, pixels.width());
    height_ = std::max(0, pixels.height());
    const std::vector<float> kernel = gaussian(kSigma * ratio);
    margin_ = int(kernel.size()) - 1;
    stride_ = width_ + 2 * margin_;
    const int rows = height_ + 2 * margin_;
    grid_.assign(size_t(stride_) * size_t(rows), 0.0f);
    toHours_ = 1.0 / 3600.0;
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
    // Rows that hold a fix: the others stay empty along the rows and add nothing downwards.
    std::vector<char> used(size_t(rows), 0);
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
            used[size_t(py)] = 1;
        }
    }

    spare_.resize(grid_.size());
    blurRows(grid_.data(), spare_.data(), stride_, margin_, margin_ + width_, used, kernel);
    blurColumns(spare_.data(), grid_.data(), stride_, margin_, margin_ + height_, margin_,
        margin_ + width_, used, kernel);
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
    const double pad = 8, barWidth = 90, barHeight = 8, gap = 8;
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
