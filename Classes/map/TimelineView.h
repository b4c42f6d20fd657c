#pragma once

#include "TimelineFixes.h"
#include "core/TimelineBins.h"

#include <QImage>
#include <QWidget>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class MapFixes;

// The strip under the map: how many of the map's fixes fall in each hour, day, week, month or
// year (the finest that gives a bar at least 4 pixels wide), the bars coloured as the map
// colours time, the axis in the user's locale and zone. A drag across it, a double-click on a
// bar, or Return on the keyboard cursor (Left and Right move it, Shift extends it) chooses a
// time range of whole bins; Ctrl adds, Escape drops a drag. The wheel zooms about the pointer,
// Shift with the wheel or a drag with the middle or right button pans, a double-click beside
// the bars fits again. The picture is drawn once per change and kept.
class TimelineView final : public QWidget {
    Q_OBJECT
public:
    explicit TimelineView(QWidget *parent = nullptr);
    ~TimelineView() override;

    // Shows these fixes over their whole span.
    void setFixes(std::shared_ptr<const MapFixes> fixes);
    // Keeps the fixes and the span shown and draws the fixes not among `selected` faint; null
    // ends that.
    void setHighlight(std::shared_ptr<const MapFixes> selected);
    bool hasHighlight() const { return bool(highlight_); }
    std::shared_ptr<const MapFixes> sharedFixes() const { return fixes_; }
    // The shown fixes in time order.
    const TimelineFixes &timeFixes();

    // The span shown, in milliseconds since the reference date: [start, end).
    std::pair<qint64, qint64> span() const { return {viewStart_, viewEnd_}; }
    void setSpan(qint64 start, qint64 end);
    void fitToFixes();

    // The bins of the span shown, and how many shown fixes each holds.
    const TimelineBins::Bins &bins();
    const std::vector<qsizetype> &counts();
    // The bin under x (widget units); -1 when none.
    int binAt(double x);
    double xOf(qint64 ms) const;
    // The text of the bins first to last: their range, then their count.
    QString describe(int first, int last);

    // The keyboard cursor's bins (first, last); (-1, -1) while there is none.
    std::pair<int, int> cursorRange();
    // A playback's place, drawn as a line; none hides it.
    void setPlayhead(std::optional<qint64> ms);
    std::optional<qint64> playhead() const { return playhead_; }

    const QImage &picture();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // Whole bins from `start` up to but not including `end` were chosen; `add` when Ctrl was
    // held.
    void rangeChosen(qint64 start, qint64 end, bool add);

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
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void invalidate();
    void rebin();
    QRectF barArea() const;
    std::optional<int> binOfTime(qint64 ms);
    void moveCursor(int step, bool extend);
    void announceCursor();
    void chooseBins(int first, int last, bool add);
    void pan(double pixels);
    void zoomAround(double x, double factor);
    std::pair<int, int> dragBins();
    void drawAxis(QPainter &painter);

    std::shared_ptr<const MapFixes> fixes_;
    std::shared_ptr<const MapFixes> highlight_;
    std::unique_ptr<TimelineFixes> timeFixes_;
    std::unique_ptr<TimelineFixes> highlightFixes_;
    qint64 viewStart_ = 0;
    qint64 viewEnd_ = 1;
    bool fitted_ = true;
    bool binsValid_ = false;
    TimelineBins::Bins bins_;
    std::vector<qsizetype> counts_;
    std::vector<qsizetype> highlightCounts_;
    QImage picture_;
    bool pictureValid_ = false;
    // Times inside the cursor's bin and the bin Shift extends from.
    std::optional<qint64> cursor_;
    std::optional<qint64> anchor_;
    bool dragging_ = false;
    bool panning_ = false;
    bool dragAdds_ = false;
    double dragStart_ = 0;
    double dragEnd_ = 0;
    std::pair<qint64, qint64> panStartSpan_;
    std::optional<qint64> playhead_;
};
