#pragma once

#include <QIcon>

namespace tarnvell {

// The program's icon: images of 16, 32, 48 and 64 pixels in 32-bit colour, built into the program.
QIcon programIcon();

}  // namespace tarnvell
