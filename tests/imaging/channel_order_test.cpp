#include "imaging/dib/ChannelOrder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace tarnvell {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The same row with the first and third byte of every pixel exchanged, one pixel at a time.
Bytes swappedOneByOne(const Bytes& row) {
    Bytes out = row;
    for (std::size_t i = 0; i + 2 < out.size(); i += 3)
        std::swap(out[i], out[i + 2]);
    return out;
}

// Widths from none up to four blocks of 16 pixels and some, so that every way a row can end after whole
// blocks is met, into another row and in place. The bytes around the row must stay as they were.
TEST(ChannelOrder, EveryWidthSwapsRedAndBlueOfEveryPixel) {
    std::mt19937 random(7);
    for (std::size_t width = 0; width <= 70; ++width) {
        SCOPED_TRACE(width);
        Bytes row(3 * width);
        for (std::uint8_t& b : row)
            b = static_cast<std::uint8_t>(random());
        const Bytes expected = swappedOneByOne(row);

        Bytes into(3 * width + 2, 0xA5);  // one guard byte each side
        swapRedAndBlue(row.data(), into.data() + 1, width);
        EXPECT_EQ(Bytes(into.begin() + 1, into.end() - 1), expected);
        EXPECT_EQ(into.front(), 0xA5);
        EXPECT_EQ(into.back(), 0xA5);

        Bytes inPlace = row;
        swapRedAndBlue(inPlace.data(), inPlace.data(), width);
        EXPECT_EQ(inPlace, expected);

        swapRedAndBlue(inPlace.data(), inPlace.data(), width);
        EXPECT_EQ(inPlace, row) << "swapping twice restores the row";
    }
}

}  // namespace
}  // namespace tarnvell
