#include "MapStyle.h"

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
        // Oldest blue, through magenta, to the newest orange: clear on land and on sea alike.
        .gradient = {{{0.0, QColor(0x2a, 0x3c, 0xb0)}, {0.5, QColor(0xb4, 0x22, 0x9a)},
            {1.0, QColor(0xf2, 0x6b, 0x00)}}},
        .dotRimDarker = 170,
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
