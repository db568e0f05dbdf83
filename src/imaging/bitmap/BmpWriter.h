#pragma once

#include "imaging/dib/DibTypes.h"

// Writing a BMP file: the 14-byte BITMAPFILEHEADER, the DIB's info block, then its pixel array.
namespace tarnvell {

class TStream;

// Writes the file header and the info block (header, masks, colour table) of the BMP file of a DIB with this
// layout, whose pixel array, stride x height bytes in storage order, follows them directly. The colour count
// written is the table's own for 1, 4 and 8 bits, and goes into biClrUsed; biSizeImage is the pixel array's
// size. TBitmap::SaveToStream writes its bitmap so; a writer that makes the rows a band at a time writes them
// after these headers.
void writeBmpHeaders(TStream& stream, const DibLayout& layout);

}  // namespace tarnvell
