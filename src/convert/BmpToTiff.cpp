#include "convert/BmpToTiff.h"

#include <stdexcept>

// Not built yet: the TIFF writer replaces this file.
namespace tarnvell {
void BitmapToTiffStream(TStream&, const TBitmap&) { throw std::logic_error("bmp转tiff is not built yet"); }
void BitmapToTiffFile(const std::string&, const TBitmap&) { throw std::logic_error("bmp转tiff is not built yet"); }
void BmpToTiffFile(TPicture&, const std::string&, const std::string&) {
    throw std::logic_error("bmp转tiff is not built yet");
}
}  // namespace tarnvell
