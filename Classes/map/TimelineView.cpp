/*
 * Draws the number of fixes over time as bars and turns mouse, wheel and keys into a chosen time
 * range. The visible span, viewStart_ up to but not including viewEnd_, drives it all: rebin()
 * cuts it into bins and counts the fixes, picture() paints them into a kept image, and paintEvent
 * copies that and adds drag, cursor and playhead. setSpan and fitToFixes change the span and mark
 * bins and picture stale; both are rebuilt when next needed. Code that reads bins_ or counts_
 * directly needs a rebin() before it, often through binAt() or picture().
 */
#include "TimelineView.h"

#include "MapFixes.h"
#include "MapRenderer.h"
#include "MapStyle.h"
#include "core/DateServices.h"

#include <QAccessible>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Room beside the bars, above them and between two of them.
constexpr double kSide = 6;
constexpr double kTop = 6;
// Divides the bar width to give the bin limit for TimelineBins::choose: a widget 480 pixels wide
// has 468 for bars and asks for 117.
constexpr double kPixelsPerBin = 4;
// A press that moves less than this is a click, not a drag.
constexpr double kClickSlop = 3;
// The narrowest span the wheel zooms in to: an hour, the finest bin.
constexpr qint64 kMinSpanMs = 3600LL * 1000;

QDateTime dateOf(qint64 ms)
{
    return DateServices::dateFromTimestamp(double(ms) / 1000.0);
}

QString yearText(qint64 ms)
{
    return QString::number(DateServices::calendarFields(dateOf(ms)).year);
}

// The label of an axis tick at a unit's first instant.
QString tickText(TimelineBins::Unit unit, qint64 ms, const TimelineBins::Start &start)
{
    switch (unit) {
    case TimelineBins::Unit::Hour:
        // Midnight carries the date in place of the time, so that an axis in hours still shows
        // where each day begins.
        return start.hour == 0 ? DateServices::shortDateText(dateOf(ms))
                               : DateServices::shortTimeText(dateOf(ms));
    case TimelineBins::Unit::Day:
    case TimelineBins::Unit::Week:
        return DateServices::shortDateText(dateOf(ms));
    case TimelineBins::Unit::Month:
        return DateServices::monthYearText(dateOf(ms));
    case TimelineBins::Unit::Year:
        return QString::number(start.year);
    }
    return QString();
}

// Ticks every `step` units; days count from the first of the month, months from January.
struct TickLevel {
    TimelineBins::Unit unit;
    int step;
    bool holds(const TimelineBins::Start &s) const
    {
        switch (unit) {
        case TimelineBins::Unit::Hour:
            return s.hour % step == 0;
        case TimelineBins::Unit::Day:
            // The month's last ticks would crowd its first.
            return (s.day - 1) % step == 0 && (s.day == 1 || s.day + step <= 29);
        case TimelineBins::Unit::Week:
            return true;
        case TimelineBins::Unit::Month:
            return (s.month - 1) % step == 0;
        case TimelineBins::Unit::Year:
            return s.year % step == 0;
        }
        return true;
    }
};

// Ordered from fine to coarse, because drawAxis takes the first level whose labels fit. Weeks have
// no level of their own; an axis over week bins starts from months.
constexpr TickLevel kTickLevels[] = {{TimelineBins::Unit::Hour, 1}, {TimelineBins::Unit::Hour, 2},
    {TimelineBins::Unit::Hour, 3}, {TimelineBins::Unit::Hour, 6}, {TimelineBins::Unit::Hour, 12},
    {TimelineBins::Unit::Day, 1}, {TimelineBins::Unit::Day, 2}, {TimelineBins::Unit::Day, 5},
    {TimelineBins::Unit::Day, 10}, {TimelineBins::Unit::Day, 15}, {TimelineBins::Unit::Month, 1},
    {TimelineBins::Unit::Month, 3}, {TimelineBins::Unit::Month, 6}, {TimelineBins::Unit::Year, 1},
    {TimelineBins::Unit::Year, 2}, {TimelineBins::Unit::Year, 5}, {TimelineBins::Unit::Year, 10},
    {TimelineBins::Unit::Year, 20}, {TimelineBins::Unit::Year, 50}, {TimelineBins::Unit::Year, 100},
    {TimelineBins::Unit::Year, 500}};

} // namespace

