#pragma once

#include <string>

#include "imaging/Streams.h"

namespace tarnvell {

class TPicture;

// "ico转bmp": checks the source by loading it into the scratch picture by its extension, loads it as an
// icon, draws the best image at (0, 0) on a white bitmap of the large-icon size, and saves that as BMP.
void IcoToBmpFile(TPicture& scratch, const std::string& source, const TargetFile& target);

}  // namespace tarnvell
