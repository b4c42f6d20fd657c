/*
 * Builds the map's two fixed looks and picks between them by the lightness of a palette's window
 * colour. Both are function-local statics, made on first use and handed out by const reference, so
 * a reference stays good while the program runs. The dark look starts as a copy of the light one,
 * so a change to the light values can alter both.
 */
#include "MapStyle.h"

#include <QPalette>

const MapStyle &MapStyle::light()
{
    static const MapStyle style {
        .outside = QColor(0xe6, 0xe6, 0xe3),
        .sea = QColor(0xcd, 0xdf, 0xec),
        .land = QColor(0xf3, 0xf0, 0xe7),
        .coast = QColor(0x9d, 0xb3, 0xc4),
        .border = QColor(0xb9, 0xa9, 0x9a),
        .coastWidth = 0,
        .borderWidth = 0,
        .track = QColor(40, 40, 70, 110),
        .trackWidth = 1.0,
        .uncertainty = QColor(60, 90, 200, 40),
        // Oldest blue, through magenta, to the newest orange: clear on land and on sea alike.
        .gradient = {{{0.0, QColor(0x2a, 0x3c, 0xb0)}, {0.5, QColor(0xb4, 0x22, 0x9a)},
            {1.0, QColor(0xf2, 0x6b, 0x00)}}},
        .dotRimDarker = 170,
        .dotRadius = 3.2,
        .dotRimWidth = 1.0,
        .panel = QColor(255, 255, 255, 225),
        .panelEdge = QColor(0, 0, 0, 60),
        .panelEdgeWidth = 1.0,
        .panelCornerRadius = 4,
        .text = QColor(30, 30, 30),
        .scaleBarWidth = 2.0,
        .scaleTickWidth = 1.0,
    };
    return style;
}

const MapStyle &MapStyle::dark()
{
    static const MapStyle style = [] {
        // Widths, the dot radius and the rim factor are not set below, so they stay the light
        // look's.
        MapStyle s = light();
        s.outside = QColor(0x1b, 0x1c, 0x1e);
        s.sea = QColor(0x1d, 0x2b, 0x38);
        s.land = QColor(0x33, 0x34, 0x31);
        s.coast = QColor(0x4d, 0x66, 0x7a);
        s.border = QColor(0x6a, 0x5f, 0x55);
        s.track = QColor(215, 215, 235, 110);
        s.uncertainty = QColor(140, 170, 255, 45);
        // Lighter ends, so that the oldest dots do not sink into dark land.
        s.gradient = {{{0.0, QColor(0x5b, 0x7c, 0xff)}, {0.5, QColor(0xd9, 0x4c, 0xc4)},
            {1.0, QColor(0xff, 0x8f, 0x1f)}}};
        s.panel = QColor(36, 37, 40, 225);
        s.panelEdge = QColor(255, 255, 255, 60);
        s.text = QColor(230, 230, 230);
        return s;
    }();
    return style;
}

const MapStyle &MapStyle::forPalette(const QPalette &palette)
{
    // Lightness runs from 0 to 255: 127 still gives the dark look, 128 the light one.
    return palette.color(QPalette::Window).lightness() < 128 ? dark() : light();
}
