/*
 * Shows fixes on a map that can be dragged, zoomed, searched by a rectangle and laid over street
 * tiles. Changes to what is drawn clear pictureValid_ and call update(); picture() renders again
 * when a paint or a lookup under the pointer next needs it. Moves and zooms pass through
 * changeView(), which clamps them, and setViewport() also ends the fitted state that makes a
 * resize fit the fixes anew. Marker and selection rectangle are painted over the kept picture, so
 * moving them costs no rendering.
 */
#include "MapView.h"

#include "LocationSample.h"
#include "MapStyle.h"
#include "MapTileLoader.h"
#include "WorldMap.h"
#include "core/DateServices.h"
#include "core/TextFormat.h"
#include "window/FixText.h"

#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// Room around fitted fixes; more below, where the legend and scale bar sit.
const QMarginsF kFitMargins(28, 28, 28, 72);
// From a world 256 pixels wide to a quarter metre per pixel at the equator.
constexpr double kMinScale = 256.0;
constexpr double kMaxScale = MapProjection::kEquatorMetres / 0.25;
// Tiles arriving within this many milliseconds of the first are drawn together.
constexpr int kTileRedrawMs = 40;
// A press that moves less than this is a click, not a drag.
constexpr int kClickSlop = 3;

// The copy of the world nearest the middle of the view.
QPointF nearestCopy(const MapProjection::Viewport &view, QPointF world)
{
    // A centre at 1.1 and a fix at 0.05 give a shift of 1, so the copy at 1.05 is used, never more
    // than half a world away.
    world.rx() += std::round(view.center.x() - world.x());
    return view.toPixel(world);
}

} // namespace

MapView::MapView(QWidget *parent)
    : QWidget(parent)
    , fixes_(std::make_shared<MapFixes>())
    , renderer_(WorldMap::embedded())
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
    // Clicked, it takes the keys of a playback (Space, Escape).
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::OpenHandCursor);
    renderer_.setStyle(MapStyle::forPalette(palette()));
    tileRedraw_.setSingleShot(true);
    tileRedraw_.setInterval(kTileRedrawMs);
    connect(&tileRedraw_, &QTimer::timeout, this, [this] {
        pictureValid_ = false;
        update();
    });
    view_.size = QSizeF(size());
    fitToFixes();
}

// Defined here, where the loader's type is complete, as its unique_ptr needs to delete it.
MapView::~MapView() = default;

void MapView::setFixes(std::shared_ptr<const MapFixes> fixes, const QString &hint)
{
    // fixes_ is never null, and the other methods use it unchecked.
    if (!fixes)
        fixes = std::make_shared<MapFixes>();
    // The same fixes again (a backup renamed by an export): the view the user chose stays.
    const bool same = fixes->size() == fixes_->size() && fixes->bounds() == fixes_->bounds()
        && fixes->firstTime() == fixes_->firstTime() && fixes->lastTime() == fixes_->lastTime()
        && hint == hint_;
    // Another object may number its fixes differently, so the marker's index no longer holds, even
    // when the view is kept. Compared before fixes_ is replaced.
    if (fixes != fixes_)
        marker_ = -1;
    fixes_ = std::move(fixes);
    hint_ = hint;
    if (same) {
        pictureValid_ = false;
        update();
    } else {
        fitToFixes();
    }
    emit fixesChanged();
}

void MapView::setMarker(qsizetype fix, const QString &text)
{
    // An index out of range becomes -1, which paintEvent() takes as no marker.
    marker_ = fix >= 0 && fix < fixes_->size() ? fix : -1;
    markerText_ = text;
    update();
}

bool MapView::showsFix(qsizetype fix, double margin) const
{
    if (fix < 0 || fix >= fixes_->size())
        return false;
    const QPointF p = nearestCopy(view_, fixes_->world(fix));
    return QRectF(rect()).adjusted(margin, margin, -margin, -margin).contains(p);
}

void MapView::centreOn(qsizetype fix)
{
    if (fix < 0 || fix >= fixes_->size())
        return;
    MapProjection::Viewport view = view_;
    QPointF world = fixes_->world(fix);
    // The nearest copy, so the view moves at most half a world sideways even after scrolling round
    // the globe.
    world.rx() += std::round(view.center.x() - world.x());
    view.center = world;
    setViewport(view);
}

void MapView::setViewport(const MapProjection::Viewport &view)
{
    fitted_ = false;
    changeView(view);
}