TimelineView::TimelineView(QWidget *parent)
    : QWidget(parent)
{
    // The picture covers the whole widget, so Qt need not clear the background before each paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(qtTrId("TimelineName"));
}

TimelineView::~TimelineView() = default;

QSize TimelineView::sizeHint() const
{
    // The vertical policy is Fixed, so this height is the one a layout gives. Less the margin
    // above and the axis below, it leaves 50 pixels for the bars at any font size.
    return {480, fontMetrics().height() + 64};
}

QSize TimelineView::minimumSizeHint() const
{
    return {160, fontMetrics().height() + 40};
}

void TimelineView::setFixes(std::shared_ptr<const MapFixes> fixes)
{
    // The old time order, highlight and cursor belong to the old fixes and must go before
    // fitToFixes, which builds the new order through timeFixes(). The playhead is left as it was.
    fixes_ = std::move(fixes);
    timeFixes_.reset();
    highlight_.reset();
    highlightFixes_.reset();
    cursor_.reset();
    anchor_.reset();
    fitToFixes();
}

void TimelineView::setHighlight(std::shared_ptr<const MapFixes> selected)
{
    // Only the highlight changes: fixes, span and cursor stay. While one is set, picture() draws
    // the full counts faint and these counts over them; null brings the plain bars back.
    highlight_ = std::move(selected);
    highlightFixes_ = highlight_ ? std::make_unique<TimelineFixes>(*highlight_) : nullptr;
    invalidate();
}

const TimelineFixes &TimelineView::timeFixes()
{
    // Built on first use and kept until setFixes drops it, so a reference from here must not be
    // held across that call. Without fixes it is an empty list, which callers test with isEmpty().
    if (!timeFixes_)
        timeFixes_
            = fixes_ ? std::make_unique<TimelineFixes>(*fixes_) : std::make_unique<TimelineFixes>();
    return *timeFixes_;
}

void TimelineView::invalidate()
{
    // Both flags fall together. paintEvent counts on it: a picture that is still valid implies
    // bins that are valid too.
    binsValid_ = false;
    pictureValid_ = false;
    update();
}

QRectF TimelineView::barArea() const
{
    // The axis needs one line of text and 8 pixels. Width and height are kept at 1 or more because
    // callers divide by the width, even in a widget squeezed to nothing.
    const double axis = fontMetrics().height() + 8;
    return QRectF(
        kSide, kTop, std::max(1.0, width() - 2 * kSide), std::max(1.0, height() - kTop - axis));
}

void TimelineView::fitToFixes()
{
    fitted_ = true;
    const TimelineFixes &times = timeFixes();
    if (times.isEmpty()) {
        // A span of one millisecond, not zero, since xOf() and others divide by its length.
        viewStart_ = 0;
        viewEnd_ = 1;
    } else {
        const TimelineBins::Bins whole = TimelineBins::choose(times.firstTime(), times.lastTime(),
            qsizetype(barArea().width() / kPixelsPerBin), QLocale().firstDayOfWeek());
        // The view takes the outer edges of the bins, not the first and last fix, so that the bars
        // at both ends are shown whole.
        viewStart_ = whole.edges.front();
        viewEnd_ = whole.edges.back();
    }
    invalidate();
}

void TimelineView::setSpan(qint64 start, qint64 end)
{
    const TimelineFixes &times = timeFixes();
    if (times.isEmpty() || end <= start)
        return;
    // A shorter request is widened to an hour from its start.
    const qint64 span = std::max(kMinSpanMs, end - start);
    // The middle stays among the fixes, so that they cannot be panned out of sight.
    const qint64 middle = std::clamp(start + span / 2, times.firstTime(), times.lastTime());
    // With fixes from hour 10 to hour 20, a request for 30 to 40 has its middle moved from 35 to
    // 20 and shows 15 to 25. The length is kept; only the place gives way.
    viewStart_ = middle - span / 2;
    viewEnd_ = viewStart_ + span;
    // From here on a resize keeps this span; fitToFixes turns the refitting on again.
    fitted_ = false;
    invalidate();
}

