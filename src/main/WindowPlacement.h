#pragma once

class QWidget;

namespace tarnvell {

// Puts a window's client area in the middle of the primary screen's available area. The client area is
// placed, not the frame: the frame's size is known only once a window manager has framed the window, so
// placing the frame would put a window somewhere else on its first showing than on the ones after.
void centreOnScreen(QWidget& window);

}  // namespace tarnvell
