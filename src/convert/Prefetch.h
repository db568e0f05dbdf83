#pragma once

#include <cstddef>

namespace tarnvell {

// Asks the processor to start loading the `bytes` bytes at `row` into its caches, ahead of their use.
//
// For rows walked against the order they are stored in: a bottom-up bitmap's rows are visited top row first,
// from the end of the pixel store towards its start, each row read forwards but the next one beginning two
// rows further back. The processor's own prefetcher does not follow that jump, so without a request every row
// of a large picture would begin with a wait for memory; requested one row ahead, the next row streams in
// while the current one is worked on.
inline void prefetchRow(const void* row, std::size_t bytes) {
    constexpr std::size_t kCacheLine = 64;
    const char* const start = static_cast<const char*>(row);
    for (std::size_t offset = 0; offset < bytes; offset += kCacheLine)
        __builtin_prefetch(start + offset);
}

}  // namespace tarnvell
