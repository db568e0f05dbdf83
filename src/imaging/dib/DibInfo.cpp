/*
 * Sizes and serialises a DIB's info block. Sizing and writing both decide through storesMasks and
 * storedColourCount, so a buffer of dibInfoSize bytes fits what putDibInfo writes, provided both
 * get the same header and table.
 */
#include "imaging/dib/DibInfo.h"

namespace tarnvell {

bool storesMasks(const BitmapInfoHeader& header) {
    return header.biCompression == BI_BITFIELDS && header.biBitCount > 8;
}

std::size_t storedColourCount(const BitmapInfoHeader& header, const std::vector<RGBQuad>& colourTable) {
    return header.biBitCount <= 8 ? colourTable.size() : 0;
}

// 256 colours at 8 bits take 40 + 4 x 256 = 1064 bytes; 16-bit BI_BITFIELDS takes 40 + 12 = 52.
std::size_t dibInfoSize(const BitmapInfoHeader& header, const std::vector<RGBQuad>& colourTable) {
    return kInfoHeaderSize + (storesMasks(header) ? kMasksSize : 0) +
           4 * storedColourCount(header, colourTable);
}

void putDibInfo(std::uint8_t* info, const BitmapInfoHeader& header, const ColourMasks& masks,
                const std::vector<RGBQuad>& colourTable) {
    put32le(info, 0, header.biSize);
    put32le(info, 4, static_cast<std::uint32_t>(header.biWidth));
    put32le(info, 8, static_cast<std::uint32_t>(header.biHeight));  // the sign says top-down
    put16le(info, 12, header.biPlanes);
    put16le(info, 14, header.biBitCount);
    put32le(info, 16, header.biCompression);
    put32le(info, 20, header.biSizeImage);
    put32le(info, 24, static_cast<std::uint32_t>(header.biXPelsPerMeter));
    put32le(info, 28, static_cast<std::uint32_t>(header.biYPelsPerMeter));
    put32le(info, 32, header.biClrUsed);
    put32le(info, 36, header.biClrImportant);
    std::size_t at = kInfoHeaderSize;
    if (storesMasks(header)) {
        for (const std::uint32_t mask : masks) {
            put32le(info, at, mask);
            at += 4;
        }
    }
    // Masks need more than 8 bits and a table 8 or fewer, so a table starts at 40, never after
    // masks.
    const std::size_t count = storedColourCount(header, colourTable);
    for (std::size_t i = 0; i < count; ++i, at += 4) {
        info[at] = colourTable[i].rgbBlue;
        info[at + 1] = colourTable[i].rgbGreen;
        info[at + 2] = colourTable[i].rgbRed;
        // The fourth byte is 0 whatever the table entry holds.
        info[at + 3] = 0;
    }
}

}  // namespace tarnvell
