#include "imaging/dib/DibRowReader.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "imaging/io/Errors.h"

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
constexpr ColourMasks kMasks888 = {0x00FF0000, 0x0000FF00, 0x000000FF};

// The red, green and blue masks a 16- or 32-bit row is read through: its own for BI_BITFIELDS, otherwise the
// fixed layouts (5-5-5 for 16 bits, 8-8-8 for 32).
ColourMasks masksOf(const DibLayout& layout) {
    if (layout.header.biCompression == BI_BITFIELDS) return layout.masks;
    return layout.header.biBitCount == 16 ? kMasks555 : kMasks888;
}

// Stores `width` pixels as three bytes each at `out`, pixel x taken from the four bytes at `source(x)` (three
// colour bytes and a spare one: a table entry or a 32-bit pixel). Every pixel but the last is copied as all
// four bytes at once, its spare byte landing where the next pixel's first byte then goes; the last is copied
// byte by byte, so that nothing past the row is written.
template <typename Source> void putQuads(std::uint32_t width, std::uint8_t* out, Source source) {
    if (width == 0) return;
    const std::uint32_t last = width - 1;
    for (std::uint32_t x = 0; x < last; ++x)
        std::memcpy(out + 3 * std::size_t{x}, source(x), 4);
    std::memcpy(out + 3 * std::size_t{last}, source(last), 3);
}

}  // namespace

std::uint8_t DibRowReader::Field::value(std::uint32_t pixel) const {
    const std::uint32_t v = (pixel & mask) >> shift;
    return bits <= 8 ? widened[v] : static_cast<std::uint8_t>(v >> (bits - 8));
}

DibRowReader::DibRowReader(const DibLayout& layout, ChannelOrder order)
    : width_(layout.width()), read_(readFor(layout, order)) {
    const std::size_t entries = std::min<std::size_t>(layout.colourTable.size(), colours_.size());
    std::copy_n(layout.colourTable.begin(), entries, colours_.begin());
    if (order == ChannelOrder::RedFirst)
        for (RGBQuad& colour : colours_)
            std::swap(colour.rgbBlue, colour.rgbRed);
    setFields(masksOf(layout), order);
}

void DibRowReader::setFields(const ColourMasks& masks, ChannelOrder order) {
    const bool redFirst = order == ChannelOrder::RedFirst;
    const std::array<std::uint32_t, 3> inOrder = {masks[redFirst ? 0 : 2], masks[1], masks[redFirst ? 2 : 0]};
    for (std::size_t i = 0; i < 3; ++i) {
        Field& field = fields_[i];
        field.mask = inOrder[i];
        if (field.mask == 0) continue;  // a missing field reads as 0
        field.shift = std::countr_zero(field.mask);
        field.bits = static_cast<int>(std::bit_width(field.mask)) - field.shift;  // mask != 0: 1 to 32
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

DibRowReader::Read DibRowReader::readFor(const DibLayout& layout, ChannelOrder order) {
    const bool redFirst = order == ChannelOrder::RedFirst;
    switch (layout.header.biBitCount) {
    case 1:
        return &readIndexed<1>;
    case 4:
        return &readIndexed<4>;
    case 8:
        return &readIndexed<8>;
    case 16:
        return &readMasked<2>;  // through its masks whatever they are: its rows hold two bytes a pixel
    case 24:
        return redFirst ? &swap24 : &copy24;
    case 32:
        if (masksOf(layout) != kMasks888) return &readMasked<4>;
        return redFirst ? &dropAndSwap32 : &drop32;
    default:
        throw EInvalidGraphic(Refusal::DibForm);
    }
}

template <int Bits>
void DibRowReader::readIndexed(const DibRowReader& r, const std::uint8_t* row, std::uint8_t* out) {
    static_assert(sizeof(RGBQuad) == 4);
    // Pixels run from the high bits of each byte down.
    constexpr unsigned kPerByte = 8 / Bits;
    constexpr unsigned kMask = (1u << Bits) - 1;
    putQuads(r.width_, out, [&](std::uint32_t x) {
        const unsigned shift = Bits * (kPerByte - 1 - x % kPerByte);
        return &r.colours_[(row[x / kPerByte] >> shift) & kMask];
    });
}

void DibRowReader::copy24(const DibRowReader& r, const std::uint8_t* row, std::uint8_t* out) {
    std::memcpy(out, row, 3 * std::size_t{r.width_});
}

void DibRowReader::swap24(const DibRowReader& r, const std::uint8_t* row, std::uint8_t* out) {
    swapRedAndBlue(row, out, r.width_);
}

void DibRowReader::drop32(const DibRowReader& r, const std::uint8_t* row, std::uint8_t* out) {
    putQuads(r.width_, out, [&](std::uint32_t x) { return row + 4 * std::size_t{x}; });
}

void DibRowReader::dropAndSwap32(const DibRowReader& r, const std::uint8_t* row, std::uint8_t* out) {
    for (std::uint32_t x = 0; x < r.width_; ++x, row += 4, out += 3) {
        out[0] = row[2];
        out[1] = row[1];
        out[2] = row[0];
    }
}

template <int Bytes>
void DibRowReader::readMasked(const DibRowReader& r, const std::uint8_t* row, std::uint8_t* out) {
    for (std::uint32_t x = 0; x < r.width_; ++x, row += Bytes, out += 3) {
        std::uint32_t pixel = 0;
        for (int i = 0; i < Bytes; ++i)
            pixel |= std::uint32_t{row[i]} << (8 * i);
        out[0] = r.fields_[0].value(pixel);
        out[1] = r.fields_[1].value(pixel);
        out[2] = r.fields_[2].value(pixel);
    }
}

}  // namespace tarnvell
