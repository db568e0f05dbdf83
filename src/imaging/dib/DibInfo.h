#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/dib/BmpFormat.h"
#include "imaging/dib/DibTypes.h"
#include "imaging/io/ByteOrder.h"

// The info block of a DIB as Windows stores it (in a BMP file after the file header, and as GetDIB hands
// it out): the 40-byte BITMAPINFOHEADER, then the red, green and blue masks of a bit-field image of more
// than 8 bits, then the colour table of an image of 8 bits or less. Little-endian throughout.
namespace tarnvell {

// Whether the masks are stored after the header.
bool storesMasks(const BitmapInfoHeader& header);
// The number of colour-table entries stored after the header and masks.
std::size_t storedColourCount(const BitmapInfoHeader& header, const std::vector<RGBQuad>& colourTable);
// Header, masks and colour table together.
std::size_t dibInfoSize(const BitmapInfoHeader& header, const std::vector<RGBQuad>& colourTable);

// Lays the info block out at `info`, which holds dibInfoSize bytes.
void putDibInfo(std::uint8_t* info, const BitmapInfoHeader& header, const ColourMasks& masks,
                const std::vector<RGBQuad>& colourTable);

}  // namespace tarnvell
