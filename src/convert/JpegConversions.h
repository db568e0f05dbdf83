#pragma once

#include <string>

#include "imaging/Streams.h"

namespace tarnvell {

class TPicture;

// "bmp转jpg": reads the BMP source, compresses it at the quality given as decimal text, and writes the
// JPEG data to the target in one write at the end. A source that loads as an empty bitmap (an empty file)
// is refused with "Bitmap image is not valid" before the target is created. `scratch` is emptied and not
// otherwise used.
void BitmapToJpegFile(TPicture& scratch, const std::string& source, const TargetFile& target,
                      const std::string& qualityText);

// "jpg转bmp": reads the JPEG source whole, decodes it, and writes the bitmap as a BMP file.
void JpegToBitmapFile(const std::string& source, const TargetFile& target);

}  // namespace tarnvell