void MapView::fitToFixes()
{
    fitted_ = true;
    const QSizeF size = QSizeF(this->size());
    if (fixes_->isEmpty()) {
        // Land from about 72 degrees north to 58 south: the world without its ice caps.
        const QRectF world(QPointF(0.0, MapProjection::toWorld(72, 0).y()),
            QPointF(1.0, MapProjection::toWorld(-58, 0).y()));
        changeView(MapProjection::fit(world, size, QMarginsF(8, 8, 8, 8)));
        return;
    }
    changeView(MapProjection::fit(fixes_->bounds(), size, kFitMargins));
}

MapProjection::Viewport MapView::clamped(MapProjection::Viewport view) const
{
    // Scale first: the limits of the centre below are derived from it.
    view.scale = std::clamp(view.scale, kMinScale, kMaxScale);
    // The world fills the pane from top to bottom where it is tall enough, give or take a
    // third of the pane for fixes near its edges.
    const double half = height() / 2.0 / view.scale;
    // A pane 600 high at scale 1200 shows half a world: half is 0.25, slack 0.167, and the centre
    // may lie from 0.083 to 0.917. Only y is limited, since the world repeats sideways.
    const double slack = height() / 3.0 / view.scale;
    if (2 * half >= 1.0)
        view.center.setY(0.5);
    else
        view.center.setY(std::clamp(view.center.y(), half - slack, 1.0 - half + slack));
    return view;
}

void MapView::changeView(const MapProjection::Viewport &view)
{
    view_ = clamped(view);
    view_.size = QSizeF(size());
    pictureValid_ = false;
    update();
}

void MapView::setStreetTiles(const QString &pattern, const QString &attribution)
{
    // Destroying the old loader cancels its requests and drops its tiles in memory; an empty
    // pattern then leaves the map without streets.
    tiles_.reset();
    attribution_ = attribution;
    if (!pattern.isEmpty()) {
        tiles_ = std::make_unique<MapTileLoader>(pattern);
        tiles_->setHeld(tilesHeld_);
        connect(tiles_.get(), &MapTileLoader::tileArrived, this, [this] {
            // A running timer is not started anew, so a steady flow of tiles cannot put off the
            // redraw: arrivals at 0, 15 and 30 ms show together at 40.
            if (!tileRedraw_.isActive())
                tileRedraw_.start();
        });
        connect(tiles_.get(), &MapTileLoader::problem, this, &MapView::tileProblem);
    }
    pictureValid_ = false;
    update();
}

void MapView::setTilesHeld(bool held)
{
    tilesHeld_ = held;
    if (tiles_)
        tiles_->setHeld(held);
}

qsizetype MapView::tilesPending() const
{
    return tiles_ ? tiles_->pending() : 0;
}

const QImage &MapView::picture()
{
    // A window moved to another screen paints at that screen's ratio.
    const double ratio = devicePixelRatioF();
    if (!pictureValid_ || picture_.devicePixelRatio() != ratio
        || picture_.size() != MapRenderer::pictureSize(QSizeF(size()), ratio)) {
        view_.size = QSizeF(size());
        if (tiles_) {
            // The tiles of this view and one ring around it; the rest are let go.
            const MapProjection::Viewport device = view_.inPixels(ratio);
            // The zoom comes from the scale in the widget's pixels: 1024 gives zoom 2 whatever the
            // screen's ratio. Asked at each rendering, so failed tiles get their next chance here.
            tiles_->want(MapTiles::wanted(device, MapTiles::zoomFor(view_.scale)));
            const MapTileLayer layer {
                [this](const MapTiles::Key &key) { return tiles_->tile(key); }, attribution_};
            renderer_.render(picture_, view_, *fixes_, hint_, font(), ratio, &layer);
        } else {
            renderer_.render(picture_, view_, *fixes_, hint_, font(), ratio);
        }
        pictureValid_ = true;
    }
    return picture_;
}

qsizetype MapView::fixAt(const QPoint &pos)
{
    // Called for its effect: the renderer must have drawn the present view before it is asked
    // about a position.
    picture();
    return renderer_.fixAt(QPointF(pos));
}

QString MapView::fixDescription(qsizetype index) const
{
    if (index < 0 || index >= fixes_->size())
        return {};
    const LocationSample *sample = fixes_->sample(index);
    const QDateTime date = DateServices::dateFromTimestamp(fixes_->time(index));
    QString text = DateServices::shortDateText(date) + QLatin1Char(' ')
        + DateServices::timeOfDayText(date) + QLatin1Char('\n')
        + TextFormat::fixed6(sample->lat().toDouble()) + QStringLiteral(", ")
        + TextFormat::fixed6(sample->lon().toDouble());
    if (const QString details = fixDetailsText(fixes_->details(index)); !details.isEmpty())
        text += QLatin1Char('\n') + details;
    return text;
}

