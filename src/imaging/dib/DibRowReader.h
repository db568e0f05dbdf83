#pragma once

#include <array>
#include <cstdint>

#include "imaging/dib/ChannelOrder.h"
#include "imaging/dib/DibTypes.h"

// What the pixels of a DIB row hold, read back as 8-bit colour bytes.
namespace tarnvell {

// The pixel format of a bitmap, from its kind and header, whether or not it has pixels yet.
TPixelFormat pixelFormatOf(bool deviceDependent, const BitmapInfoHeader& header, const ColourMasks& masks);

// Reads the stored rows of one DIB layout as three colour bytes a pixel, blue first (as a 24-bit DIB holds
// them) or red first (as libjpeg and TIFF take them), in one pass: indexed pixels through the colour table
// (an index past its entries is black), 16-bit pixels through their masks (5-5-5 without), 32-bit pixels
// through their masks or by dropping the fourth byte. A colour field narrower than 8 bits is widened by
// repeating its high bits (5 bits abcde become abcdeabc), so that full intensity stays 255; a wider one keeps
// its top 8 bits. The way a row is read is chosen once, from the layout's depth and masks.
class DibRowReader {
public:
    // Rows of 1, 4, 8, 16, 24 or 32 bits; any other depth is EInvalidGraphic "Bitmap image is not valid"
    // (Refusal::DibForm).
    DibRowReader(const DibLayout& layout, ChannelOrder order);

    // Reads the stored row into 3 x width bytes at `out`, and writes nothing past them.
    void read(const std::uint8_t* row, std::uint8_t* out) const { read_(*this, row, out); }

private:
    struct Field {
        std::uint32_t mask = 0;
        int shift = 0;
        int bits = 0;
        std::array<std::uint8_t, 256> widened{};  // for bits <= 8: field value -> 8-bit intensity
        std::uint8_t value(std::uint32_t pixel) const;
    };
    using Read = void (*)(const DibRowReader&, const std::uint8_t* row, std::uint8_t* out);

    void setFields(const ColourMasks& masks, ChannelOrder order);
    static Read readFor(const DibLayout& layout, ChannelOrder order);
    template <int Bits>
    static void readIndexed(const DibRowReader& r, const std::uint8_t* row, std::uint8_t* out);
    static void copy24(const DibRowReader& r, const std::uint8_t* row, std::uint8_t* out);
    static void swap24(const DibRowReader& r, const std::uint8_t* row, std::uint8_t* out);
    static void drop32(const DibRowReader& r, const std::uint8_t* row, std::uint8_t* out);
    static void dropAndSwap32(const DibRowReader& r, const std::uint8_t* row, std::uint8_t* out);
    template <int Bytes>
    static void readMasked(const DibRowReader& r, const std::uint8_t* row, std::uint8_t* out);

    std::uint32_t width_;
    // The colour table with each entry's colour bytes in the output order, zero past the declared entries,
    // so that any index is safe.
    std::array<RGBQuad, 256> colours_{};
    std::array<Field, 3> fields_;  // the masked fields of the first, second and third output byte
    Read read_;
};

}  // namespace tarnvell
