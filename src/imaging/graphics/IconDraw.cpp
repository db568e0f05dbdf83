#include "imaging/graphics/IconDraw.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "imaging/bitmap/Bitmap.h"
#include "imaging/graphics/IconDecoder.h"

namespace tarnvell {

namespace {

// The columns of image row `imageY` that fall inside a bitmap `bitmapWidth` wide when drawn at `x`, written
// into `row` (the bitmap's row at that height), whose pixels are `bytesPerPixel` bytes: blue, green, red
// first.
void drawRow(const IconImage& image, int imageY, int x, int bitmapWidth, std::uint8_t* row,
             std::size_t bytesPerPixel) {
    // In 64 bits: x may be any int. The columns drawn lie inside both the image and the bitmap.
    const std::int64_t first = std::max<std::int64_t>(0, -std::int64_t{x});
    const std::int64_t last = std::min<std::int64_t>(image.width, std::int64_t{bitmapWidth} - x);
    for (std::int64_t ix = first; ix < last; ++ix) {
        const std::size_t at = static_cast<std::size_t>(imageY) * static_cast<std::size_t>(image.width) +
                               static_cast<std::size_t>(ix);
        const std::uint8_t* colour = &image.colour[4 * at];
        std::uint8_t* pixel = row + static_cast<std::size_t>(x + ix) * bytesPerPixel;
        if (image.hasAlpha) {
            const unsigned alpha = colour[3];
            for (std::size_t c = 0; c < 3; ++c)
                pixel[c] =
                    static_cast<std::uint8_t>((colour[c] * alpha + pixel[c] * (255 - alpha) + 127) / 255);
        } else {
            const std::uint8_t andMask = image.mask[at] != 0 ? 0xFF : 0x00;
            for (std::size_t c = 0; c < 3; ++c)
                pixel[c] = static_cast<std::uint8_t>((pixel[c] & andMask) ^ colour[c]);
        }
    }
}

// The rows of the image that fall inside a bitmap `bitmapHeight` high when drawn at `y`; rowAt(bitmapRow)
// gives the bitmap's row.
template <typename RowAt>
void drawRows(const IconImage& image, int x, int y, int bitmapWidth, int bitmapHeight,
              std::size_t bytesPerPixel, RowAt rowAt) {
    // In 64 bits: y may be any int. The rows drawn lie inside both the image and the bitmap.
    const std::int64_t first = std::max<std::int64_t>(0, -std::int64_t{y});
    const std::int64_t last = std::min<std::int64_t>(image.height, std::int64_t{bitmapHeight} - y);
    for (std::int64_t iy = first; iy < last; ++iy)
        drawRow(image, static_cast<int>(iy), x, bitmapWidth, rowAt(static_cast<int>(y + iy)), bytesPerPixel);
}

}  // namespace

void drawIconImage(const IconImage& image, TBitmap& onto, int x, int y) {
    if (!onto.HasImage()) return;
    const int width = onto.Width();
    const int height = onto.Height();

    if (onto.IsDeviceDependent()) {
        // The display's pixels: 32 bits, bottom row first. Drawn on a copy that then becomes the bitmap's
        // store, so the bitmap stays device-dependent.
        std::vector<std::uint8_t> pixels = onto.Pixels();
        const std::size_t stride = 4 * static_cast<std::size_t>(width);
        drawRows(image, x, y, width, height, 4, [&](int row) {
            return pixels.data() + static_cast<std::size_t>(height - 1 - row) * stride;
        });
        onto = TBitmap::fromDevicePixels(width, height, std::move(pixels));
        return;
    }

    if (onto.PixelFormat() != TPixelFormat::pf24bit && onto.PixelFormat() != TPixelFormat::pf32bit)
        onto.SetPixelFormat(TPixelFormat::pf24bit);
    const std::size_t bytesPerPixel = onto.PixelFormat() == TPixelFormat::pf32bit ? 4 : 3;
    drawRows(image, x, y, width, height, bytesPerPixel, [&](int row) { return onto.ScanLine(row); });
}

}  // namespace tarnvell
