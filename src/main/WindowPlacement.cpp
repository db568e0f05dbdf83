#include "main/WindowPlacement.h"

#include <QGuiApplication>
#include <QMargins>
#include <QRect>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <algorithm>

namespace tarnvell {

namespace {

// The frame around the client area: the window manager's own once the window has been framed, otherwise
// a title bar of the style's height and thin borders.
QMargins frameOf(const QWidget& window) {
    const QRect frame = window.frameGeometry(), client = window.geometry();
    if (window.testAttribute(Qt::WA_WState_Created) && frame != client)
        return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                frame.bottom() - client.bottom()};
    constexpr int kBorder = 4;
    const int titleBar = window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window);
    return {kBorder, titleBar + kBorder, kBorder, kBorder};
}

}  // namespace

void centreOnScreen(QWidget& window) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect area = screen->availableGeometry();
    const QMargins frame = frameOf(window);
    const QRect room = area.marginsRemoved(frame);  // where the client area may lie

    window.setMinimumSize(window.minimumSize().boundedTo(room.size()));
    QRect client(QPoint(), window.size().boundedTo(room.size()));
    client.moveCenter(area.center());
    client.moveLeft(std::clamp(client.left(), room.left(), room.right() + 1 - client.width()));
    client.moveTop(std::clamp(client.top(), room.top(), room.bottom() + 1 - client.height()));
    window.setGeometry(client);
}

}  // namespace tarnvell
