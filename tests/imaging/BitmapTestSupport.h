#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "imaging/bitmap/Bitmap.h"
#include "support/DibBuilder.h"
#include "support/TestFiles.h"

namespace tarnvell {
// Readable colours in test failures: "rgb(r, g, b; reserved)".
void PrintTo(const RGBQuad& colour, std::ostream* out);
}  // namespace tarnvell

// Helpers for the bitmap tests: little-endian byte building, colours and reading pixels back.
namespace tarnvell::test {

// Appends little-endian fields, one call a field, so expected files read like their layout.
class ByteWriter {
public:
    ByteWriter& u8(std::uint8_t value);
    ByteWriter& u16(std::uint16_t value);
    ByteWriter& u32(std::uint32_t value);
    ByteWriter& i32(std::int32_t value) { return u32(static_cast<std::uint32_t>(value)); }
    ByteWriter& repeat(const std::vector<std::uint8_t>& pattern, std::size_t times);
    ByteWriter& bytes(const std::vector<std::uint8_t>& more) { return repeat(more, 1); }
    const std::vector<std::uint8_t>& result() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

constexpr RGBQuad rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return RGBQuad{blue, green, red, 0};
}

// What SaveToStream writes.
std::vector<std::uint8_t> savedBytes(const TBitmap& bitmap);

// Blue, green, red of image pixel (x, y) of a 24-bit bitmap, through its rows.
RGBQuad pixel24(const TBitmap& bitmap, int x, int y);

}  // namespace tarnvell::test
