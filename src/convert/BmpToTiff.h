#pragma once

#include <string>

#include "imaging/io/Streams.h"

namespace tarnvell {

class TBitmap;

// Writes the bitmap as an uncompressed little-endian TIFF file of one strip into the stream, which is
// positioned at its start: the palette kind for 1-, 4- and 8-bit DIBs, the RGB kind for deeper ones.
// An empty bitmap writes nothing.
void BitmapToTiffStream(TStream& stream, const TBitmap& bitmap);

// Creates (or replaces) the file and writes the bitmap into it; the file is closed on every path.
void BitmapToTiffFile(const TargetFile& target, const TBitmap& bitmap);

// "bmp转tiff": writes the BMP source as a TIFF file; errors of reading its headers come before the target is
// created. A BMP file's rows are read from the file as the writer comes to them (a run-length file is
// decoded first), never loaded whole. A source of another kind is loaded by its extension and refused, as
// only a bitmap can be written; so is an empty bitmap (an empty file), with "Bitmap image is not valid"
// before the target is created. The source must not be the target (runConversion refuses that first).
void BmpToTiffFile(const std::string& source, const TargetFile& target);

}  // namespace tarnvell
