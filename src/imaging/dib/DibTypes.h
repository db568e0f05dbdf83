#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "imaging/dib/BmpFormat.h"

// The plain types of a device-independent bitmap (a DIB, as Windows defines it): its info header,
// colour-table entries, masks and row layout, the pixel formats and the limits on every bitmap. Code that
// reads or writes DIB rows needs these and nothing of the bitmap class.
namespace tarnvell {

// BITMAPINFOHEADER, field for field (40 bytes on disk).
struct BitmapInfoHeader {
    std::uint32_t biSize = kInfoHeaderSize;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0;  // > 0: rows stored bottom-up; < 0: top-down
    std::uint16_t biPlanes = 1;
    std::uint16_t biBitCount = 0;
    std::uint32_t biCompression = BI_RGB;
    std::uint32_t biSizeImage = 0;
    std::int32_t biXPelsPerMeter = 0;
    std::int32_t biYPelsPerMeter = 0;
    std::uint32_t biClrUsed = 0;
    std::uint32_t biClrImportant = 0;
    bool operator==(const BitmapInfoHeader&) const = default;
};

// A colour-table entry as stored: blue, green, red, reserved.
struct RGBQuad {
    std::uint8_t rgbBlue = 0;
    std::uint8_t rgbGreen = 0;
    std::uint8_t rgbRed = 0;
    std::uint8_t rgbReserved = 0;
    bool operator==(const RGBQuad&) const = default;
};

// Red, green and blue masks of a BI_BITFIELDS image.
using ColourMasks = std::array<std::uint32_t, 3>;

// Bytes per stored row of a DIB `width` pixels wide (0 <= width < 2^32) of `bitCount` bits a pixel (< 2^16):
// the row's bits padded to a multiple of 4 bytes, below 2^48. The one place that says how a row is padded.
constexpr std::uint64_t dibStride(std::int64_t width, int bitCount) {
    return (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bitCount) + 31) / 32 * 4;
}

// Whether a DIB's pixels are run-length codes (BI_RLE8, BI_RLE4) rather than rows.
constexpr bool isRunLength(const BitmapInfoHeader& header) {
    return header.biCompression == BI_RLE8 || header.biCompression == BI_RLE4;
}

// Whether the header gives a form of DIB pixels that this program knows: BI_RGB with 1, 4, 8, 16, 24 or
// 32 bits a pixel, BI_BITFIELDS with 16 or 32, BI_RLE8 with 8 and BI_RLE4 with 4, the run-length forms
// bottom-up only. The one place that says which forms are valid; the sides, the planes and the colour
// table are judged where they matter.
constexpr bool isKnownDibForm(const BitmapInfoHeader& header) {
    const std::uint16_t bits = header.biBitCount;
    switch (header.biCompression) {
    case BI_RGB:
        return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    case BI_BITFIELDS:
        return bits == 16 || bits == 32;
    case BI_RLE8:
        return bits == 8 && header.biHeight > 0;
    case BI_RLE4:
        return bits == 4 && header.biHeight > 0;
    default:
        return false;
    }
}

// How a DIB's stored rows are laid out and what their pixels mean, as its parsed header describes them. The
// sizes below are those of a header whose sides have been checked: biWidth > 0, biHeight != 0.
struct DibLayout {
    BitmapInfoHeader header;
    ColourMasks masks{};               // zero unless BI_BITFIELDS
    std::vector<RGBQuad> colourTable;  // the declared entries

    std::uint32_t width() const { return static_cast<std::uint32_t>(header.biWidth); }
    // |biHeight|, in 64 bits: biHeight may be -2^31.
    std::uint64_t height() const {
        return static_cast<std::uint64_t>(header.biHeight < 0 ? -std::int64_t{header.biHeight}
                                                              : std::int64_t{header.biHeight});
    }
    bool topDown() const { return header.biHeight < 0; }
    // Bytes per stored row (dibStride).
    std::uint64_t stride() const { return dibStride(width(), header.biBitCount); }
    // The stored row that shows image row `imageRow` (0 is the top row).
    std::uint64_t storedRow(std::uint64_t imageRow) const {
        return topDown() ? imageRow : height() - 1 - imageRow;
    }
    bool operator==(const DibLayout&) const = default;
};

enum class TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

// Limits on every bitmap a file makes us allocate; past them the platform refuses with EOSError (ENOMEM).
inline constexpr std::int64_t kMaxBitmapSide = 65500;
inline constexpr std::uint64_t kMaxPixelBytes = std::uint64_t{1} << 30;

}  // namespace tarnvell
