#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnvell::jpeg {

// A 24-bit image to compress: `top` is image row 0, `step` bytes lead from one image row to the next
// (negative when the rows are stored bottom-up); each row holds `width` blue, green, red pixels.
struct BgrImage {
    const std::uint8_t* top;
    std::ptrdiff_t step;
    int width;
    int height;
};

// Compresses the image into a baseline JFIF file at `quality`, with the program's fixed settings:
// RGB input, libjpeg's defaults, jpeg_set_quality with force_baseline, the floating-point DCT, all tables
// written. Returns the whole JPEG data; throws EJPEG when libjpeg reports an error.
std::vector<std::uint8_t> compressJpeg(const BgrImage& image, int quality);

}  // namespace tarnvell::jpeg
