#pragma once

// BMP files written field by field for the conversion tests, independent of the image layer's writer.

#include <cstdint>
#include <vector>

#include "JpegToolsSupport.h"

namespace tarnvell::jpegtest {

// The image as a BMP file with a 40-byte header: 24 bits, or 1, 4 or 8 bits with a colour table of the
// image's own colours in order of first appearance (the image must have no more than the depth allows).
std::vector<std::uint8_t> bmpFile(const RgbImage& image, int bitCount, bool topDown = false);

// The image with each channel reduced to `levels` evenly spaced values: at most levels^3 colours.
RgbImage posterised(const RgbImage& image, int levels);

}  // namespace tarnvell::jpegtest
