#pragma once

#include "core/WorkProgress.h"

#include <QElapsedTimer>
#include <QObject>

class QLabel;
class QProgressBar;
class QStatusBar;

// Long work on the main thread with the window still painted. Work that runs longer than
// kShowAfterMs shows a progress bar and the fixes read or written in the status bar, and
// every kPaintEveryMs the window handles what waits for it except user input and sockets:
// paints, exposures, resizes. Whatever else could run meanwhile (a map refresh, another load
// or export, a tile server's answer) asks isBusy() and waits for finished().
class WorkIndicator final : public QObject, public WorkProgress::Listener {
    Q_OBJECT
public:
    static constexpr int kShowAfterMs = 300;
    static constexpr int kPaintEveryMs = 50;

    explicit WorkIndicator(QStatusBar *statusBar, QObject *parent = nullptr);
    ~WorkIndicator() override;

    bool isBusy() const { return busy_; }
    // Other times than the constants (tests).
    void setIntervals(int showAfterMs, int paintEveryMs)
    {
        showAfterMs_ = showAfterMs;
        paintEveryMs_ = paintEveryMs;
    }
    // Shown while long work lasts.
    QProgressBar *progressBar() const { return bar_; }

    // One piece of long work, for the scope's life; pieces do not nest.
    class Work {
    public:
        explicit Work(WorkIndicator &indicator);
        ~Work();
        Work(const Work &) = delete;
        Work &operator=(const Work &) = delete;

    private:
        WorkIndicator &indicator_;
        WorkProgress::Scope scope_;
    };

    void progressed(WorkProgress::Phase phase, qint64 fixes) override;

signals:
    void started();
    void finished();

private:
    void begin();
    void end();

    QStatusBar *statusBar_;
    QProgressBar *bar_;
    QLabel *label_;
    QElapsedTimer clock_;
    qint64 lastPaint_ = 0;
    int showAfterMs_ = kShowAfterMs;
    int paintEveryMs_ = kPaintEveryMs;
    bool busy_ = false;
};
