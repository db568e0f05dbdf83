#pragma once

#include <cstdint>

// The numbers of the BMP format shared by the BMP reader and writer, the DIB info block and the icon decoder:
// header sizes, the file type and the compression codes of biCompression. Every size is in bytes.
namespace tarnvell {

// BITMAPFILEHEADER: bfType, bfSize, two reserved words, bfOffBits.
inline constexpr std::uint32_t kFileHeaderSize = 14;
inline constexpr std::uint16_t kBitmapFileType = 0x4D42;  // bfType: the bytes "BM"

// The info headers, told apart by their first field (biSize).
inline constexpr std::uint32_t kCoreHeaderSize = 12;  // OS/2 BITMAPCOREHEADER: 16-bit sides, no compression
inline constexpr std::uint32_t kInfoHeaderSize = 40;  // BITMAPINFOHEADER
// The shortest header that carries the red, green and blue masks itself, at 40, 44 and 48 (V2 and later:
// 52, 56, 108, 124).
inline constexpr std::uint32_t kMaskedHeaderSize = 52;

// The red, green and blue masks that follow a 40-byte header of a BI_BITFIELDS image.
inline constexpr std::uint32_t kMasksSize = 12;

// biCompression.
inline constexpr std::uint32_t BI_RGB = 0;
inline constexpr std::uint32_t BI_RLE8 = 1;
inline constexpr std::uint32_t BI_RLE4 = 2;
inline constexpr std::uint32_t BI_BITFIELDS = 3;

}  // namespace tarnvell
