#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/dib/DibTypes.h"

// Every pixel store of a bitmap is allocated here, whether a file, a decoder or a caller's size asks for
// it, so the limits of Bitmap.h (kMaxBitmapSide, kMaxPixelBytes) hold in one place. Past them the platform
// refuses the bitmap: EOSError(ENOMEM). A negative side is refused as EOSError(EINVAL).
namespace tarnvell {

// The size in bytes of a store of width x height pixels (height counted without its sign) of bitCount
// bits per pixel, once the limits have passed; allocates nothing. 0 when either side is 0.
std::size_t checkedPixelStoreSize(std::int64_t width, std::int64_t height, int bitCount);

// A zero-filled store of that size (empty when either side is 0). A failed allocation is EOSError(ENOMEM).
std::vector<std::uint8_t> allocatePixelStore(std::int64_t width, std::int64_t height, int bitCount);

// Brings a store handed in by a caller to `bytes` bytes: missing bytes are 0, extra bytes are dropped.
// `bytes` comes from checkedPixelStoreSize; a failed allocation is EOSError(ENOMEM).
void fitPixelStore(std::vector<std::uint8_t>& store, std::size_t bytes);

// A copy of a store, with a failed allocation raised as EOSError(ENOMEM).
std::vector<std::uint8_t> copyPixelStore(const std::vector<std::uint8_t>& store);

}  // namespace tarnvell
