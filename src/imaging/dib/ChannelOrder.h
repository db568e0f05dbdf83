#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnvell {

// The order of the three colour bytes of a pixel: blue first is a DIB's, red first is libjpeg's and TIFF's.
enum class ChannelOrder { BlueFirst, RedFirst };

// Turns `width` pixels of blue, green, red (a DIB's order) into red, green, blue (libjpeg's and TIFF's), or
// back: the same swap of the first and third byte of every pixel. `from` and `to` may be the same row.
void swapRedAndBlue(const std::uint8_t* from, std::uint8_t* to, std::size_t width);

}  // namespace tarnvell
