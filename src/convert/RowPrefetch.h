#pragma once

#include <cstddef>

namespace tarnvell {

// Asks the processor to start loading the `bytes` bytes at `row` into its caches, ahead of their use.
//
// A bottom-up bitmap's rows are visited top row first, from the end of the pixel store towards its start:
// each row is read forwards, but the next one begins two rows further back. The hardware prefetcher does not
// follow that jump, so every row of a large picture would begin with a wait for memory; requested one row
// ahead, the next row streams in while the current one is worked on (the whole-row swap takes less than half
// the time). `forWrite` asks for the lines in a state that a store needs, for rows rewritten in place.
inline void prefetchRow(const void* row, std::size_t bytes, bool forWrite) {
    constexpr std::size_t kCacheLine = 64;
    const char* const start = static_cast<const char*>(row);
    for (std::size_t offset = 0; offset < bytes; offset += kCacheLine) {
        if (forWrite)
            __builtin_prefetch(start + offset, 1);
        else
            __builtin_prefetch(start + offset, 0);
    }
}

}  // namespace tarnvell
