#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "convert/Conversions.h"

// Small sound sources of every conversion type's kind, built in code: the tests that run each type over one
// table take their sources from here.
namespace tarnvell::test {

// A bottom-up 24-bit BMP of smooth gradients with some noise; `seed` varies the content.
std::vector<std::uint8_t> makeBmp24(int width, int height, unsigned seed = 1);
// An icon file with 16x16 and 32x32 images of 32 bits (alpha) with their AND masks.
std::vector<std::uint8_t> makeIcon(unsigned seed = 1);
// A baseline JPEG file of the same gradients as makeBmp24, compressed by libjpeg at quality 90.
std::vector<std::uint8_t> makeJpeg(int width, int height, unsigned seed = 1);

// Compresses interleaved samples (`components` per pixel, top row first) with libjpeg directly, into the
// given JPEG colour space, at 1x1 sampling for every component. `adobeMarker` says whether the Adobe APP14
// marker is written (libjpeg writes it for CMYK and YCCK unless told not to).
std::vector<std::uint8_t> encodeWithLibjpeg(const std::vector<std::uint8_t>& samples, int width, int height,
                                            int components, int inColourSpace, int jpegColourSpace,
                                            bool adobeMarker, int quality);

// Small files whose headers claim a huge picture of `side` x `side`, for the tests of what reading them may
// take. An 8-bit run-length BMP of under 100 bytes, its colour table black and white: a row of 255 white
// pixels at the bottom left, another 51 rows up (the row a thumbnail of 160 rows shows last, for a side of
// 16384), the rest black. A progressive JPEG file of under 2 kB: the scans of a 64 x 64 picture under a
// frame header that claims the size.
std::vector<std::uint8_t> hugeClaimRunLengthBmp(int side);
std::vector<std::uint8_t> hugeClaimProgressiveJpeg(int side);

// One conversion type and a source it converts.
struct SourceSample {
    ConversionType type;
    const char* extension;  // the source's, with its full stop, one the type converts from
    // A sound source of `width` x `height` pixels; an icon holds its 16x16 and 32x32 images whatever the
    // size asked. `seed` varies the content.
    std::vector<std::uint8_t> (*make)(int width, int height, unsigned seed);
};

// One sample for each conversion type, in the order of the type table.
extern const std::array<SourceSample, 4> kSourceSamples;

// The sample of a type; throws std::logic_error when the type has none (a type added without its sample).
const SourceSample& sourceSample(ConversionType type);

}  // namespace tarnvell::test
