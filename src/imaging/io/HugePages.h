#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Large buffers (pixel stores, compressed output) on transparent huge pages.
//
// The first touch of a fresh 4 KiB page costs a page fault, and on some machines, virtual ones above all,
// the fault costs far more than filling the page: a 12-megapixel picture spans some nine thousand of them.
// A 2 MiB page takes one fault. Everything here is a request the kernel may decline; the buffers work the
// same either way, and buffers below one huge page are allocated as usual.
namespace tarnvell {

inline constexpr std::size_t kHugePageSize = std::size_t{2} << 20;

// Gives an empty `buffer` room for at least `bytes` bytes, on huge pages when it is large, before any of it
// is touched. Raises std::bad_alloc, as reserve() does.
void reserveOnHugePages(std::vector<std::uint8_t>& buffer, std::size_t bytes);

}  // namespace tarnvell
