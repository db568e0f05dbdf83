#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include "imaging/bitmap/Bitmap.h"
#include "imaging/dib/PixelStore.h"

// DIBs made in memory for the tests, from their parts, as the BMP reader hands them to the bitmap.
namespace tarnvell::test {

// A BITMAPINFOHEADER with the fields named here; the others as a new header has them.
inline BitmapInfoHeader dibHeader(int width, int height, int bitCount, std::uint32_t compression = BI_RGB,
                                  std::uint32_t coloursUsed = 0) {
    BitmapInfoHeader header;
    header.biWidth = width;
    header.biHeight = height;
    header.biBitCount = static_cast<std::uint16_t>(bitCount);
    header.biCompression = compression;
    header.biClrUsed = coloursUsed;
    return header;
}

// A DIB from its stored rows in storage order: bottom row first for a positive height, top row first for a
// negative one. A row shorter than the stride is padded with 0 bytes.
inline TBitmap makeDib(const BitmapInfoHeader& header,
                       const std::vector<std::vector<std::uint8_t>>& storedRows,
                       std::vector<RGBQuad> colourTable = {}, const ColourMasks& masks = {}) {
    const std::size_t stride = dibStride(header.biWidth, header.biBitCount);
    std::vector<std::uint8_t> pixels;
    for (const auto& row : storedRows) {
        if (row.size() > stride) throw std::invalid_argument("stored row longer than the stride");
        pixels.insert(pixels.end(), row.begin(), row.end());
        pixels.resize(pixels.size() + stride - row.size(), 0);
    }
    return TBitmap::fromDib(header, masks, std::move(colourTable), std::move(pixels));
}

// A DIB of random stored bytes, padding included, and for 8 bits or less a random colour table of 2^bits
// entries; stored bottom-up unless `topDown`. One seed gives one picture, in either row order.
inline TBitmap randomDib(int bits, int width, int height, bool topDown, std::uint32_t seed,
                         std::uint32_t compression = BI_RGB, const ColourMasks& masks = {}) {
    std::mt19937 random(seed);
    std::vector<RGBQuad> table(bits <= 8 ? std::size_t{1} << bits : 0);
    for (RGBQuad& colour : table)
        colour = {static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                  static_cast<std::uint8_t>(random()), 0};
    std::vector<std::vector<std::uint8_t>> rows(static_cast<std::size_t>(height),
                                                std::vector<std::uint8_t>(dibStride(width, bits)));
    for (auto& row : rows)  // top row first
        for (std::uint8_t& byte : row)
            byte = static_cast<std::uint8_t>(random());
    if (!topDown) std::reverse(rows.begin(), rows.end());
    return makeDib(dibHeader(width, topDown ? -height : height, bits, compression), rows, std::move(table),
                   masks);
}

}  // namespace tarnvell::test