void TimelineView::rebin()
{
    if (binsValid_)
        return;
    binsValid_ = true;
    const TimelineFixes &times = timeFixes();
    if (times.isEmpty()) {
        bins_ = {};
        counts_.clear();
        highlightCounts_.clear();
        return;
    }
    // The span excludes its end while choose() is given a last instant that counts, hence the - 1.
    // The bins are whole units, so the outer ones can reach beyond the view, and drawing has to
    // cut them to the bar area.
    bins_ = TimelineBins::choose(viewStart_, viewEnd_ - 1,
        qsizetype(barArea().width() / kPixelsPerBin), QLocale().firstDayOfWeek());
    counts_ = times.counts(bins_.edges);
    // Counted over the same edges as counts_, so that one index means the same bin in both lists.
    highlightCounts_
        = highlightFixes_ ? highlightFixes_->counts(bins_.edges) : std::vector<qsizetype>();
}

const TimelineBins::Bins &TimelineView::bins()
{
    rebin();
    return bins_;
}

const std::vector<qsizetype> &TimelineView::counts()
{
    rebin();
    return counts_;
}

double TimelineView::xOf(qint64 ms) const
{
    const QRectF area = barArea();
    // A time outside the span gives an x outside the bar area; callers clip or test it.
    return area.left() + double(ms - viewStart_) / double(viewEnd_ - viewStart_) * area.width();
}

std::optional<int> TimelineView::binOfTime(qint64 ms)
{
    rebin();
    if (bins_.size() == 0)
        return std::nullopt;
    // The first edge after `ms` closes its bin. With edges 0, 10 and 20, the time 10 belongs to
    // bin 1, and 20 or later is clamped to bin 1 as well. The result is empty only when there are
    // no bins.
    const auto it = std::upper_bound(bins_.edges.begin(), bins_.edges.end(), ms);
    const int bin = int(it - bins_.edges.begin()) - 1;
    return std::clamp(bin, 0, int(bins_.size()) - 1);
}

int TimelineView::binAt(double x)
{
    rebin();
    const QRectF area = barArea();
    // Both borders count as inside: the right one maps to viewEnd_, and binOfTime() clamps that to
    // the last bin if need be. Anything further out is -1.
    if (bins_.size() == 0 || x < area.left() || x > area.right())
        return -1;
    const double t
        = double(viewStart_) + (x - area.left()) / area.width() * double(viewEnd_ - viewStart_);
    return *binOfTime(qint64(std::floor(t)));
}

QString TimelineView::describe(int first, int last)
{
    rebin();
    if (first < 0 || last < first || last >= int(bins_.size()))
        return QString();
    const qint64 start = bins_.edges[size_t(first)];
    const qint64 end = bins_.edges[size_t(last) + 1];
    qsizetype count = 0;
    for (int i = first; i <= last; ++i)
        count += counts_[size_t(i)];
    const QString dash = QStringLiteral(" \u2013 ");
    QString range;
    switch (bins_.unit) {
    case TimelineBins::Unit::Hour: {
        const QString day = DateServices::shortDateText(dateOf(start));
        const QString endDay = DateServices::shortDateText(dateOf(end));
        // Hours name the closing edge itself, as in 14:00 to 15:00. The second date appears only
        // when it differs, as for the hour that ends at midnight.
        range = day + QLatin1Char(' ') + DateServices::shortTimeText(dateOf(start)) + dash
            + (endDay == day ? QString() : endDay + QLatin1Char(' '))
            + DateServices::shortTimeText(dateOf(end));
        break;
    }
    case TimelineBins::Unit::Day:
    case TimelineBins::Unit::Week:
        range = DateServices::shortDateText(dateOf(start));
        // The closing edge is the first instant of the following day, so one millisecond less
        // names the last day included: a week from Monday ends on Sunday, not on the next Monday.
        if (bins_.unit == TimelineBins::Unit::Week || last > first)
            range += dash + DateServices::shortDateText(dateOf(end - 1));
        break;
    case TimelineBins::Unit::Month:
        range = DateServices::monthYearText(dateOf(start));
        if (last > first)
            range += dash + DateServices::monthYearText(dateOf(end - 1));
        break;
    case TimelineBins::Unit::Year:
        range = yearText(start);
        if (last > first)
            range += dash + yearText(end - 1);
        break;
    }
    // The translation takes an int, so a larger count is capped instead of wrapping.
    return range + QLatin1Char('\n')
        + qtTrId("MapFixCount", int(std::min<qsizetype>(count, INT_MAX)));
}

