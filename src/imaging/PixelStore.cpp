#include "imaging/PixelStore.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <new>

#include "imaging/Bitmap.h"
#include "imaging/Errors.h"

namespace tarnvell {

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

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Asks for transparent huge pages over the 2 MiB-aligned interior of a large block before its pages are
// first touched. A 4 KiB page fault costs far more than filling the page on some machines (virtual ones
// above all), and a 12-megapixel picture spans ten thousand of them. Only a request: where the kernel
// declines, the block works as before.
void preferHugePages(std::uint8_t* data, std::size_t bytes) {
    if (bytes < 2 * kHugePage) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + kHugePage - 1) / kHugePage * kHugePage;
    const std::uintptr_t last = (begin + bytes) / kHugePage * kHugePage;
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace

std::vector<std::uint8_t> allocatePixelStore(std::int64_t width, std::int64_t height, int bitCount) {
    const std::size_t bytes = checkedPixelStoreSize(width, height, bitCount);
    try {
        std::vector<std::uint8_t> store;
        store.reserve(bytes);
        preferHugePages(store.data(), bytes);
        store.resize(bytes);  // zero-filled: bytes a file does not supply are 0
        return store;
    } catch (const std::bad_alloc&) {
        throw EOSError(ENOMEM);
    }
}

void fitPixelStore(std::vector<std::uint8_t>& store, std::size_t bytes) {
    try {
        if (bytes > store.capacity()) {
            std::vector<std::uint8_t> larger;
            larger.reserve(bytes);
            preferHugePages(larger.data(), bytes);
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
        std::vector<std::uint8_t> copy;
        copy.reserve(store.size());
        preferHugePages(copy.data(), store.size());
        copy.assign(store.begin(), store.end());
        return copy;
    } catch (const std::bad_alloc&) {
        throw EOSError(ENOMEM);
    }
}

}  // namespace tarnvell
