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

// "bmp转tiff": loads the source into the scratch picture by its extension and writes its bitmap. A 24- or
// 32-bit BMP file is read row block by row block as the writer goes, never loaded whole; other bitmaps' rows
// go to the writer without a copy. Either way the scratch picture is left holding an empty bitmap.
void BmpToTiffFile(TPicture& scratch, const std::string& source, const std::string& target);

}  // namespace tarnvell