std::pair<int, int> TimelineView::cursorRange()
{
    if (!cursor_)
        return {-1, -1};
    // Cursor and anchor are kept as times and turned into bins here, so they keep their place when
    // zooming changes the bins. Without an anchor the range is the cursor's single bin.
    const std::optional<int> a = binOfTime(*cursor_);
    const std::optional<int> b = binOfTime(anchor_.value_or(*cursor_));
    if (!a || !b)
        return {-1, -1};
    return {std::min(*a, *b), std::max(*a, *b)};
}

void TimelineView::setPlayhead(std::optional<qint64> ms)
{
    if (ms == playhead_)
        return;
    playhead_ = ms;
    // A playhead that leaves the span takes the span along.
    if (ms && (*ms < viewStart_ || *ms >= viewEnd_) && !timeFixes().isEmpty()) {
        const qint64 span = viewEnd_ - viewStart_;
        // The playhead comes in a tenth of the span from the left, with room to run on: at hour
        // 50, a ten-hour span becomes 49 to 59. setSpan may still shift it to keep its middle
        // among the fixes.
        setSpan(*ms - span / 10, *ms - span / 10 + span);
    }
    update();
}

void TimelineView::moveCursor(int step, bool extend)
{
    rebin();
    if (bins_.size() == 0)
        return;
    const std::optional<qint64> before = cursor_;
    int bin;
    if (!cursor_) {
        // The first key press lands on the first or last bin in sight.
        const std::optional<int> edge = binOfTime(step > 0 ? viewStart_ : viewEnd_ - 1);
        bin = *edge;
    } else {
        bin = *binOfTime(*cursor_) + step;
    }
    const TimelineFixes &times = timeFixes();
    if (bin < 0 || bin >= int(bins_.size())) {
        // Beyond the span: it moves along, as far as the fixes reach.
        const qint64 at = bin < 0 ? bins_.edges.front() - 1 : bins_.edges.back();
        // Compared with the start of the first fix's bin, not with the fix itself, so that the bin
        // holding the first fix can still be reached.
        if (at < TimelineBins::startOf(bins_.unit, times.firstTime(), QLocale().firstDayOfWeek())
            || at > times.lastTime())
            return;
        // By the whole bin, so that it comes fully into sight.
        const TimelineBins::Unit unit = bins_.unit;
        const std::optional<TimelineBins::Bins> next
            = TimelineBins::binsOf(unit, at, at, QLocale().firstDayOfWeek(), 1);
        if (!next)
            return;
        // A view from 8:30 to 20:30 has hour bins up to 21:00. A step right of them looks up 21:00
        // to 22:00 and shifts by 1:30, which gives 10:00 to 22:00.
        const qint64 shift
            = bin < 0 ? next->edges.front() - viewStart_ : next->edges.back() - viewEnd_;
        setSpan(viewStart_ + shift, viewEnd_ + shift);
        rebin();
        cursor_ = TimelineBins::startOf(unit, at, QLocale().firstDayOfWeek());
    } else {
        cursor_ = bins_.edges[size_t(bin)];
    }
    // Extending leaves an existing anchor where it is, so the range grows from there; if there is
    // none, the cursor's former place becomes the anchor. A plain step brings both together.
    if (!extend || !anchor_)
        anchor_ = extend && before ? before : cursor_;
    announceCursor();
}

