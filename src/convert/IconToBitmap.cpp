#include "convert/IconToBitmap.h"

#include <stdexcept>

// Not built yet: the icon conversion replaces this file.
namespace tarnvell {
void IconToBitmapFile(TPicture&, const std::string&, const std::string&) {
    throw std::logic_error("ico转bmp is not built yet");
}
}  // namespace tarnvell
