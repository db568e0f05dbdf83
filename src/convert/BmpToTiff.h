#pragma once

#include <string>

namespace tarnvell {

class TBitmap;
class TPicture;
class TStream;

// Writes the bitmap as an uncompressed little-endian TIFF file of one strip into the stream, which is
// positioned at its start: the palette kind for 1-, 4- and 8-bit DIBs, the RGB kind for deeper ones.
// An empty bitmap writes nothing.
void BitmapToTiffStream(TStream& stream, const TBitmap& bitmap);

// Creates (or replaces) the file and writes the bitmap into it; the file is closed on every path.
void BitmapToTiffFile(const std::string& path, const TBitmap& bitmap);

// "bmp转tiff": loads the source into the scratch picture by its extension and writes its bitmap; errors of
// the load come before the target is created. A 24- or 32-bit BMP file without bit fields, all in the file
// cache or stored top-down, is read a block of rows at a time as the writer goes instead, never loaded whole;
// other bitmaps' rows go to the writer without a copy. Once the file is written the scratch picture holds an
// empty bitmap.
void BmpToTiffFile(TPicture& scratch, const std::string& source, const std::string& target);

}  // namespace tarnvell