void TimelineView::announceCursor()
{
    const auto [first, last] = cursorRange();
    const QString text = describe(first, last);
    // Set before the event goes out, so that a screen reader asking for the description in reply
    // gets the new text.
    setAccessibleDescription(text);
    QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
    update();
}

void TimelineView::chooseBins(int first, int last, bool add)
{
    rebin();
    if (first < 0 || last < first || last >= int(bins_.size()))
        return;
    // Ranges run in whole bins, from the start of the first to the end of the last, with that end
    // excluded as in TimelineFixes::range.
    emit rangeChosen(bins_.edges[size_t(first)], bins_.edges[size_t(last) + 1], add);
}

void TimelineView::pan(double pixels)
{
    const double msPerPixel = double(viewEnd_ - viewStart_) / barArea().width();
    // Positive pixels move the span to later times.
    const auto shift = qint64(std::llround(pixels * msPerPixel));
    setSpan(viewStart_ + shift, viewEnd_ + shift);
}

void TimelineView::zoomAround(double x, double factor)
{
    const TimelineFixes &times = timeFixes();
    if (times.isEmpty())
        return;
    const QRectF area = barArea();
    const double at = std::clamp((x - area.left()) / area.width(), 0.0, 1.0);
    const double span = double(viewEnd_ - viewStart_);
    // Out no further than four times the whole span of the fixes.
    const double widest
        = std::max(double(kMinSpanMs), 4.0 * double(times.lastTime() - times.firstTime()));
    const double wanted = std::clamp(span * factor, double(kMinSpanMs), widest);
    // The time under the pointer keeps its place. Zooming by 0.5 at a quarter of a span from 0 to
    // 100 hours keeps hour 25 fixed and gives 12.5 to 62.5, where 25 is again a quarter in.
    const double pivot = double(viewStart_) + at * span;
    const auto start = qint64(std::llround(pivot - at * wanted));
    setSpan(start, start + qint64(std::llround(wanted)));
}

std::pair<int, int> TimelineView::dragBins()
{
    const QRectF area = barArea();
    // A drag may run either way and end outside the bars; ordered and clamped, it then takes the
    // outermost bin in sight. Without bins both results are -1.
    const double a = std::clamp(std::min(dragStart_, dragEnd_), area.left(), area.right());
    const double b = std::clamp(std::max(dragStart_, dragEnd_), area.left(), area.right());
    return {binAt(a), binAt(b)};
}

