#pragma once

#include <cstdint>

// The display the image layer draws for. Linux desktops are true colour: device-dependent bitmaps hold
// 32-bit pixels (blue, green, red and a fourth byte of 0), the colour capacity is unlimited, and the
// system large-icon size is the standard 32 x 32.
namespace tarnvell::display {

inline constexpr int kBitsPerPixel = 32;
inline constexpr int kPlanes = 1;
inline constexpr int kLargeIconWidth = 32;
inline constexpr int kLargeIconHeight = 32;
inline constexpr std::int32_t kUnlimitedColours = 2147483647;

// Planes x bits per pixel of 8 or less gives 2^that colours; deeper displays are unlimited.
inline constexpr std::int32_t colourCapacity() {
    return kPlanes * kBitsPerPixel <= 8 ? (1 << (kPlanes * kBitsPerPixel)) : kUnlimitedColours;
}

}  // namespace tarnvell::display
