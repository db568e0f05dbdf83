#include "BitmapTestSupport.h"

#include <cstring>
#include <stdexcept>

#include "imaging/PixelStore.h"
#include "imaging/Streams.h"

namespace tarnvell {

void PrintTo(const RGBQuad& colour, std::ostream* out) {
    *out << "rgb(" << int(colour.rgbRed) << ", " << int(colour.rgbGreen) << ", " << int(colour.rgbBlue)
         << "; " << int(colour.rgbReserved) << ")";
}

}  // namespace tarnvell

namespace tarnvell::test {

ByteWriter& ByteWriter::u8(std::uint8_t value) {
    bytes_.push_back(value);
    return *this;
}

ByteWriter& ByteWriter::u16(std::uint16_t value) {
    return u8(static_cast<std::uint8_t>(value)).u8(static_cast<std::uint8_t>(value >> 8));
}

ByteWriter& ByteWriter::u32(std::uint32_t value) {
    return u16(static_cast<std::uint16_t>(value)).u16(static_cast<std::uint16_t>(value >> 16));
}

ByteWriter& ByteWriter::repeat(const std::vector<std::uint8_t>& pattern, std::size_t times) {
    for (std::size_t i = 0; i < times; ++i)
        bytes_.insert(bytes_.end(), pattern.begin(), pattern.end());
    return *this;
}

BitmapInfoHeader dibHeader(int width, int height, int bitCount, std::uint32_t compression,
                           std::uint32_t coloursUsed) {
    BitmapInfoHeader header;
    header.biWidth = width;
    header.biHeight = height;
    header.biBitCount = static_cast<std::uint16_t>(bitCount);
    header.biCompression = compression;
    header.biClrUsed = coloursUsed;
    return header;
}

TBitmap makeDib(const BitmapInfoHeader& header, const std::vector<std::vector<std::uint8_t>>& storedRows,
                std::vector<RGBQuad> colourTable, const ColourMasks& masks) {
    const std::size_t stride = dibStride(header.biWidth, header.biBitCount);
    std::vector<std::uint8_t> pixels;
    for (const auto& row : storedRows) {
        if (row.size() != stride) throw std::invalid_argument("stored row of the wrong length");
        pixels.insert(pixels.end(), row.begin(), row.end());
    }
    return TBitmap::fromDib(header, masks, std::move(colourTable), std::move(pixels));
}

std::vector<std::uint8_t> savedBytes(const TBitmap& bitmap) {
    TMemoryStream stream;
    bitmap.SaveToStream(stream);
    return stream.bytes();
}

RGBQuad pixel24(const TBitmap& bitmap, int x, int y) {
    const std::uint8_t* at = bitmap.ScanLine(y) + 3 * x;
    return RGBQuad{at[0], at[1], at[2], 0};
}

}  // namespace tarnvell::test
