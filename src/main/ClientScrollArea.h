#pragma once

#include <QScrollArea>

namespace tarnvell {

// A window's client area in a scroll area that fills the window. Where the window is at least as large as
// the client area's minimum size, no scroll bar shows and the client area fills the window, its controls
// where the layout puts them. On a screen too small for that minimum (a large scale on a small screen), the
// client area keeps its minimum size and scrolls, so that every control can still be reached: with the
// scroll bars, the mouse wheel, and Tab, which brings the control it moves to into view.
class ClientScrollArea : public QScrollArea {
public:
    // Fills the window through a layout of its own; the client area is a new widget without a layout.
    explicit ClientScrollArea(QWidget& window);

    QWidget* client() const { return widget(); }
    // The client area's minimum size: the smallest size at which its layout fits.
    void setClientMinimumSize(const QSize& size);
    // Lays the client area out at the window's present size at once, not only once the window is first
    // shown.
    void layOutNow();
};

}  // namespace tarnvell
