#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnvell {
class BgrRowReader;
class StoredRows;
}  // namespace tarnvell

namespace tarnvell::jpeg {

// An image to compress: `top` is the stored row of image row 0, `step` bytes lead from one image row to the
// next (negative when the rows are stored bottom-up). Without a `reader` each row holds `width` blue, green,
// red pixels; with one, rows of any other DIB format are read through it, one at a time, so that no 24-bit
// copy of the whole image is made.
// With `rows`, the image's rows come from there instead, each as `width` blue, green, red pixels (`top`,
// `step` and `reader` are then not used).
struct BgrImage {
    const std::uint8_t* top;
    std::ptrdiff_t step;
    int width;
    int height;
    const BgrRowReader* reader = nullptr;
    StoredRows* rows = nullptr;
};

// Compresses the image into a baseline JFIF file at `quality`, with the program's fixed settings:
// RGB input, libjpeg's defaults, jpeg_set_quality with force_baseline, the floating-point DCT, all tables
// written. Returns the whole JPEG data; throws EJPEG when libjpeg reports an error.
std::vector<std::uint8_t> compressJpeg(const BgrImage& image, int quality);

}  // namespace tarnvell::jpeg
