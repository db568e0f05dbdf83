#pragma once

#include <cstdint>
#include <vector>

namespace tarnvell {
class RowSource;
}  // namespace tarnvell

namespace tarnvell::jpeg {

// Compresses the rows into a baseline JFIF file at `quality`, with the program's fixed settings: RGB input,
// libjpeg's defaults, jpeg_set_quality with force_baseline, the floating-point DCT, all tables written. Rows
// of any DIB format are read as converting the bitmap to 24 bits reads them, one at a time as libjpeg takes
// them. Returns the whole JPEG data; throws EJPEG when libjpeg reports an error, and passes on what the rows
// raise.
std::vector<std::uint8_t> compressJpeg(RowSource& rows, int quality);

}  // namespace tarnvell::jpeg