void MapView::setHeatMap(bool on)
{
    if (on == renderer_.heatMapOn())
        return;
    renderer_.setHeatMap(on);
    pictureValid_ = false;
    update();
}

QString MapView::heatDescription(const QPoint &pos)
{
    picture();
    return HeatMap::hoverText(renderer_.hoursAt(QPointF(pos)));
}

bool MapView::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        // With the heat map on, single fixes are not looked up, and -1 closes the second branch.
        const qsizetype fix = heatMap() ? -1 : fixAt(help->pos());
        const QString heat = heatMap() ? heatDescription(help->pos()) : QString();
        if (!heat.isEmpty()) {
            QToolTip::showText(help->globalPos(), heat, this);
        } else if (fix >= 0) {
            QToolTip::showText(help->globalPos(), plainToolTip(fixDescription(fix)), this);
        } else {
            QToolTip::hideText();
            // Ignored, so that a parent may answer with a tip of its own.
            event->ignore();
        }
        return true;
    }
    return QWidget::event(event);
}

void MapView::changeEvent(QEvent *event)
{
    // The desktop switching between light and dark arrives as a new palette.
    if (event->type() == QEvent::PaletteChange) {
        const MapStyle &style = MapStyle::forPalette(palette());
        // The sea stands for the whole style: light and dark must differ in it, or a switch would
        // go unnoticed.
        if (style.sea != renderer_.style().sea) {
            renderer_.setStyle(style);
            pictureValid_ = false;
            update();
        }
    }
    QWidget::changeEvent(event);
}

void MapView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), picture());
    // The rectangle is drawn over the kept picture, which stays valid while it grows.
    if (const QRect rect = band(); !rect.isEmpty()) {
        QColor fill = palette().color(QPalette::Highlight);
        painter.setPen(QPen(fill, 1));
        fill.setAlpha(48);
        painter.setBrush(fill);
        painter.drawRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5));
    }
    if (marker_ >= 0)
        drawMarker(painter);
}

// A ring round the fix and, on a panel just above the legend (whose height this follows), the
// fix's time.
void MapView::drawMarker(QPainter &painter)
{
    const MapStyle &style = renderer_.style();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QPointF at = nearestCopy(view_, fixes_->world(marker_));
    painter.setBrush(Qt::NoBrush);
    // The wide ring in the panel's colour leaves a rim of 1.25 pixels on both sides of the
    // narrower one, which keeps it visible on a similar ground.
    painter.setPen(QPen(style.panel, 5));
    painter.drawEllipse(at, 9, 9);
    painter.setPen(QPen(style.text, 2.5));
    painter.drawEllipse(at, 9, 9);
    if (markerText_.isEmpty())
        return;
    const QFontMetricsF metrics(font());
    const double pad = 8, lineHeight = metrics.height();
    const double legendHeight = 2 * lineHeight + 2 * pad + 2;
    const double width = metrics.horizontalAdvance(markerText_) + 2 * pad;
    const double height = lineHeight + 2 * pad;
    // At a line height of 16 the legend takes 50 and the box 32: in a pane 600 high the box runs
    // from 504 to 536, four pixels above the legend at 540.
    const QRectF box(10, this->height() - 10 - legendHeight - 4 - height, width, height);
    painter.setPen(QPen(style.panelEdge, style.panelEdgeWidth));
    painter.setBrush(style.panel);
    painter.drawRoundedRect(box, style.panelCornerRadius, style.panelCornerRadius);
    painter.setPen(style.text);
    painter.drawText(
        box.adjusted(pad, pad, -pad, -pad), Qt::AlignLeft | Qt::AlignVCenter, markerText_);
}

QList<qsizetype> MapView::fixesIn(const QRect &pixels) const
{
    QList<qsizetype> inside;
    if (pixels.isEmpty())
        return inside;
    const QRectF edges(pixels);
    const QPointF topLeft = view_.toWorld(edges.topLeft());
    const QPointF bottomRight = view_.toWorld(edges.bottomRight());
    const double left = topLeft.x(), right = bottomRight.x();
    const double top = topLeft.y(), bottom = bottomRight.y();
    const double *xs = fixes_->worldX();
    const double *ys = fixes_->worldY();
    for (qsizetype i = 0; i < fixes_->size(); ++i) {
        if (ys[i] < top || ys[i] > bottom)
            continue;
        // The nearest copy of the world east of the left edge.
        const double x = xs[i] + std::ceil(left - xs[i]);
        // From 0.9 to 1.2, a fix at 0.1 moves to 1.1 and is inside, one at 0.5 moves to 1.5 and is
        // not. Each is listed once, however many copies the rectangle spans.
        if (x <= right)
            inside.append(i);
    }
    return inside;
}

