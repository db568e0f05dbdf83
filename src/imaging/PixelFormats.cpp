#include "imaging/PixelFormats.h"

#include <bit>
#include <cstring>

namespace tarnvell {

TPixelFormat pixelFormatOf(bool deviceDependent, const BitmapInfoHeader& header, const ColourMasks& masks) {
    if (deviceDependent) return TPixelFormat::pfDevice;
    switch (header.biBitCount) {
    case 1:
        return TPixelFormat::pf1bit;
    case 4:
        return TPixelFormat::pf4bit;
    case 8:
        return TPixelFormat::pf8bit;
    case 16:
        if (header.biCompression == BI_RGB) return TPixelFormat::pf15bit;
        return masks[1] == 0x07E0 ? TPixelFormat::pf16bit : TPixelFormat::pfCustom;
    case 24:
        return TPixelFormat::pf24bit;
    case 32:
        return header.biCompression == BI_RGB ? TPixelFormat::pf32bit : TPixelFormat::pfCustom;
    default:
        return TPixelFormat::pfCustom;
    }
}

namespace {

constexpr ColourMasks kMasks555 = {0x7C00, 0x03E0, 0x001F};

}  // namespace

std::uint8_t BgrRowReader::Field::value(std::uint32_t pixel) const {
    const std::uint32_t v = (pixel & mask) >> shift;
    return bits <= 8 ? widened[v] : static_cast<std::uint8_t>(v >> (bits - 8));
}

BgrRowReader::BgrRowReader(const BitmapInfoHeader& header, const ColourMasks& masks,
                           const std::array<RGBQuad, 256>& colours)
    : bitCount_(header.biBitCount),
      masked_(header.biBitCount == 16 || (header.biBitCount == 32 && header.biCompression == BI_BITFIELDS)),
      colours_(colours) {
    const ColourMasks& used = header.biCompression == BI_BITFIELDS ? masks : kMasks555;
    for (std::size_t i = 0; i < 3; ++i) {
        Field& field = fields_[i];
        field.mask = used[i];
        if (field.mask == 0) continue;  // a missing field reads as 0
        field.shift = std::countr_zero(field.mask);
        field.bits = std::bit_width(field.mask) - field.shift;
        if (field.bits > 8) continue;
        // v of `bits` bits goes to the top of the byte, then copies of itself fill the bits below it.
        for (std::uint32_t v = 0; v < (1u << field.bits); ++v) {
            std::uint32_t out = v << (8 - field.bits);
            for (int have = field.bits; have < 8; have += field.bits)
                out |= out >> have;
            field.widened[v] = static_cast<std::uint8_t>(out);
        }
    }
}

namespace {

// Stores `width` pixels as blue, green, red triples at `bgr`, pixel x taken from the four bytes at
// `source(x)` (blue, green, red and a spare byte: a table entry or a 32-bit pixel). Every pixel but the last
// is copied as all four bytes at once, its spare byte landing where the next pixel's blue then goes; the
// last is copied byte by byte, so that nothing past the row is written.
template <typename Source> void putQuads(int width, std::uint8_t* bgr, Source source) {
    if (width <= 0) return;
    const int last = width - 1;
    for (int x = 0; x < last; ++x)
        std::memcpy(bgr + 3 * static_cast<std::size_t>(x), source(x), 4);
    std::memcpy(bgr + 3 * static_cast<std::size_t>(last), source(last), 3);
}

}  // namespace

void BgrRowReader::read(const std::uint8_t* row, int width, std::uint8_t* bgr) const {
    static_assert(sizeof(RGBQuad) == 4);
    if (masked_) {
        readMasked(row, width, bgr);
        return;
    }
    switch (bitCount_) {
    case 1:
        putQuads(width, bgr, [&](int x) { return &colours_[(row[x >> 3] >> (7 - (x & 7))) & 1u]; });
        break;
    case 4:
        putQuads(width, bgr,
                 [&](int x) { return &colours_[(row[x >> 1] >> ((x & 1) != 0 ? 0 : 4)) & 0x0Fu]; });
        break;
    case 8:
        putQuads(width, bgr, [&](int x) { return &colours_[row[x]]; });
        break;
    case 24:
        std::memcpy(bgr, row, 3 * static_cast<std::size_t>(width));
        break;
    case 32:
        putQuads(width, bgr, [&](int x) { return row + 4 * static_cast<std::size_t>(x); });
        break;
    default:
        break;
    }
}

void BgrRowReader::readMasked(const std::uint8_t* row, int width, std::uint8_t* bgr) const {
    const std::size_t bytes = static_cast<std::size_t>(bitCount_ / 8);
    for (int x = 0; x < width; ++x, row += bytes, bgr += 3) {
        std::uint32_t pixel = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            pixel |= std::uint32_t{row[i]} << (8 * i);
        bgr[0] = fields_[2].value(pixel);
        bgr[1] = fields_[1].value(pixel);
        bgr[2] = fields_[0].value(pixel);
    }
}

}  // namespace tarnvell
