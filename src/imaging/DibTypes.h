#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "imaging/BmpFormat.h"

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
    // Bytes per stored row, padded to 4. biWidth < 2^31 and biBitCount < 2^16: below 2^48.
    std::uint64_t stride() const { return (std::uint64_t{width()} * header.biBitCount + 31) / 32 * 4; }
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
