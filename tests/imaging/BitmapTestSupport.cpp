/*
 * Packs integers into little-endian byte vectors, prints colours for failed checks, and turns
 * bitmaps back into plain bytes or colours that a test can compare. The wider writers go through
 * the narrower ones down to u8, so the byte order is settled in u16 and u32.
 */
#include "BitmapTestSupport.h"

#include <cstring>

#include "imaging/io/Streams.h"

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

// The low half goes first: 0x01020304 is appended as 04 03 02 01.
ByteWriter& ByteWriter::u32(std::uint32_t value) {
    return u16(static_cast<std::uint16_t>(value)).u16(static_cast<std::uint16_t>(value >> 16));
}

ByteWriter& ByteWriter::repeat(const std::vector<std::uint8_t>& pattern, std::size_t times) {
    for (std::size_t i = 0; i < times; ++i)
        bytes_.insert(bytes_.end(), pattern.begin(), pattern.end());
    return *this;
}

std::vector<std::uint8_t> savedBytes(const TBitmap& bitmap) {
    TMemoryStream stream;
    bitmap.SaveToStream(stream);
    return stream.bytes();
}

RGBQuad pixel24(const TBitmap& bitmap, int x, int y) {
    // Pixels are three bytes apart, blue first; x is not checked here.
    const std::uint8_t* at = bitmap.ScanLine(y) + 3 * x;
    return RGBQuad{at[0], at[1], at[2], 0};
}

}  // namespace tarnvell::test
