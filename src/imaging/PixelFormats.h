#pragma once

#include <array>
#include <cstdint>

#include "imaging/Bitmap.h"

// What the pixels of a DIB row hold, read back as blue, green and red bytes.
namespace tarnvell {

// The pixel format of a bitmap, from its kind and header, whether or not it has pixels yet.
TPixelFormat pixelFormatOf(bool deviceDependent, const BitmapInfoHeader& header, const ColourMasks& masks);

// Reads stored rows of one DIB format as blue, green, red triples: indexed pixels through the colour
// table, 16-bit pixels through their masks (5-5-5 without), 32-bit pixels through their masks or by
// dropping the fourth byte. A colour field narrower than 8 bits is widened by repeating its high bits
// (5 bits abcde become abcdeabc), so that full intensity stays 255; a wider one keeps its top 8 bits.
class BgrRowReader {
public:
    // `colours` is the 256-entry table, zero past the bitmap's own entries, so that any index is safe.
    BgrRowReader(const BitmapInfoHeader& header, const ColourMasks& masks,
                 const std::array<RGBQuad, 256>& colours);

    // Reads `width` pixels of `row` into 3 x width bytes at `bgr`.
    void read(const std::uint8_t* row, int width, std::uint8_t* bgr) const;

private:
    struct Field {
        std::uint32_t mask = 0;
        int shift = 0;
        int bits = 0;
        std::array<std::uint8_t, 256> widened{};  // for bits <= 8: field value -> 8-bit intensity
        std::uint8_t value(std::uint32_t pixel) const;
    };
    void readMasked(const std::uint8_t* row, int width, std::uint8_t* bgr) const;

    int bitCount_;
    bool masked_;
    std::array<Field, 3> fields_;  // red, green, blue
    const std::array<RGBQuad, 256>& colours_;
};

}  // namespace tarnvell
