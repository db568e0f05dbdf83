#include "convert/JpegConversions.h"

#include <stdexcept>

// Not built yet: the JPEG conversions replace this file.
namespace tarnvell {
void BitmapToJpegFile(TPicture&, const std::string&, const std::string&, const std::string&) {
    throw std::logic_error("bmp转jpg is not built yet");
}
void JpegToBitmapFile(const std::string&, const std::string&) { throw std::logic_error("jpg转bmp is not built yet"); }
}  // namespace tarnvell
