/*
 * Shows a busy bar and a running count in the status bar while a Work object lives. Its
 * constructor calls begin, which restarts the clock, and its destructor calls end, which hides the
 * widgets. In between, progressed uses that clock to decide whether to return at once, only handle
 * waiting events, or update the widgets as well.
 */
#include "WorkIndicator.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QStatusBar>

WorkIndicator::WorkIndicator(QStatusBar *statusBar, QObject *parent)
    : QObject(parent)
    , statusBar_(statusBar)
    , bar_(new QProgressBar(statusBar))
    , label_(new QLabel(statusBar))
{
    // How many fixes a load will read is not known before it ends: the bar shows activity.
    bar_->setRange(0, 0);
    bar_->setMaximumWidth(160);
    bar_->setTextVisible(false);
    label_->setTextFormat(Qt::PlainText);
    statusBar_->addPermanentWidget(label_);
    statusBar_->addPermanentWidget(bar_);
    bar_->hide();
    label_->hide();
}

WorkIndicator::~WorkIndicator() = default;

WorkIndicator::Work::Work(WorkIndicator &indicator)
    : indicator_(indicator)
    , scope_(&indicator)
{
    indicator_.begin();
}

WorkIndicator::Work::~Work()
{
    indicator_.end();
}

void WorkIndicator::begin()
{
    // Set before started is emitted, so that directly connected slots already find isBusy() true;
    // end clears it before finished likewise.
    busy_ = true;
    clock_.start();
    lastPaint_ = 0;
    emit started();
}

void WorkIndicator::end()
{
    bar_->hide();
    label_->hide();
    busy_ = false;
    emit finished();
}

void WorkIndicator::progressed(WorkProgress::Phase phase, qint64 fixes)
{
    const qint64 now = clock_.elapsed();
    // With the default 300 and 50 ms, a call at 20 ms returns here; one at 60 ms handles events
    // but shows nothing yet.
    if (now - lastPaint_ < paintEveryMs_)
        return;
    lastPaint_ = now;
    if (now >= showAfterMs_) {
        const QString count = QLocale().toString(fixes);
        label_->setText(phase == WorkProgress::Phase::Reading ? qtTrId("FixesRead").arg(count)
                                                              : qtTrId("FixesWritten").arg(count));
        label_->show();
        bar_->show();
    }
    QCoreApplication::processEvents(
        QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
}
