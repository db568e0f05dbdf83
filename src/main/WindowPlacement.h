#pragma once

class QWidget;

namespace tarnvell {

// Puts a window's client area in the middle of the primary screen's available area, inside that area with
// its frame: at any screen size and scale the title bar can be reached and the whole window seen. A window
// larger than the area is made to fit it, and its minimum size is brought within it too, so that the user
// can still make it fit by hand.
//
// The client area is placed, not the frame: the frame's size is known only once a window manager has
// framed the window, so placing the frame would put a window somewhere else on its first showing than on
// the ones after. Where the frame must be allowed for (a screen with little room to spare), a window that
// has not been framed yet counts on a title bar of the style's height.
void centreOnScreen(QWidget& window);

}  // namespace tarnvell
