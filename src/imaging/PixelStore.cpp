#include "imaging/PixelStore.h"

#include <sys/mman.h>

#include <cerrno>
#include <new>

#include "imaging/Bitmap.h"
#include "imaging/Errors.h"

namespace tarnvell {
namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

// An empty vector with room for `bytes`, whose whole 2 MiB pages are marked for transparent huge pages
// before anything touches them. Filling a large store otherwise costs one page fault per 4 KiB, and those
// faults, not the copying, are most of what making a big bitmap costs (tenfold and more on a virtual
// machine). The kernel may refuse; the store works the same either way.
std::vector<std::uint8_t> roomFor(std::size_t bytes) {
    std::vector<std::uint8_t> store;
    store.reserve(bytes);
    const auto begin = reinterpret_cast<std::uintptr_t>(store.data());
    const std::uintptr_t first = (begin + kHugePage - 1) / kHugePage * kHugePage;
    const std::uintptr_t last = (begin + bytes) / kHugePage * kHugePage;
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    return store;
}

}  // namespace

std::size_t dibStride(std::int64_t width, int bitCount) {
    return static_cast<std::size_t>((width * bitCount + 31) / 32 * 4);
}

std::size_t checkedPixelStoreSize(std::int64_t width, std::int64_t height, int bitCount) {
    if (width < 0 || height < 0 || bitCount < 0) throw EOSError(EINVAL);
    if (width > kMaxBitmapSide || height > kMaxBitmapSide) throw EOSError(ENOMEM);
    // width, height <= 65500 and bitCount < 2^16 (a 16-bit header field): stride < 2^30 and the product
    // below < 2^46, far inside 64 bits.
    const std::uint64_t bytes =
        std::uint64_t{dibStride(width, bitCount)} * static_cast<std::uint64_t>(height);
    if (bytes > kMaxPixelBytes) throw EOSError(ENOMEM);
    return static_cast<std::size_t>(bytes);
}

std::vector<std::uint8_t> allocatePixelStore(std::int64_t width, std::int64_t height, int bitCount) {
    const std::size_t bytes = checkedPixelStoreSize(width, height, bitCount);
    try {
        std::vector<std::uint8_t> store = roomFor(bytes);
        store.resize(bytes);
        return store;
    } catch (const std::bad_alloc&) {
        throw EOSError(ENOMEM);
    }
}

void fitPixelStore(std::vector<std::uint8_t>& store, std::size_t bytes) {
    try {
        if (bytes > store.capacity()) {
            std::vector<std::uint8_t> larger = roomFor(bytes);
            larger.assign(store.begin(), store.end());
            store = std::move(larger);
        }
        store.resize(bytes);
    } catch (const std::bad_alloc&) {
        throw EOSError(ENOMEM);
    }
}

std::vector<std::uint8_t> copyPixelStore(const std::vector<std::uint8_t>& store) {
    try {
        std::vector<std::uint8_t> copy = roomFor(store.size());
        copy.assign(store.begin(), store.end());
        return copy;
    } catch (const std::bad_alloc&) {
        throw EOSError(ENOMEM);
    }
}

}  // namespace tarnvell
