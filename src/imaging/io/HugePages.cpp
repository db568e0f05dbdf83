#include "imaging/io/HugePages.h"

#include <sys/mman.h>

#include <cstdint>
#include <limits>

namespace tarnvell {
namespace {

constexpr std::size_t kPageSize = 4096;

#ifdef MADV_COLLAPSE
constexpr int kMadviseCollapse = MADV_COLLAPSE;
#else
constexpr int kMadviseCollapse = 25;  // Linux's value; older C libraries do not name it
#endif

// The number of bytes to ask the allocator for. A large block becomes a mapping of its own: the request plus
// the allocator's few bytes of header, rounded up to whole 4 KiB pages. Asking for whole huge pages less one
// 4 KiB page makes that mapping exactly whole huge pages long, and the kernel places such a mapping on a
// huge-page boundary, so that every 2 MiB of it, the first and the last included, can be one huge page.
// Where the kernel or the allocator does otherwise, only the aligned interior gets huge pages.
std::size_t allocationSize(std::size_t bytes) {
    if (bytes < kHugePageSize || bytes > std::numeric_limits<std::size_t>::max() / 2) return bytes;
    // bytes <= SIZE_MAX / 2: the sum below cannot overflow.
    return (bytes + kPageSize + kHugePageSize - 1) / kHugePageSize * kHugePageSize - kPageSize;
}

// Asks for huge pages over the pages that [data, data + bytes) touches, before its first touch.
//
// The huge page that holds the block's first byte is already partly in use when the hint is given: the
// allocator has written its header there, and a block carved from a heap shares it with the blocks before.
// Such a huge page is mapped in 4 KiB pages, and the block's first touches there would fault one 4 KiB page
// at a time, up to 512 faults where the rest of the block takes one per 2 MiB. That huge page is therefore
// made whole at once (MADV_COLLAPSE, Linux 6.1 and later, which copies in the pages in use, whoever uses
// them). The kernel collapses only a range inside one mapping, so this comes before the hint below, which
// splits a heap's mapping at the block's first page. Both are hints that change no content; a kernel that
// declines either leaves 4 KiB pages.
void adviseHugePages(void* data, std::size_t bytes) {
    if (bytes < kHugePageSize) return;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t firstHugePage = start / kHugePageSize * kHugePageSize;
    ::madvise(reinterpret_cast<void*>(firstHugePage), kHugePageSize, kMadviseCollapse);

    const std::uintptr_t begin = start / kPageSize * kPageSize;
    const std::uintptr_t end = (start + bytes + kPageSize - 1) / kPageSize * kPageSize;
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

void reserveOnHugePages(std::vector<std::uint8_t>& buffer, std::size_t bytes) {
    const std::size_t size = allocationSize(bytes);
    buffer.reserve(size);
    adviseHugePages(buffer.data(), buffer.capacity());
}

}  // namespace tarnvell
