#include "imaging/io/HugePages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "imaging/dib/PixelStore.h"

namespace tarnvell {
namespace {

// Sizes on both sides of the points where the rounding to huge pages changes.
constexpr std::size_t kSizes[] = {0,
                                  1,
                                  kHugePageSize - 1,
                                  kHugePageSize,
                                  kHugePageSize + 1,
                                  2 * kHugePageSize - 4097,
                                  2 * kHugePageSize - 4096,
                                  2 * kHugePageSize - 4095,
                                  2 * kHugePageSize,
                                  36'000'054};

TEST(HugePages, ReservedVectorHoldsAtLeastTheBytesAskedForAndStartsEmpty) {
    for (const std::size_t bytes : kSizes) {
        SCOPED_TRACE(bytes);
        std::vector<std::uint8_t> buffer;
        reserveOnHugePages(buffer, bytes);
        EXPECT_TRUE(buffer.empty());
        EXPECT_GE(buffer.capacity(), bytes);
        const std::uint8_t* before = buffer.data();
        buffer.resize(bytes, 0x5A);
        EXPECT_EQ(buffer.data(), before) << "growing to the size asked for must not move the bytes";
        EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0x5A), static_cast<std::ptrdiff_t>(bytes));
    }
}

// Pixel stores large enough for huge pages keep their contract: exactly their size, every byte 0, and a copy
// equal to its original.
TEST(HugePages, LargePixelStoreIsExactZeroedAndCopiedWhole) {
    std::vector<std::uint8_t> store = allocatePixelStore(1501, 1000, 24);
    ASSERT_EQ(store.size(), dibStride(1501, 24) * 1000);
    EXPECT_TRUE(std::all_of(store.begin(), store.end(), [](std::uint8_t b) { return b == 0; }));
    store.front() = 1;
    store.back() = 2;
    EXPECT_EQ(copyPixelStore(store), store);
}

}  // namespace
}  // namespace tarnvell
