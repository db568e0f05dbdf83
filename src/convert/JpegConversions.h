#pragma once

#include <string>

#include "imaging/io/Streams.h"

namespace tarnvell {

// "bmp转jpg": reads the BMP source, compresses it at `quality` (1 to 100), and writes the JPEG data to the
// target in one write at the end. A source that loads as an empty bitmap (an empty file) is refused with
// "Bitmap image is not valid" before the target is created.
void BmpToJpegFile(const std::string& source, const TargetFile& target, int quality);

// "jpg转bmp": decodes the JPEG source a band of rows at a time into the BMP file, each band written at its
// place in the bottom-up file, so that memory does not grow with the picture. The file is that of the decoded
// bitmap (TJPEGImage::decode) saved as BMP. Errors of the header, and of a progressive file's scans, come
// before the target is created; an error in the rows of a sequential file fails the target part way.
void JpegToBmpFile(const std::string& source, const TargetFile& target);

}  // namespace tarnvell