const QImage &TimelineView::picture()
{
    const double ratio = devicePixelRatioF();
    const QSize size = MapRenderer::pictureSize(QSizeF(this->size()), ratio);
    // Size and pixel ratio are compared as well as the flag, so a move to a screen of another
    // density redraws the picture.
    if (pictureValid_ && picture_.size() == size && picture_.devicePixelRatio() == ratio)
        return picture_;
    rebin();
    if (picture_.size() != size)
        picture_ = QImage(size, QImage::Format_RGB32);
    // Set before the painter opens, so that all drawing below is in widget coordinates whatever
    // the density.
    picture_.setDevicePixelRatio(ratio);
    pictureValid_ = true;
    if (picture_.isNull())
        return picture_;
    const MapStyle &style = MapStyle::forPalette(palette());
    QPainter painter(&picture_);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(QPointF(0, 0.5), QPointF(width(), 0.5));
    const QRectF area = barArea();
    if (bins_.size() > 0) {
        // Starts at 1 so that heightOf() never divides by zero. Only bins in sight count, or a
        // tall bar outside the view would flatten those within it.
        qsizetype most = 1;
        for (size_t i = 0; i < counts_.size(); ++i) {
            if (bins_.edges[i + 1] > viewStart_ && bins_.edges[i] < viewEnd_)
                most = std::max(most, counts_[i]);
        }
        // The colours of the map: along the span of the fixes it shows.
        const MapFixes &coloured = highlight_ ? *highlight_ : *fixes_;
        const double first = coloured.firstTime() * 1000.0;
        const double length = coloured.lastTime() * 1000.0 - first;
        QColor faint = palette().color(QPalette::Text);
        faint.setAlpha(50);
        painter.setClipRect(area.adjusted(0, -kTop, 0, 0));
        for (size_t i = 0; i < counts_.size(); ++i) {
            if (counts_[i] == 0)
                continue;
            const double x0 = std::max(area.left(), xOf(bins_.edges[i]));
            const double x1 = std::min(area.right(), xOf(bins_.edges[i + 1]));
            if (x1 <= x0)
                continue;
            // One pixel separates bars at least 3 pixels wide; narrower ones touch, as a gap would
            // eat most of them.
            const double gap = x1 - x0 >= 3 ? 1 : 0;
            auto heightOf = [&](qsizetype n) {
                // Bins with few fixes stay visible: 3 against a highest of 200 would be 0.75
                // pixels in a 50-pixel area and is drawn as 1.
                return std::max(1.0, double(n) / double(most) * area.height());
            };
            const double middle = (double(bins_.edges[i]) + double(bins_.edges[i + 1])) / 2;
            // The bin's middle decides its colour. Fixes that all share one instant have no length
            // to divide by and take the gradient's end.
            const double fraction = length > 0 ? (middle - first) / length : 1.0;
            const QColor colour = QColor::fromRgb(MapRenderer::gradientColour(fraction, style));
            const qsizetype shown = highlight_ ? highlightCounts_[i] : counts_[i];
            if (highlight_) {
                const double h = heightOf(counts_[i]);
                painter.fillRect(QRectF(x0, area.bottom() - h, x1 - x0 - gap, h), faint);
            }
            if (shown > 0) {
                const double h = heightOf(shown);
                painter.fillRect(QRectF(x0, area.bottom() - h, x1 - x0 - gap, h), colour);
            }
        }
        painter.setClipping(false);
    }
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(
        QPointF(area.left(), area.bottom() + 0.5), QPointF(area.right(), area.bottom() + 0.5));
    if (bins_.size() > 0)
        drawAxis(painter);
    return picture_;
}

void TimelineView::drawAxis(QPainter &painter)
{
    const QRectF area = barArea();
    const QFontMetricsF metrics(font());
    const double msPerPixel = double(viewEnd_ - viewStart_) / area.width();
    // A wide sample of each kind of label.
    const QDateTime sample = dateOf(338000000000LL);
    const double dateWidth = metrics.horizontalAdvance(DateServices::shortDateText(sample));
    const auto widthOf = [&](TimelineBins::Unit unit) {
        switch (unit) {
        case TimelineBins::Unit::Hour:
            return std::max(
                dateWidth, metrics.horizontalAdvance(DateServices::shortTimeText(sample)));
        case TimelineBins::Unit::Day:
        case TimelineBins::Unit::Week:
            return dateWidth;
        case TimelineBins::Unit::Month:
            return metrics.horizontalAdvance(DateServices::monthYearText(sample));
        case TimelineBins::Unit::Year:
            return metrics.horizontalAdvance(QStringLiteral("2000"));
        }
        return dateWidth;
    };
    const TimelineBins::Unit binUnit = bins_.unit;
    // Ticks are never finer than the bins, and week bins take months.
    const TimelineBins::Unit lowest
        = binUnit == TimelineBins::Unit::Week ? TimelineBins::Unit::Month : binUnit;
    const TickLevel *level = nullptr;
    for (const TickLevel &l : kTickLevels) {
        if (int(l.unit) < int(lowest))
            continue;
        const double spacing
            = double(l.step) * double(TimelineBins::nominalMs(l.unit)) / msPerPixel;
        // With 30 days on 468 pixels a day is 15.6 wide. Date labels of 60 pixels need 74, so
        // steps of 1 and 2 fail and 5, with 78, is taken.
        if (spacing >= widthOf(l.unit) + 14) {
            level = &l;
            break;
        }
    }
    if (!level)
        level = &kTickLevels[std::size(kTickLevels) - 1];
    // Lists every unit in the view, not every step; holds() picks the ticks from them. If there is
    // no list, the axis stays without ticks.
    const std::optional<TimelineBins::Bins> ticks = TimelineBins::binsOf(
        level->unit, viewStart_, viewEnd_ - 1, QLocale().firstDayOfWeek(), 20000);
    if (!ticks)
        return;
    const double top = area.bottom() + 1;
    double freeFrom = -1e9;
    for (size_t i = 0; i < ticks->edges.size(); ++i) {
        // Read for each edge, the closing one included, so there has to be a start per edge and
        // not just per bin.
        const TimelineBins::Start &start = ticks->starts[i];
        if (!level->holds(start))
            continue;
        const double x = xOf(ticks->edges[i]);
        if (x < area.left() - 0.5 || x > area.right() + 0.5)
            continue;
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawLine(QPointF(x, top), QPointF(x, top + 4));
        const QString text = tickText(level->unit, ticks->edges[i], start);
        const double w = metrics.horizontalAdvance(text);
        // The tick mark is already drawn; only a label that would touch the last one or run off
        // the widget is dropped.
        if (x + 2 < freeFrom || x + 2 + w > width())
            continue;
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(QRectF(x + 2, top + 2, w + 1, metrics.height()), Qt::AlignLeft, text);
        freeFrom = x + 2 + w + 6;
    }
}

