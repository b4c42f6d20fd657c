#pragma once

#include <QColor>

#include <array>

class QPalette;

// Every colour and line width of the map in one place: the background (sea, land, coasts,
// borders), the tracks and dots of the fixes, and the panels of legend, scale bar and hint.
struct MapStyle {
    // One stop of the dots' time gradient, `at` from 0 (oldest) to 1 (newest).
    struct Stop {
        double at;
        QColor colour;
    };

    QColor outside; // beyond the Mercator limits, north and south
    QColor sea;
    QColor land;
    QColor coast;
    QColor border;
    double coastWidth; // 0: cosmetic, one pixel
    double borderWidth;

    QColor track; // its alpha is how strongly a line tints what lies under it
    double trackWidth;
    QColor uncertainty; // the circles of the fixes' accuracy, translucent like the track
    std::array<Stop, 3> gradient;
    int dotRimDarker; // the rim is the fill's colour, QColor::darker by this factor
    double dotRadius;
    double dotRimWidth;

    QColor panel;
    QColor panelEdge;
    double panelEdgeWidth;
    double panelCornerRadius;
    QColor text;
    double scaleBarWidth;
    double scaleTickWidth;

    // The map as it looks on a light desktop, and on a dark one.
    static const MapStyle &light();
    static const MapStyle &dark();
    // Dark when the palette's window colour is; the desktop's scheme shows there.
    static const MapStyle &forPalette(const QPalette &palette);
};
