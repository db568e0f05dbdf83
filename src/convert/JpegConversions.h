#pragma once

#include <string>

#include "imaging/Streams.h"

namespace tarnvell {

class TPicture;

// "bmp转jpg": reads the BMP source, compresses it at the quality given as decimal text, and writes the
// JPEG data to the target in one write at the end. `scratch` is emptied and not otherwise used.
void BmpToJpegFile(TPicture& scratch, const std::string& source, const TargetFile& target,
                   const std::string& qualityText);

// "jpg转bmp": reads the JPEG source whole, decodes it, and writes the bitmap as a BMP file.
void JpegToBmpFile(const std::string& source, const TargetFile& target);

}  // namespace tarnvell
