#pragma once

#include <cstdint>
#include <vector>

#include "imaging/dib/DibTypes.h"

// The 256-colour halftone palette and the matching of colours to it.
namespace tarnvell {

// The 256-colour halftone palette used when a bitmap becomes 8-bit.
const std::vector<RGBQuad>& halftonePalette();

// The index of the halftone colour nearest to blue, green, red: least squared distance in RGB, the
// lowest index among equally near entries.
std::uint8_t nearestHalftoneIndex(std::uint8_t blue, std::uint8_t green, std::uint8_t red);

}  // namespace tarnvell
