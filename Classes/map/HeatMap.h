#pragma once

#include "MapProjection.h"

#include <QRgb>
#include <QSize>
#include <QString>

#include <vector>

class MapFixes;
class QImage;
class QPainter;
struct MapStyle;

// Where the device spent its time. Each fix stands for the time until the next fix of its
// backup, at most an hour (the last one for none); those times are summed per pixel of the
// screen and spread by a Gaussian kernel of a fixed size in pixels, 1 at its centre, so that a
// lone fix shows its own time there. The colours run on the viridis scale, logarithmically,
// from a thousandth of the picture's peak to the peak.
class HeatMap {
public:
    static constexpr double kMaxSecondsPerFix = 3600.0;
    // The peak over the lowest time that still shows.
    static constexpr double kRange = 1000.0;

    // Sums the fixes over a picture of `pixels` that shows the view `device` (in the picture's
    // pixels, `ratio` of them per widget unit).
    void accumulate(const MapProjection::Viewport &device, const QSize &pixels,
        const MapFixes &fixes, double ratio);
    // Lays the colours over `image`, which has the view's pixels.
    void paint(QImage &image) const;
    // The legend panel: its title, the scale and the hours at its ends; `size` in widget units.
    void drawLegend(QPainter &painter, const QSizeF &size, const MapStyle &style) const;

    // Hours spent around a pixel of the picture, as last accumulated; 0 outside it.
    double hoursAt(int x, int y) const;
    // The largest of hoursAt over the picture; 0 when nothing shows.
    double peakHours() const { return peak_ * toHours_; }

    // The scale's colour at a place on it, 0 at the bottom and 1 at the top.
    static QRgb viridis(double t);
    // Hours for the legend and the tooltip, in the user's locale: two significant digits
    // below ten, whole hours above.
    static QString hoursText(double hours);
    // The tooltip over a pixel with these hours; empty for none.
    static QString hoverText(double hours);

private:
    std::vector<float> grid_; // seconds, then spread; the picture plus a margin each side
    std::vector<float> spare_;
    int width_ = 0; // of the picture
    int height_ = 0;
    int margin_ = 0; // the kernel's reach
    int stride_ = 0; // width_ + 2 * margin_
    double toHours_ = 0; // from a spread sum to hours at the kernel's centre
    float peak_ = 0; // the largest spread sum inside the picture
};
