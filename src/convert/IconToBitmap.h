#pragma once

#include <string>

#include "imaging/io/Streams.h"

namespace tarnvell {

// "ico转bmp": loads the source by its extension, which is the check (an unknown extension, or a file its own
// kind refuses, stops there); takes that icon, or reads the same bytes as an icon when the extension named
// another kind; draws the best image at (0, 0) on a white bitmap of the large-icon size, and saves that as
// BMP. The file is opened once and no byte of it is read from it twice.
void IcoToBmpFile(const std::string& source, const TargetFile& target);

}  // namespace tarnvell
