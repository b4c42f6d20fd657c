#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>

class MapFixes;
class MapView;
class QAction;
class QMenu;
class TimelineFixes;
class TimelineView;

// Plays the map's fixes back in time order: a marker moves from fix to fix on the map (which
// follows it out of the view), the fix's time shows over the legend and a line on the
// timeline. Time runs at the speed chosen (an hour, a day or a week per second); a wait for
// the next fix longer than a second is cut to one. At the last fix it pauses; Space pauses
// and goes on (from the start again at the end), Escape stops, while the map or the timeline
// has the keys. New fixes on the map stop it.
class MapPlayback final : public QObject {
    Q_OBJECT
public:
    MapPlayback(MapView *map, TimelineView *timeline, QAction *play, QMenu *speeds,
        QObject *parent = nullptr);
    ~MapPlayback() override;

    bool isPlaying() const { return bool(order_); }
    bool isPaused() const { return paused_; }
    // The map's index of the fix shown; -1 while not playing.
    qsizetype currentFix() const;
    // Milliseconds of the fixes' time per second of playback.
    qint64 speed() const { return speed_; }
    void setSpeed(qint64 msPerSecond);

public slots:
    void start();
    void stop();
    void togglePause();
    // Moves on by `ms` of real time at the speed chosen.
    void advance(qint64 ms);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setPlaying(bool on);
    void show();

    MapView *map_;
    TimelineView *timeline_;
    QAction *play_;
    QList<QAction *> speedActions_;
    std::shared_ptr<const MapFixes> fixes_;
    std::unique_ptr<TimelineFixes> order_;
    qsizetype at_ = 0;
    double clock_ = 0; // milliseconds since the reference date
    qint64 speed_ = 86400LL * 1000;
    bool paused_ = false;
    QTimer timer_;
    QElapsedTimer elapsed_;
};