bool TimelineView::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const int bin = binAt(help->pos().x());
        if (bin >= 0) {
            QToolTip::showText(help->globalPos(), describe(bin, bin), this);
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QWidget::event(event);
}

void TimelineView::changeEvent(QEvent *event)
{
    // Colours and text are painted into the kept picture, and the font's height also sets the bar
    // area, so either change makes it stale.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        invalidate();
    QWidget::changeEvent(event);
}

void TimelineView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Has to come first: picture() brings bins_ up to date, and over() reads its edges. What
    // follows is drawn on the widget, not into the picture, so a drag or playhead step needs no
    // redraw of the bars.
    painter.drawImage(QPointF(0, 0), picture());
    const QRectF area = barArea();
    const auto over = [&](int first, int last) {
        const double x0 = std::max(area.left(), xOf(bins_.edges[size_t(first)]));
        const double x1 = std::min(area.right(), xOf(bins_.edges[size_t(last) + 1]));
        return QRectF(x0, area.top() - 2, std::max(1.0, x1 - x0), area.height() + 2);
    };
    QColor highlight = palette().color(QPalette::Highlight);
    if (dragging_ && std::abs(dragEnd_ - dragStart_) >= kClickSlop) {
        const auto [first, last] = dragBins();
        if (first >= 0 && last >= first) {
            QColor fill = highlight;
            fill.setAlpha(48);
            painter.setPen(QPen(highlight, 1));
            painter.setBrush(fill);
            painter.drawRect(over(first, last).adjusted(0.5, 0.5, -0.5, -0.5));
        }
    }
    if (hasFocus()) {
        const auto [first, last] = cursorRange();
        if (first >= 0) {
            painter.setPen(QPen(highlight, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(over(first, last).adjusted(1, 1, -1, -1));
        }
    }
    if (playhead_) {
        const double x = xOf(*playhead_);
        if (x >= area.left() && x <= area.right()) {
            painter.setPen(QPen(palette().color(QPalette::Text), 2));
            painter.drawLine(QPointF(x, area.top() - 2), QPointF(x, area.bottom()));
        }
    }
}

void TimelineView::resizeEvent(QResizeEvent *)
{
    // The width decides how many bins are allowed, so even an unchanged span needs new ones.
    if (fitted_)
        fitToFixes();
    else
        invalidate();
}

void TimelineView::wheelEvent(QWheelEvent *event)
{
    const QPoint delta = event->angleDelta();
    if (delta.x() != 0 || (event->modifiers() & Qt::ShiftModifier)) {
        const int notches = delta.x() != 0 ? delta.x() : delta.y();
        // A notch is 120 units and moves the span by 40 pixels; a positive delta goes to earlier
        // times.
        pan(-notches / 120.0 * 40.0);
        event->accept();
        return;
    }
    const double notches = delta.y() / 120.0;
    if (notches == 0) {
        event->ignore();
        return;
    }
    // Two notches up halve the span and two down double it.
    zoomAround(event->position().x(), std::pow(2.0, -notches / 2.0));
    event->accept();
}

void TimelineView::mousePressEvent(QMouseEvent *event)
{
    const double x = event->position().x();
    if (event->button() == Qt::LeftButton) {
        dragging_ = true;
        dragAdds_ = event->modifiers() & Qt::ControlModifier;
        dragStart_ = dragEnd_ = x;
        return;
    }
    if (event->button() == Qt::MiddleButton || event->button() == Qt::RightButton) {
        panning_ = true;
        dragStart_ = x;
        // Moves are measured from the span at the press, not from the last move, so rounding does
        // not add up and coming back to the start restores the view.
        panStartSpan_ = {viewStart_, viewEnd_};
        setCursor(Qt::ClosedHandCursor);
        return;
    }
    QWidget::mousePressEvent(event);
}

void TimelineView::mouseMoveEvent(QMouseEvent *event)
{
    const double x = event->position().x();
    if (dragging_) {
        dragEnd_ = x;
        update();
    } else if (panning_) {
        const double msPerPixel
            = double(panStartSpan_.second - panStartSpan_.first) / barArea().width();
        const auto shift = qint64(std::llround((dragStart_ - x) * msPerPixel));
        setSpan(panStartSpan_.first + shift, panStartSpan_.second + shift);
    }
}

void TimelineView::mouseReleaseEvent(QMouseEvent *event)
{
    // After Escape dragging_ is already false, so the release that follows chooses nothing.
    if (event->button() == Qt::LeftButton && dragging_) {
        dragging_ = false;
        dragEnd_ = event->position().x();
        update();
        if (std::abs(dragEnd_ - dragStart_) < kClickSlop) {
            // A click puts the keyboard cursor there.
            const int bin = binAt(dragEnd_);
            if (bin >= 0) {
                cursor_ = anchor_ = bins_.edges[size_t(bin)];
                announceCursor();
            }
            return;
        }
        const auto [first, last] = dragBins();
        if (first < 0)
            return;
        // The cursor goes to the right end whichever way the drag ran, so Shift with an arrow key
        // goes on from there.
        anchor_ = bins_.edges[size_t(first)];
        cursor_ = bins_.edges[size_t(last)];
        // Ctrl counts if it was down at the press or at the release.
        chooseBins(first, last, dragAdds_ || (event->modifiers() & Qt::ControlModifier));
        return;
    }
    if (panning_ && (event->button() == Qt::MiddleButton || event->button() == Qt::RightButton)) {
        panning_ = false;
        unsetCursor();
    }
}

void TimelineView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    dragging_ = false;
    const int bin = binAt(event->position().x());
    // binAt() has just refreshed the bins, so its result is a valid index into counts_. An empty
    // bin, or a place beside the bars, fits the view again.
    if (bin >= 0 && counts_[size_t(bin)] > 0) {
        cursor_ = anchor_ = bins_.edges[size_t(bin)];
        chooseBins(bin, bin, event->modifiers() & Qt::ControlModifier);
    } else {
        fitToFixes();
    }
}

void TimelineView::keyPressEvent(QKeyEvent *event)
{
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    switch (event->key()) {
    case Qt::Key_Left:
        moveCursor(-1, shift);
        return;
    case Qt::Key_Right:
        moveCursor(1, shift);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        const auto [first, last] = cursorRange();
        if (first >= 0) {
            chooseBins(first, last, event->modifiers() & Qt::ControlModifier);
            return;
        }
        // Without a cursor there is nothing to choose, and the key goes on to the base class, as
        // does Escape when no drag is under way.
        break;
    }
    case Qt::Key_Escape:
        if (dragging_) {
            dragging_ = false;
            update();
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void TimelineView::focusInEvent(QFocusEvent *event)
{
    // The cursor's frame is painted only while the widget has focus, so gaining or losing it needs
    // a repaint.
    update();
    QWidget::focusInEvent(event);
}

void TimelineView::focusOutEvent(QFocusEvent *event)
{
    update();
    QWidget::focusOutEvent(event);
}
