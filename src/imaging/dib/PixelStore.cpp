/*
 * Sizes, allocates, resizes and copies the byte vectors that hold bitmap pixels. The limits are
 * checked in one function, which allocation calls first; fitting and copying check none and take
 * the size they are given. Each path reserves before filling, and turns std::bad_alloc into
 * EOSError(ENOMEM).
 */
#include "imaging/dib/PixelStore.h"

#include <cerrno>
#include <cstdint>
#include <new>

#include "imaging/dib/DibTypes.h"
#include "imaging/io/Errors.h"
#include "imaging/io/HugePages.h"

namespace tarnvell {

std::size_t checkedPixelStoreSize(std::int64_t width, std::int64_t height, int bitCount) {
    if (width < 0 || height < 0 || bitCount < 0) throw EOSError(EINVAL);
    if (width > kMaxBitmapSide || height > kMaxBitmapSide) throw EOSError(ENOMEM);
    // width, height <= 65500 and bitCount < 2^16 (a 16-bit header field): stride < 2^30 and the product
    // below < 2^46, far inside 64 bits.
    const std::uint64_t bytes = dibStride(width, bitCount) * static_cast<std::uint64_t>(height);
    // Sides within the limit can still give too many bytes: 20000 x 20000 at 32 bits is 80000 x
    // 20000 = 1,600,000,000, above 2^30.
    if (bytes > kMaxPixelBytes) throw EOSError(ENOMEM);
    return static_cast<std::size_t>(bytes);
}

std::vector<std::uint8_t> allocatePixelStore(std::int64_t width, std::int64_t height, int bitCount) {
    const std::size_t bytes = checkedPixelStoreSize(width, height, bitCount);
    try {
        std::vector<std::uint8_t> store;
        reserveOnHugePages(store, bytes);
        store.resize(bytes);  // zero-filled: bytes a file does not supply are 0
        return store;
    } catch (const std::bad_alloc&) {
        throw EOSError(ENOMEM);
    }
}

void fitPixelStore(std::vector<std::uint8_t>& store, std::size_t bytes) {
    try {
        // Growing past the capacity goes through a second vector, since a plain resize would
        // reallocate without reserveOnHugePages. The caller's store is replaced only once the copy
        // is complete, so a failed allocation leaves it unchanged.
        if (bytes > store.capacity()) {
            std::vector<std::uint8_t> larger;
            reserveOnHugePages(larger, bytes);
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
        reserveOnHugePages(copy, store.size());
        copy.assign(store.begin(), store.end());
        return copy;
    } catch (const std::bad_alloc&) {
        throw EOSError(ENOMEM);
    }
}

}  // namespace tarnvell
