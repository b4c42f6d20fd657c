#pragma once

#include "MapFixes.h"
#include "MapProjection.h"
#include "MapRenderer.h"

#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <memory>

class MapTileLoader;
class QPainter;

// The map pane: the fixes it is given on the world's land, fitted to them, with the mouse
// to look closer (wheel zooms about the cursor, drag pans, double-click fits again), a tooltip
// for the dot under the cursor and a signal for a clicked one. A drag with Shift held, or with
// the area tool on, draws a rectangle instead and signals the fixes inside it; Escape drops it. The
// picture is drawn once per change of view or fixes and kept; painting only copies it.
class MapView final : public QWidget {
    Q_OBJECT
public:
    explicit MapView(QWidget *parent = nullptr);
    ~MapView() override;

    // Shows these fixes, fitted, with a hint (empty for none) in front of them.
    void setFixes(std::shared_ptr<const MapFixes> fixes, const QString &hint);
    const MapFixes &fixes() const { return *fixes_; }
    // The same, kept alive while the map moves on to other fixes.
    std::shared_ptr<const MapFixes> sharedFixes() const { return fixes_; }
    QString hint() const { return hint_; }
    MapLegend legend() const { return MapRenderer::legendOf(*fixes_); }

    const MapProjection::Viewport &viewport() const { return view_; }
    void setViewport(const MapProjection::Viewport &view);
    // The view that shows every fix, or most of the world when there is none.
    void fitToFixes();

    // Street tiles from the server of `pattern` ({z}/{x}/{y}) under the fixes, with their
    // credit; an empty pattern turns them off and nothing is fetched.
    void setStreetTiles(const QString &pattern, const QString &attribution);
    bool hasStreetTiles() const { return bool(tiles_); }
    // While held, tiles that arrive wait (long work lets the window repaint meanwhile).
    void setTilesHeld(bool held);
    int tilesShown() const { return renderer_.tilesDrawn(); }
    qsizetype tilesPending() const;

    // The picture as it is painted, drawn first if it is out of date.
    const QImage &picture();
    // The fix whose dot lies within a few pixels of `pos`; -1 if none.
    qsizetype fixAt(const QPoint &pos);
    // The tooltip for a fix: date and time of day, latitude and longitude.
    QString fixDescription(qsizetype index) const;

    // Where the time went instead of dots and tracks; off until set.
    void setHeatMap(bool on);
    bool heatMap() const { return renderer_.heatMapOn(); }
    // The heat map's tooltip at `pos`: the hours spent there; empty where none were.
    QString heatDescription(const QPoint &pos);

    // The fixes whose places lie inside the rectangle of widget pixels, on any copy of the
    // world the view shows; in the order of fixes().
    QList<qsizetype> fixesIn(const QRect &pixels) const;
    // While on, a plain drag draws the rectangle; it turns itself off after one.
    void setAreaTool(bool on);
    bool areaTool() const { return areaTool_; }
    // The rectangle being drawn; empty when none.
    QRect band() const { return banding_ ? QRect(bandStart_, bandEnd_).normalized() : QRect(); }

    // A marker on one fix (a playback's), with its time over the legend; -1 for none.
    void setMarker(qsizetype fix, const QString &text);
    qsizetype marker() const { return marker_; }
    // Whether the fix's place lies inside the view, `margin` pixels from its edges.
    bool showsFix(qsizetype fix, double margin) const;
    // Moves the view, at its zoom, so that the fix lies in the middle.
    void centreOn(qsizetype fix);

    QSize sizeHint() const override { return {480, 400}; }
    QSize minimumSizeHint() const override { return {160, 120}; }

signals:
    void fixActivated(qsizetype index);
    // A rectangle was drawn and released over these fixes (perhaps none); `add` when Ctrl was
    // held.
    void areaSelected(const QList<qsizetype> &fixes, bool add);
    // setFixes was called.
    void fixesChanged();
    void areaToolChanged(bool on);
    // Why street tiles are missing (a server that redirects or sends huge tiles), once each.
    void tileProblem(const QString &text);

protected:
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void changeView(const MapProjection::Viewport &view);
    MapProjection::Viewport clamped(MapProjection::Viewport view) const;
    void endBand();
    void updateCursor();
    void drawMarker(QPainter &painter);

    std::shared_ptr<const MapFixes> fixes_;
    QString hint_;
    MapProjection::Viewport view_;
    MapRenderer renderer_;
    std::unique_ptr<MapTileLoader> tiles_;
    // Tiles that arrive close together are drawn in one go, not a redraw each.
    QTimer tileRedraw_;
    QString attribution_;
    bool tilesHeld_ = false;
    QImage picture_;
    bool pictureValid_ = false;
    // Whether the view is still the fitted one, to fit again when the pane changes size.
    bool fitted_ = true;
    bool dragging_ = false;
    bool dragMoved_ = false;
    QPoint dragStart_;
    QPointF dragCenter_;
    bool areaTool_ = false;
    bool banding_ = false;
    QPoint bandStart_;
    QPoint bandEnd_;
    qsizetype marker_ = -1;
    QString markerText_;
};
