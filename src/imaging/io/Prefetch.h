#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "imaging/io/Streams.h"

// Bytes asked for ahead of their use, where the hardware or the system would not fetch them in time by
// itself: rows of memory for the processor's caches, and stretches of a file for the page cache.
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

// Keeps a file's bytes coming in from its disk ahead of a reader that walks a stretch of the file from its
// end back, block by block. The system reads ahead of forward reads only: read backwards, every block of a
// file that is not in the page cache would be a disk request of its own, waited for in turn. Each call of
// reading() tells where the reader is; once it comes within half a window of what has been asked for, the
// window before that is asked for (TStream::willRead), and comes in while the reader works on the bytes it
// has. For a file in the page cache the requests find everything there and cost little.
class BackwardReadAhead {
public:
    // The stretch [begin, end) of the file, read from `end` back.
    BackwardReadAhead(TStream& file, std::int64_t begin, std::int64_t end)
        : file_(file), begin_(begin), askedFrom_(end) {}

    // The reader is about to read the bytes from `offset` on.
    void reading(std::int64_t offset) {
        if (offset >= askedFrom_ + kWindow / 2 || askedFrom_ <= begin_) return;
        const std::int64_t from = std::max(begin_, askedFrom_ - kWindow);
        file_.willRead(from, askedFrom_ - from);
        askedFrom_ = from;
    }

private:
    // Requests large enough to keep a disk busy, a few of the reader's blocks each.
    static constexpr std::int64_t kWindow = std::int64_t{4} << 20;

    TStream& file_;
    std::int64_t begin_;
    std::int64_t askedFrom_;  // the lowest offset asked for so far
};

}  // namespace tarnvell
