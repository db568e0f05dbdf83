#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/ByteFields.h"

// Builds icon files byte by byte for the tests: images with a BITMAPINFOHEADER, colour table, colour bits
// and AND mask, and the file header and directory in front of them.
namespace tarnvell::testing {

// One stored image. Pixels and mask are given top row first; the builder stores them bottom row first.
struct TestIconImage {
    int width = 0;  // the image's own size, written to biWidth and (doubled) biHeight
    int height = 0;
    int bitCount = 32;
    // 1/4/8 bits: colour index. 16 bits: the 5-5-5 word. 24/32 bits: 0xAARRGGBB (alpha only kept at 32).
    std::vector<std::uint32_t> pixels;
    std::vector<std::uint8_t> mask;      // 1 = transparent; empty means all opaque
    std::vector<std::uint32_t> palette;  // 0xRRGGBB; padded with black to 2, 16 or 256 entries
};

// The image data of one entry: 40-byte header, colour table, colour bits, mask.
inline std::vector<std::uint8_t> iconImageData(const TestIconImage& layout) {
    const std::size_t w = static_cast<std::size_t>(layout.width);
    const std::size_t h = static_cast<std::size_t>(layout.height);
    const std::size_t tableEntries = layout.bitCount <= 8 ? std::size_t{1} << layout.bitCount : 0;
    const std::size_t colourStride = (w * static_cast<std::size_t>(layout.bitCount) + 31) / 32 * 4;
    const std::size_t maskStride = (w + 31) / 32 * 4;
    const std::size_t colourAt = 40 + 4 * tableEntries;
    const std::size_t maskAt = colourAt + colourStride * h;
    std::vector<std::uint8_t> out(maskAt + maskStride * h, 0);

    put32(out, 0, 40);                                             // biSize
    put32(out, 4, static_cast<std::uint32_t>(layout.width));       // biWidth
    put32(out, 8, static_cast<std::uint32_t>(2 * layout.height));  // biHeight: colour image and mask
    put16(out, 12, 1);                                             // biPlanes
    put16(out, 14, static_cast<std::uint32_t>(layout.bitCount));   // biBitCount
    put32(out, 20,
          static_cast<std::uint32_t>(maskAt - 40 - 4 * tableEntries + maskStride * h));  // biSizeImage

    for (std::size_t n = 0; n < layout.palette.size() && n < tableEntries; ++n) {
        out[40 + 4 * n] = static_cast<std::uint8_t>(layout.palette[n]);
        out[40 + 4 * n + 1] = static_cast<std::uint8_t>(layout.palette[n] >> 8);
        out[40 + 4 * n + 2] = static_cast<std::uint8_t>(layout.palette[n] >> 16);
    }

    for (std::size_t y = 0; y < h; ++y) {
        std::uint8_t* row = out.data() + colourAt + (h - 1 - y) * colourStride;
        std::uint8_t* maskRow = out.data() + maskAt + (h - 1 - y) * maskStride;
        for (std::size_t x = 0; x < w; ++x) {
            const std::uint32_t v = layout.pixels.at(y * w + x);
            switch (layout.bitCount) {
            case 1:
                row[x / 8] = static_cast<std::uint8_t>(row[x / 8] | (v & 1) << (7 - x % 8));
                break;
            case 4:
                row[x / 2] = static_cast<std::uint8_t>(row[x / 2] | (v & 15) << (x % 2 == 0 ? 4 : 0));
                break;
            case 8:
                row[x] = static_cast<std::uint8_t>(v);
                break;
            case 16:
                row[2 * x] = static_cast<std::uint8_t>(v);
                row[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
                break;
            case 24:
                row[3 * x] = static_cast<std::uint8_t>(v);
                row[3 * x + 1] = static_cast<std::uint8_t>(v >> 8);
                row[3 * x + 2] = static_cast<std::uint8_t>(v >> 16);
                break;
            default:
                row[4 * x] = static_cast<std::uint8_t>(v);
                row[4 * x + 1] = static_cast<std::uint8_t>(v >> 8);
                row[4 * x + 2] = static_cast<std::uint8_t>(v >> 16);
                row[4 * x + 3] = static_cast<std::uint8_t>(v >> 24);
                break;
            }
            if (!layout.mask.empty() && layout.mask.at(y * w + x) != 0)
                maskRow[x / 8] = static_cast<std::uint8_t>(maskRow[x / 8] | 0x80 >> (x % 8));
        }
    }
    return out;
}

// One directory entry with its image data.
struct TestIconEntry {
    int width = 0;  // the directory's width and height bytes (256 and more are not representable)
    int height = 0;
    std::uint16_t colourValue = 0;
    std::vector<std::uint8_t> data;
};

inline TestIconEntry iconEntry(const TestIconImage& image, std::uint16_t colourValue = 0) {
    return {image.width, image.height, colourValue, iconImageData(image)};
}

// Header, directory, then each entry's data in order.
inline std::vector<std::uint8_t> iconFile(const std::vector<TestIconEntry>& entries, std::uint16_t type = 1) {
    std::vector<std::uint8_t> out(6 + 16 * entries.size(), 0);
    put16(out, 2, type);
    put16(out, 4, static_cast<std::uint32_t>(entries.size()));
    for (std::size_t n = 0; n < entries.size(); ++n) {
        const TestIconEntry& entry = entries[n];
        const std::size_t at = 6 + 16 * n;
        out[at] = static_cast<std::uint8_t>(entry.width);
        out[at + 1] = static_cast<std::uint8_t>(entry.height);
        put16(out, at + 2, entry.colourValue);
        put16(out, at + 4, 1);                                              // planes
        put16(out, at + 6, 32);                                             // bit count
        put32(out, at + 8, static_cast<std::uint32_t>(entry.data.size()));  // byte count
        put32(out, at + 12, static_cast<std::uint32_t>(out.size()));        // offset
        out.insert(out.end(), entry.data.begin(), entry.data.end());
    }
    return out;
}

// A 32-bit image of one opaque colour (0xRRGGBB), mask all clear.
inline TestIconImage solidImage(int width, int height, std::uint32_t rgb) {
    TestIconImage layout;
    layout.width = width;
    layout.height = height;
    layout.bitCount = 32;
    layout.pixels.assign(static_cast<std::size_t>(width * height), rgb & 0xFFFFFF);
    return layout;
}

}  // namespace tarnvell::testing
