#include "WindowFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace WindowFit {

QRect fitted(const QRect &rect, const QRect &available)
{
    if (available.isEmpty())
        return rect;
    const int width = std::clamp(rect.width(), 1, available.width());
    const int height = std::clamp(rect.height(), 1, available.height());
    const int x = std::clamp(rect.x(), available.left(), available.right() + 1 - width);
    const int y = std::clamp(rect.y(), available.top(), available.bottom() + 1 - height);
    return {x, y, width, height};
}

QList<int> fittedSizes(const QList<int> &sizes, int room, const QList<int> &minimums)
{
    qint64 sum = 0;
    for (int size : sizes)
        sum += std::max(size, 0);
    if (room <= 0 || sum <= room || sizes.isEmpty())
        return sizes;
    QList<int> out;
    qint64 minimum = 0;
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        out.append(int(std::max(sizes[i], 0) * qint64(room) / sum));
        minimum += std::max(minimums.value(i), 0);
    }
    // What rounding down left over goes to the largest.
    qint64 left = room;
    for (int size : out)
        left -= size;
    *std::max_element(out.begin(), out.end()) += int(left);
    if (minimum > room)
        return out;
    // Those below their minimum get it, taken from the largest.
    for (qsizetype i = 0; i < out.size(); ++i) {
        const int want = std::max(minimums.value(i), 0);
        while (out[i] < want) {
            const auto largest = std::max_element(out.begin(), out.end()) - out.begin();
            const int spare = out[largest] - std::max(minimums.value(largest), 0);
            if (largest == i || spare <= 0)
                break;
            const int moved = std::min(spare, want - out[i]);
            out[largest] -= moved;
            out[i] += moved;
        }
    }
    return out;
}

QScreen *screenOf(const QWidget *window)
{
    QScreen *screen = QGuiApplication::screenAt(window->geometry().center());
    return screen ? screen : QGuiApplication::primaryScreen();
}

void fitSplitter(QSplitter *splitter)
{
    const QWidget *window = splitter->window();
    const bool across = splitter->orientation() == Qt::Horizontal;
    // The handles take their room too.
    const int room = (across ? window->width() : window->height())
        - splitter->handleWidth() * std::max(0, splitter->count() - 1);
    QList<int> minimums;
    for (int i = 0; i < splitter->count(); ++i) {
        const QWidget *part = splitter->widget(i);
        const QSize least = part->minimumSizeHint().expandedTo(part->minimumSize());
        minimums.append(across ? least.width() : least.height());
    }
    const QList<int> sizes = splitter->sizes();
    const QList<int> fit = fittedSizes(sizes, room, minimums);
    if (fit != sizes)
        splitter->setSizes(fit);
}

namespace {

// The window's frame around its geometry: as the desktop draws it once shown, guessed before.
QMargins frameOf(const QWidget *window)
{
    const QRect inner = window->geometry();
    const QRect outer = window->frameGeometry();
    if (window->isVisible() && outer != inner)
        return {inner.left() - outer.left(), inner.top() - outer.top(),
            outer.right() - inner.right(), outer.bottom() - inner.bottom()};
    const int title = window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window);
    constexpr int kBorder = 4;
    return {kBorder, std::max(title, kBorder), kBorder, kBorder};
}

} // namespace

void fitToScreen(QWidget *window)
{
    if (!(window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
        if (QScreen *screen = screenOf(window)) {
            const QRect room = screen->availableGeometry().marginsRemoved(frameOf(window));
            const QRect fit = fitted(window->geometry(), room);
            if (fit != window->geometry())
                window->setGeometry(fit);
        }
    }
    for (QSplitter *splitter : window->findChildren<QSplitter *>())
        fitSplitter(splitter);
}

} // namespace WindowFit
