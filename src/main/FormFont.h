#pragma once

#include <QFont>

namespace tarnvell {

// The font of both windows and all their controls: Tahoma of 11 pixels (8 points at 96 dpi), with a
// CJK face for the Chinese texts where Tahoma has no glyphs or is not installed.
QFont formFont();

}  // namespace tarnvell