void MapView::setAreaTool(bool on)
{
    if (on == areaTool_)
        return;
    areaTool_ = on;
    updateCursor();
    emit areaToolChanged(on);
}

void MapView::updateCursor()
{
    setCursor(areaTool_ || banding_ ? Qt::CrossCursor : Qt::OpenHandCursor);
}

void MapView::endBand()
{
    // The area tool stays as it was, so with it on, another rectangle can be drawn after Escape or
    // a mere click.
    banding_ = false;
    qApp->removeEventFilter(this);
    updateCursor();
    update();
}

void MapView::resizeEvent(QResizeEvent *)
{
    if (fitted_) {
        fitToFixes();
    } else {
        changeView(view_);
    }
}

void MapView::wheelEvent(QWheelEvent *event)
{
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0) {
        event->ignore();
        return;
    }
    MapProjection::Viewport view = view_;
    // Two notches double the scale, one gives 1.41 times; fine wheels send fractions of a notch.
    const double factor = std::pow(2.0, notches / 2.0);
    // Limited before zoomAround(), so at the limit the factor is 1 and the centre stays. Left to
    // clamped(), the scale would be cut but the centre already shifted.
    const double scale = std::clamp(view.scale * factor, kMinScale, kMaxScale);
    view.zoomAround(event->position(), scale / view.scale);
    setViewport(view);
    event->accept();
}

void MapView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (areaTool_ || (event->modifiers() & Qt::ShiftModifier)) {
        banding_ = true;
        bandStart_ = bandEnd_ = event->position().toPoint();
        // The view takes no focus, so Escape is caught on its way to whichever widget has it.
        qApp->installEventFilter(this);
        updateCursor();
        return;
    }
    dragging_ = true;
    dragMoved_ = false;
    dragStart_ = event->position().toPoint();
    // Moves are measured from the press, not from each other, so rounding does not add up.
    dragCenter_ = view_.center;
}

void MapView::mouseMoveEvent(QMouseEvent *event)
{
    if (banding_) {
        bandEnd_ = event->position().toPoint();
        update();
        return;
    }
    if (!dragging_)
        return;
    const QPoint delta = event->position().toPoint() - dragStart_;
    // A move by (1, 1) has length 2 and is still a click, (2, 1) starts a drag. Once started, it
    // stays a drag even back at the start.
    if (!dragMoved_ && delta.manhattanLength() < kClickSlop)
        return;
    if (!dragMoved_)
        setCursor(Qt::ClosedHandCursor);
    dragMoved_ = true;
    MapProjection::Viewport view = view_;
    // The centre goes against the pointer: at scale 1000, 100 pixels to the right move it 0.1 to
    // the west.
    view.center = dragCenter_ - QPointF(delta) / view_.scale;
    setViewport(view);
}

void MapView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && banding_) {
        bandEnd_ = event->position().toPoint();
        const QRect rect = band();
        endBand();
        // A click is no rectangle: the selection stays as it was.
        if (rect.width() < kClickSlop && rect.height() < kClickSlop)
            return;
        // The tool serves for one rectangle. Its end is announced before the selection, which also
        // tells whether Ctrl was held at the release.
        setAreaTool(false);
        emit areaSelected(fixesIn(rect), event->modifiers() & Qt::ControlModifier);
        return;
    }
    if (event->button() != Qt::LeftButton || !dragging_)
        return;
    dragging_ = false;
    updateCursor();
    if (!dragMoved_) {
        const qsizetype fix = fixAt(event->position().toPoint());
        if (fix >= 0)
            emit fixActivated(fix);
    }
}

void MapView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt sends this in place of the second press, so dragging_ stays false and the release after
    // it activates no fix.
    if (event->button() == Qt::LeftButton && !banding_ && !areaTool_)
        fitToFixes();
}

bool MapView::eventFilter(QObject *watched, QEvent *event)
{
    // Installed on the application, the filter sees the events of all its objects; it swallows
    // Escape alone, and only during a band.
    if (banding_ && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        endBand();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
