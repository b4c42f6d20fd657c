#include "MapPlayback.h"

#include "MapFixes.h"
#include "MapView.h"
#include "TimelineFixes.h"
#include "TimelineView.h"
#include "core/DateServices.h"

#include <QAction>
#include <QActionGroup>
#include <QKeyEvent>
#include <QMenu>
#include <QSignalBlocker>

namespace {

constexpr int kFrameMs = 40;
// Keep the marker this many pixels inside the map's edges.
constexpr double kFollowMargin = 24;

} // namespace

MapPlayback::MapPlayback(
    MapView *map, TimelineView *timeline, QAction *play, QMenu *speeds, QObject *parent)
    : QObject(parent)
    , map_(map)
    , timeline_(timeline)
    , play_(play)
{
    play_->setCheckable(true);
    connect(play_, &QAction::toggled, this, &MapPlayback::setPlaying);
    auto *group = new QActionGroup(this);
    const struct {
        const char *id;
        qint64 ms;
    } choices[] = {{"PlaybackHourPerSecond", 3600LL * 1000},
        {"PlaybackDayPerSecond", 86400LL * 1000}, {"PlaybackWeekPerSecond", 7 * 86400LL * 1000}};
    for (const auto &choice : choices) {
        QAction *action = speeds->addAction(qtTrId(choice.id));
        action->setCheckable(true);
        action->setChecked(choice.ms == speed_);
        action->setData(choice.ms);
        group->addAction(action);
        speedActions_.append(action);
        connect(action, &QAction::triggered, this,
            [this, action] { setSpeed(action->data().toLongLong()); });
    }
    timer_.setInterval(kFrameMs);
    connect(&timer_, &QTimer::timeout, this, [this] { advance(elapsed_.restart()); });
    connect(map_, &MapView::fixesChanged, this, [this] {
        if (isPlaying() && map_->sharedFixes() != fixes_)
            stop();
    });
    map_->installEventFilter(this);
    timeline_->installEventFilter(this);
}

MapPlayback::~MapPlayback() = default;

qsizetype MapPlayback::currentFix() const
{
    return order_ ? order_->fixIndex(at_) : -1;
}

void MapPlayback::setSpeed(qint64 msPerSecond)
{
    speed_ = std::max<qint64>(1, msPerSecond);
    for (QAction *action : std::as_const(speedActions_)) {
        const QSignalBlocker quiet(action);
        action->setChecked(action->data().toLongLong() == speed_);
    }
}

void MapPlayback::setPlaying(bool on)
{
    if (on)
        start();
    else
        stop();
}

void MapPlayback::start()
{
    fixes_ = map_->sharedFixes();
    if (!fixes_ || fixes_->isEmpty()) {
        stop();
        return;
    }
    order_ = std::make_unique<TimelineFixes>(*fixes_);
    at_ = 0;
    clock_ = double(order_->time(0));
    paused_ = false;
    {
        const QSignalBlocker quiet(play_);
        play_->setChecked(true);
    }
    show();
    elapsed_.start();
    timer_.start();
}

void MapPlayback::stop()
{
    timer_.stop();
    const bool was = isPlaying();
    order_.reset();
    fixes_.reset();
    paused_ = false;
    {
        const QSignalBlocker quiet(play_);
        play_->setChecked(false);
    }
    if (was) {
        map_->setMarker(-1, QString());
        timeline_->setPlayhead(std::nullopt);
    }
}

void MapPlayback::togglePause()
{
    if (!isPlaying())
        return;
    if (paused_ && at_ + 1 >= order_->size()) {
        // From the start again.
        at_ = 0;
        clock_ = double(order_->time(0));
        show();
    }
    paused_ = !paused_;
    if (paused_) {
        timer_.stop();
    } else {
        elapsed_.start();
        timer_.start();
    }
}

void MapPlayback::advance(qint64 ms)
{
    if (!isPlaying() || paused_)
        return;
    const qsizetype n = order_->size();
    clock_ += double(ms) * double(speed_) / 1000.0;
    while (at_ + 1 < n && double(order_->time(at_ + 1)) <= clock_)
        ++at_;
    if (at_ + 1 >= n) {
        clock_ = double(order_->time(at_));
        paused_ = true;
        timer_.stop();
    } else if (double(order_->time(at_ + 1)) - clock_ > double(speed_)) {
        // A long wait for the next fix takes a second.
        clock_ = double(order_->time(at_ + 1) - speed_);
    }
    show();
}

void MapPlayback::show()
{
    const qsizetype fix = order_->fixIndex(at_);
    const QDateTime date = DateServices::dateFromTimestamp(fixes_->time(fix));
    map_->setMarker(fix,
        DateServices::shortDateText(date) + QLatin1Char(' ') + DateServices::timeOfDayText(date));
    if (!map_->showsFix(fix, kFollowMargin))
        map_->centreOn(fix);
    timeline_->setPlayhead(qint64(clock_));
}

bool MapPlayback::eventFilter(QObject *watched, QEvent *event)
{
    if (isPlaying() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Space) {
            togglePause();
            return true;
        }
        if (key == Qt::Key_Escape) {
            stop();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
