#pragma once

#include <cstdint>
#include <vector>

#include "support/ByteFields.h"

// BMP files laid out field by field for the tests, independent of the image layer's own writer.
namespace tarnvell::test {

// A BMP file with a 40-byte BITMAPINFOHEADER: the file header, the info header, `extra` (masks or colour
// table) and then `pixels`, the stored rows as given (each already padded to 4 bytes). bfOffBits points
// right after `extra`; biSizeImage is the size of `pixels`; the fields not named here are 0.
inline std::vector<std::uint8_t> bmpFile(std::int32_t width, std::int32_t height, std::uint16_t bitCount,
                                         std::uint32_t compression, const std::vector<std::uint8_t>& extra,
                                         const std::vector<std::uint8_t>& pixels, std::uint32_t clrUsed = 0) {
    using testing::put16;
    using testing::put32;
    constexpr std::size_t kHeaders = 14 + 40;
    std::vector<std::uint8_t> file(kHeaders);
    file[0] = 'B';
    file[1] = 'M';
    put32(file, 2, static_cast<std::uint32_t>(kHeaders + extra.size() + pixels.size()));  // bfSize
    put32(file, 10, static_cast<std::uint32_t>(kHeaders + extra.size()));                 // bfOffBits
    put32(file, 14, 40);                                                                  // biSize
    put32(file, 18, static_cast<std::uint32_t>(width));                                   // biWidth
    put32(file, 22, static_cast<std::uint32_t>(height));         // biHeight: negative for top-down rows
    put16(file, 26, 1);                                          // biPlanes
    put16(file, 28, bitCount);                                   // biBitCount
    put32(file, 30, compression);                                // biCompression
    put32(file, 34, static_cast<std::uint32_t>(pixels.size()));  // biSizeImage
    put32(file, 46, clrUsed);                                    // biClrUsed
    file.insert(file.end(), extra.begin(), extra.end());
    file.insert(file.end(), pixels.begin(), pixels.end());
    return file;
}

}  // namespace tarnvell::test
