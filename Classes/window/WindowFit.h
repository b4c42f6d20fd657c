#pragma once

#include <QList>
#include <QRect>

class QScreen;
class QSplitter;
class QWidget;

// Keeps a window on the screen it opens on: a stored size larger than the screen (another
// monitor, a scale factor, a crafted value) would put its buttons and status bar out of reach.
namespace WindowFit {

// The rectangle moved and shrunk into `available`, as little as it takes.
QRect fitted(const QRect &rect, const QRect &available);
// Sizes along a splitter whose sum may not exceed `room`: shrunk in proportion, each kept at
// `minimums` where there is room for them.
QList<int> fittedSizes(const QList<int> &sizes, int room, const QList<int> &minimums);

// The screen a top-level window opens on: the one under its middle, or the primary one when
// that screen is gone.
QScreen *screenOf(const QWidget *window);
// Fits a top-level window, neither maximized nor full screen, into the available geometry of
// its screen, and then every splitter in it into the window.
void fitToScreen(QWidget *window);
// Fits a splitter's sizes into its window's width or height.
void fitSplitter(QSplitter *splitter);

} // namespace WindowFit
