#pragma once

// What every fuzz target shares: the expected failures of the image layer are the loaders' answers to bad
// input and end the run quietly; anything else (another exception, a crash, a sanitizer report) is a bug.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imaging/dib/PixelStore.h"
#include "imaging/io/Errors.h"

namespace tarnvell::fuzz {

inline std::vector<std::uint8_t> bytesOf(const std::uint8_t* data, std::size_t size) {
    return std::vector<std::uint8_t>(data, data + size);
}

// Runs the body; our own exceptions are the loaders' refusals and are expected.
template <typename Body> void expectLoadedOrRefused(Body body) {
    try {
        body();
    } catch (const tarnvell::Exception&) {
    }
}

// The largest image, in pixels, that a target takes through decoding and the work after it. A header of
// a few bytes may rightly declare any image inside the bitmap limits (65500 pixels a side, 1 GiB of
// pixels); the reader then fills what the file leaves out with zeros. That work grows with the declared
// size, not with the input, and under the sanitizers a few hundred megabytes of it take seconds: such
// inputs are skipped, so the fuzzer spends its time on the parsing. Sizes past the limits are still
// taken, since the readers must refuse them before allocating anything.
inline constexpr std::uint64_t kMaxFuzzedPixels = std::uint64_t{1} << 20;  // 4 MiB at 32 bits a pixel

// Whether an image of these declared sides and depth lies inside the bitmap limits and yet above
// kMaxFuzzedPixels (the limits come from the allocator the readers use, so the two cannot drift apart).
inline bool tooLargeToFuzz(std::int64_t width, std::int64_t height, int bitCount) {
    height = std::llabs(height);
    try {
        (void)checkedPixelStoreSize(width, height, bitCount);
    } catch (const tarnvell::Exception&) {
        return false;  // refused before any allocation: cheap, and worth fuzzing
    }
    return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxFuzzedPixels;
}

// The same judgement on a BMP file's own header, read at its fixed offsets: BITMAPFILEHEADER (14 bytes),
// then the info header's size (14), and for the OS/2 header of 12 bytes the 16-bit width (18), height (20)
// and bit count (24), for the others the 32-bit width (18), height (22), the bit count (28) and the
// compression (30). Run-length images are decoded into 32-bit pixels. Anything else is the reader's to
// refuse.
inline bool bmpTooLargeToFuzz(const std::uint8_t* data, std::size_t size) {
    const auto u16 = [&](std::size_t at) { return static_cast<std::uint32_t>(data[at] | data[at + 1] << 8); };
    const auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (size < 26 || data[0] != 'B' || data[1] != 'M') return false;
    const std::uint32_t headerSize = u32(14);
    if (headerSize == 12) return tooLargeToFuzz(u16(18), u16(20), static_cast<int>(u16(24)));
    if (headerSize < 40 || size < 34) return false;
    const std::uint32_t compression = u32(30);
    const bool runLength = compression == 1 || compression == 2;
    return tooLargeToFuzz(static_cast<std::int32_t>(u32(18)), static_cast<std::int32_t>(u32(22)),
                          runLength ? 32 : static_cast<int>(u16(28)));
}

}  // namespace tarnvell::fuzz
