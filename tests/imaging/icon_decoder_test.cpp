/*
 * Checks how an icon file becomes one image: which directory entry is chosen for a 32 x 32 target,
 * how its colour and mask bits are unpacked, and which files are refused. The choice is tested on
 * bare entry lists; the decoding tests mostly build a file in memory, decode it and compare single
 * pixels or the mask. Refusals start from one good file and change a few bytes, so that a case
 * differs from a decodable icon in a known way. The last test feeds damaged copies of a real icon
 * and accepts just two outcomes, a consistent image or the fixed error.
 */
#include "imaging/graphics/IconDecoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "imaging/bitmap/Display.h"
#include "imaging/io/Errors.h"
#include "imaging/io/Messages.h"
#include "imaging/io/Streams.h"
#include "support/IconFileBuilder.h"
#include "support/Refusals.h"

namespace tarnvell {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;
using namespace tarnvell::testing;

// The display colour count for the cases in which the display rules out no entry.
constexpr std::int32_t kUnlimited = display::kUnlimitedColours;

// Builds directory entries from {width, height, colour value} triples; the remaining fields keep
// their defaults, since these cases compare only size and colours.
std::vector<IconDirEntry> entries(std::initializer_list<std::array<int, 3>> sizes) {
    std::vector<IconDirEntry> out;
    for (const auto& [w, h, colours] : sizes) {
        IconDirEntry entry;
        entry.width = w;
        entry.height = h;
        // A colour value of 0 ranks as unlimited: it beats 16 on an unlimited display and is
        // passed over on a 256-colour one.
        entry.colourValue = static_cast<std::uint16_t>(colours);
        out.push_back(entry);
    }
    return out;
}

// ---- Image choice ----

struct ChoiceCase {
    const char* name;
    std::vector<IconDirEntry> entries;  // width, height, colour value
    std::int32_t displayColours;
    // Index into entries of the one that must win.
    std::size_t expected;
};

TEST(IconChoice, PicksAsTheThreeConditionsSay) {
    // The entries are walked in order and each is compared with the best so far. In 48_16_32 the
    // 48 is 16 above the target, the 16 is just as far below and replaces it, and the 32 then fits
    // exactly, giving index 2. In 32_16_48 nothing comes as close as the first entry, giving index
    // 0. On a full tie the later entry wins, so the order of the directory matters.
    const ChoiceCase cases[] = {
        {"16_32_48", entries({{16, 16, 0}, {32, 32, 0}, {48, 48, 0}}), kUnlimited, 1},
        {"16_48_32", entries({{16, 16, 0}, {48, 48, 0}, {32, 32, 0}}), kUnlimited, 2},
        {"32_16_48", entries({{32, 32, 0}, {16, 16, 0}, {48, 48, 0}}), kUnlimited, 0},
        {"32_48_16", entries({{32, 32, 0}, {48, 48, 0}, {16, 16, 0}}), kUnlimited, 0},
        {"48_16_32", entries({{48, 48, 0}, {16, 16, 0}, {32, 32, 0}}), kUnlimited, 2},
        {"48_32_16", entries({{48, 48, 0}, {32, 32, 0}, {16, 16, 0}}), kUnlimited, 1},
        {"only_16", entries({{16, 16, 0}}), kUnlimited, 0},
        {"only_48", entries({{48, 48, 0}}), kUnlimited, 0},
        // an entry never wins with fewer colours, even when it fits better
        {"16_unlimited_then_32_with_16", entries({{16, 16, 0}, {32, 32, 16}}), kUnlimited, 0},
        {"32_with_16_then_32_unlimited", entries({{32, 32, 16}, {32, 32, 0}}), kUnlimited, 1},
        {"equal_entries_take_the_last", entries({{32, 32, 16}, {32, 32, 16}, {32, 32, 16}}), kUnlimited, 2},
        // smaller than the target: the one nearer to it wins; larger: only one larger still is replaced
        {"16_then_24", entries({{16, 16, 0}, {24, 24, 0}}), kUnlimited, 1},
        {"24_then_16", entries({{24, 24, 0}, {16, 16, 0}}), kUnlimited, 0},
        {"64_then_48", entries({{64, 64, 0}, {48, 48, 0}}), kUnlimited, 1},
        {"48_then_64", entries({{48, 48, 0}, {64, 64, 0}}), kUnlimited, 0},
        // as far below as the best is above: the smaller one wins, not the other way round
        {"40_then_24", entries({{40, 40, 0}, {24, 24, 0}}), kUnlimited, 1},
        {"24_then_40", entries({{24, 24, 0}, {40, 40, 0}}), kUnlimited, 0},
        // both axes must be at least as close
        {"wide_then_square", entries({{32, 16, 0}, {16, 32, 0}}), kUnlimited, 0},
        {"32x16_then_32x32", entries({{32, 16, 0}, {32, 32, 0}}), kUnlimited, 1},
        // a width byte of 0 counts as 0, not 256
        {"zero_width_then_16", entries({{0, 0, 0}, {16, 16, 0}}), kUnlimited, 1},
        // a limited display: more colours than it shows never win, entry 0 is taken without comparing
        {"256_display_16_then_unlimited", entries({{32, 32, 16}, {32, 32, 0}}), 256, 0},
        {"256_display_16_then_256", entries({{32, 32, 16}, {32, 32, 256}}), 256, 1},
        {"256_display_257_first", entries({{16, 16, 257}, {32, 32, 256}}), 256, 0},
        {"16_display_2_then_16", entries({{32, 32, 2}, {32, 32, 16}}), 16, 1},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The target is 32 x 32 throughout, so distances in the table above are distances from 32.
        EXPECT_EQ(chooseIconEntry(c.entries, 32, 32, c.displayColours), c.expected);
    }
}

// ---- Decoding ----

// The blue, green, red and fourth byte of pixel (x, y) of a decoded image.
std::array<int, 4> pixelAt(const IconImage& image, int x, int y) {
    // Decoded pixels lie row by row from the top, four bytes each with no padding: in a 5-wide
    // image, pixel (4, 2) starts at byte 4 * 14 = 56.
    const std::size_t at = 4 * static_cast<std::size_t>(y * image.width + x);
    return {image.colour[at], image.colour[at + 1], image.colour[at + 2], image.colour[at + 3]};
}

IconImage decodeOnly(const TestIconImage& layout) {
    // With a single entry there is nothing to choose between, so the result depends on the
    // decoding alone.
    const std::vector<std::uint8_t> file = iconFile({iconEntry(layout)});
    return decodeIcon(file);
}

// A 5 x 3 image (odd width, so rows carry padding) whose pixel i (x + 5y) has value(i).
TestIconImage countingImage(int bitCount, std::uint32_t (*value)(int index)) {
    TestIconImage layout;
    // Five pixels need padding at each depth below 32: 5 bytes become 8 at 8 bits, 10 become 12 at
    // 16 bits and 15 become 16 at 24 bits. A wrong row length would shift the second and third
    // row.
    layout.width = 5;
    layout.height = 3;
    layout.bitCount = bitCount;
    for (int i = 0; i < 15; ++i)
        layout.pixels.push_back(value(i));
    return layout;
}

TEST(IconDecoding, EveryBitDepthGivesItsColours) {
    struct DepthCase {
        int bitCount;
        // A plain function pointer, so the lambdas given here cannot capture anything; the
        // expected colours use std::function because some of them do.
        std::uint32_t (*value)(int index);
        std::function<std::array<int, 4>(int index)> expected;
    };
    // Palettes give each index a colour that tells it apart: red = index, green = 255 - index, blue = 7.
    auto paletteColour = [](int index) { return std::array<int, 4>{7, 255 - index, index, 0}; };
    // The values spread over each depth's range: the 1-bit case sets pixels 0, 3, 6, 9 and 12, the
    // 4-bit case uses indices 0 to 14, and the 8-bit case steps by 17 up to 238.
    const DepthCase cases[] = {
        {1, [](int i) { return std::uint32_t(i % 3 == 0); },
         [&](int i) { return paletteColour(i % 3 == 0); }},
        {4, [](int i) { return std::uint32_t(i); }, paletteColour},
        {8, [](int i) { return std::uint32_t(17 * i); }, [&](int i) { return paletteColour(17 * i); }},
        // 5-5-5 from bit 14 down: red = i, green = 31 - i, blue = 31; bit 15 is ignored
        {16, [](int i) { return std::uint32_t(0x8000 | i << 10 | (31 - i) << 5 | 31); },
         [](int i) {
             // Five bits widen to eight by repeating their top three bits at the bottom, so 0
             // stays 0 and 31 becomes 255. For i = 1, red 1 gives 8 and green 30 gives 240 | 7 =
             // 247.
             return std::array<int, 4>{255, (31 - i) << 3 | (31 - i) >> 2, i << 3 | i >> 2, 0};
         }},
        {24,
         [](int i) {
             // The top byte is set although a 24-bit pixel has no room for it; the decoded fourth
             // byte is still expected to be 0.
             return std::uint32_t(0xFF000000u | std::uint32_t(10 * i) << 16 | std::uint32_t(200 - i) << 8 |
                                  3);
         },
         [](int i) {
             return std::array<int, 4>{3, 200 - i, 10 * i, 0};
         }},
        {32, [](int i) { return std::uint32_t((10 * i) << 16 | (200 - i) << 8 | 3); },
         [](int i) {
             // With i = 14 this is blue 3, green 186, red 140. The fourth byte is 0 in all pixels,
             // which keeps hasAlpha false for this depth.
             return std::array<int, 4>{3, 200 - i, 10 * i, 0};
         }},
    };
    for (const DepthCase& c : cases) {
        SCOPED_TRACE(c.bitCount);
        TestIconImage layout = countingImage(c.bitCount, c.value);
        // Colours are written as 0xRRGGBB: entry 3 is 0x03FC07, which paletteColour(3) expects as
        // 7, 252, 3, 0.
        for (std::uint32_t n = 0; n < 256; ++n)
            layout.palette.push_back(n << 16 | (255 - n) << 8 | 7);
        const IconImage image = decodeOnly(layout);
        ASSERT_EQ(image.width, 5);
        ASSERT_EQ(image.height, 3);
        EXPECT_FALSE(image.hasAlpha);
        // Pixel i stands at column i % 5 and row i / 5 counted from the top, so an image left
        // upside down would fail.
        for (int i = 0; i < 15; ++i)
            EXPECT_EQ(pixelAt(image, i % 5, i / 5), c.expected(i)) << "pixel " << i;
    }
}

TEST(IconDecoding, ColourTableHoldsExactlyTwoSixteenOr256EntriesWhateverClrUsedSays) {
    TestIconImage layout = countingImage(4, [](int i) { return std::uint32_t(i); });
    // A grey ramp in which entry n has n * 15 in all three channels.
    for (std::uint32_t n = 0; n < 16; ++n)
        layout.palette.push_back(n * 0x0F0F0F);
    std::vector<std::uint8_t> file = iconFile({iconEntry(layout)});
    // The info header starts at 6 + 16 = 22, behind the file header and one directory entry, and
    // biClrUsed lies 32 bytes into it.
    put32(file, 22 + 32, 3);  // biClrUsed 3 is not looked at: the colour bits still start after 16 entries
    const IconImage image = decodeIcon(file);
    // Pixel (4, 2) is number 14 and has index 14, beyond the three entries that the header claims.
    // A decoder trusting that count would also take colour bits from inside the table.
    EXPECT_EQ(pixelAt(image, 4, 2), (std::array<int, 4>{14 * 15, 14 * 15, 14 * 15, 0}));
}

TEST(IconDecoding, MaskBitsAreReadFromTheHighBitDownBottomRowFirst) {
    // 33 pixels wide: each mask row takes two 32-bit words.
    TestIconImage layout = solidImage(33, 2, 0x102030);
    // The layout holds one mask value per pixel, 33 * 2 = 66 of them; in the file they are packed
    // into bits.
    layout.mask.assign(66, 0);
    layout.mask[0] = 1;       // top row, first pixel
    // The 33rd pixel is the highest bit of the second word, so it is lost if a row is taken to be
    // one word long.
    layout.mask[32] = 1;      // top row, last pixel (the second word)
    // The ninth pixel is the highest bit of the second byte, which tells the byte order within a
    // word. Its index is 33 + 8 = 41.
    layout.mask[33 + 8] = 1;  // bottom row, ninth pixel
    const IconImage image = decodeOnly(layout);
    std::vector<std::uint8_t> expected(66, 0);
    expected[0] = expected[32] = expected[41] = 1;
    EXPECT_EQ(image.mask, expected);
    EXPECT_EQ(pixelAt(image, 32, 1), (std::array<int, 4>{0x30, 0x20, 0x10, 0}));
}

TEST(IconDecoding, AnyNonZeroFourthByteMakesA32BitImageBlendByAlpha) {
    TestIconImage layout = solidImage(3, 3, 0x112233);
    EXPECT_FALSE(decodeOnly(layout).hasAlpha);
    // Pixel 8 is (2, 2) in a 3 x 3 image. A value of 1 out of 255 suffices, and being last it
    // shows that the search covers the whole image.
    layout.pixels[8] |= 0x01000000;  // the last pixel only
    const IconImage image = decodeOnly(layout);
    EXPECT_TRUE(image.hasAlpha);
    EXPECT_EQ(pixelAt(image, 2, 2), (std::array<int, 4>{0x33, 0x22, 0x11, 1}));
    // The other pixels keep their fourth byte of 0 even though the image now counts as having
    // alpha.
    EXPECT_EQ(pixelAt(image, 0, 0), (std::array<int, 4>{0x33, 0x22, 0x11, 0}));

    // The fourth byte of a 24-bit colour is never alpha.
    layout.bitCount = 24;
    // Pixel 8 still carries the 0x01000000 set above, yet at 24 bits it must not turn alpha on.
    EXPECT_FALSE(decodeOnly(layout).hasAlpha);
}

TEST(IconDecoding, AnImageOfAnotherSizeThanItsEntryIsScaledByNearestNeighbour) {
    // A 2 x 2 image of four colours in a 4 x 4 entry: each pixel becomes a 2 x 2 block.
    TestIconImage small = solidImage(2, 2, 0);
    // Only blue differs between the pixels, so the first byte from pixelAt tells which source
    // pixel was taken.
    small.pixels = {0x000001, 0x000002, 0x000003, 0x000004};
    small.mask = {1, 0, 0, 1};
    TestIconEntry entry = iconEntry(small);
    // Only the size in the directory entry changes; the image data still describes 2 x 2 pixels.
    // The decoded image takes the entry's size.
    entry.width = 4;
    entry.height = 4;
    IconImage image = decodeIcon(iconFile({entry}));
    ASSERT_EQ(image.width, 4);
    ASSERT_EQ(image.height, 4);
    const int blocks[4][4] = {{1, 1, 2, 2}, {1, 1, 2, 2}, {3, 3, 4, 4}, {3, 3, 4, 4}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(pixelAt(image, x, y)[0], blocks[y][x]) << x << "," << y;
            // The mask is scaled along with the colours: source pixels 1 and 4 were masked, so
            // exactly their blocks must be.
            EXPECT_EQ(image.mask[static_cast<std::size_t>(4 * y + x)],
                      blocks[y][x] == 1 || blocks[y][x] == 4);
        }

    // A 4 x 2 image in a 2 x 1 entry: pixels (0, 0) and (2, 0) are kept.
    TestIconImage wide = solidImage(4, 2, 0);
    // Column x of the result comes from column x * 4 / 2, so 0 and 1 read columns 0 and 2, holding
    // 10 and 12. Values from 20 up mark the second row, which must not appear.
    wide.pixels = {10, 11, 12, 13, 20, 21, 22, 23};
    entry = iconEntry(wide);
    entry.width = 2;
    entry.height = 1;
    image = decodeIcon(iconFile({entry}));
    ASSERT_EQ(image.width, 2);
    ASSERT_EQ(image.height, 1);
    EXPECT_EQ(pixelAt(image, 0, 0)[0], 10);
    EXPECT_EQ(pixelAt(image, 1, 0)[0], 12);
}

TEST(IconDecoding, TheChosenEntryIsDecodedWhereverItStands) {
    // Each image has its own blue value, and the best fit stands last. Decoding the first entry,
    // or the right entry with another's data offset, would give a different size or colour.
    const std::vector<std::uint8_t> file = iconFile({
        iconEntry(solidImage(16, 16, 0x000016)),
        iconEntry(solidImage(48, 48, 0x000048)),
        iconEntry(solidImage(32, 32, 0x000032)),
    });
    const IconImage image = decodeIcon(file);
    EXPECT_EQ(image.width, 32);
    EXPECT_EQ(image.height, 32);
    EXPECT_EQ(pixelAt(image, 31, 31)[0], 0x32);
}

TEST(IconDecoding, TypeZeroGivesTheDefaultApplicationIcon) {
    // Bytes 2 and 3 hold the type, bytes 4 and 5 the entry count. Both are 0 here, so type 0 must
    // be recognised before an empty directory is refused, as it is in count_0 below.
    const std::vector<std::uint8_t> file = {0, 0, 0, 0, 0, 0};
    const IconImage image = decodeIcon(file);
    const IconImage expected = defaultApplicationIcon();
    EXPECT_EQ(image.width, 32);
    EXPECT_EQ(image.height, 32);
    EXPECT_EQ(image.colour, expected.colour);
    EXPECT_EQ(image.mask, expected.mask);
    // It shows something: opaque pixels and transparent ones, in more than one colour.
    EXPECT_NE(std::count(expected.mask.begin(), expected.mask.end(), 0), 0);
    // A mask value of 1 stands for a transparent pixel and 0 for an opaque one.
    EXPECT_NE(std::count(expected.mask.begin(), expected.mask.end(), 1), 0);
    // Searches for two neighbouring bytes that differ; reaching the end would mean that the whole
    // image consists of one repeated byte value.
    EXPECT_NE(std::adjacent_find(expected.colour.begin(), expected.colour.end(), std::not_equal_to<>()),
              expected.colour.end());
}

// ---- Files the decoder can't serve ----

std::vector<std::uint8_t> goodFile() {
    // A 32 x 32 image at 32 bits in a file of 22 + 4264 = 4286 bytes. The edits below rely on this
    // layout and on its offsets.
    return iconFile({iconEntry(solidImage(32, 32, 0x336699))});
}

// The whole image data of the good file: 40 + 32 * 32 * 4 + 32 * 4 bytes from offset 22.
constexpr std::uint32_t kGoodDataSize = 40 + 4096 + 128;

using Edit = std::function<void(std::vector<std::uint8_t>&)>;

// One edit of the good file. The table of refused files names the check expected to catch it; the
// table of files that decode leaves that at None.
struct BadIcon {
    const char* name;
    Edit edit;
    Refusal refusal = Refusal::None;  // the check that refuses it
};

// The returned function copies the offset and the value, because it runs long after this call has
// ended.
Edit setU16(std::size_t at, std::uint32_t value) {
    return [=](std::vector<std::uint8_t>& f) { put16(f, at, value); };
}
Edit setU32(std::size_t at, std::uint32_t value) {
    return [=](std::vector<std::uint8_t>& f) { put32(f, at, value); };
}
Edit truncateTo(std::size_t size) {
    return [=](std::vector<std::uint8_t>& f) { f.resize(size); };
}
// Applies a first and then b, for cases that need two fields to change together.
Edit both(Edit a, Edit b) {
    return [=](std::vector<std::uint8_t>& f) {
        a(f);
        b(f);
    };
}

// Width and height are the entry's first two bytes; its byte count lies at +8 and its data offset
// at +12.
constexpr std::size_t kEntry = 6;  // the only directory entry
constexpr std::size_t kData = 22;  // its image data

TEST(IconDecoding, FilesTheDecoderCannotServeAreNotValid) {
    // The PNG signature and the start of its first chunk. It overwrites the first 16 bytes of the
    // image data, where an info header would otherwise stand.
    const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A,
                                           0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    // Many cases sit one step beyond a limit. A directory of 4280 / 16 + 1 = 268 entries needs
    // 4288 bytes where 4280 follow the file header. An offset of 0xFFFFFFFF plus 2 bytes would
    // wrap to 1 in 32 bits and seem to fit. The header's height counts colour and mask rows
    // together, so a height of 1 halves to 0. A width of 33 lengthens the rows beyond the data
    // present.
    const BadIcon cases[] = {
        {"count_0", setU16(4, 0), Refusal::IconNoEntries},
        {"type_2", setU16(2, 2), Refusal::IconType},
        {"directory_past_end", setU16(4, 0xFFFF), Refusal::IconDirectory},
        {"directory_one_entry_past_end", setU16(4, (22 + kGoodDataSize - 6) / 16 + 1),
         Refusal::IconDirectory},
        {"directory_cut", truncateTo(21), Refusal::IconDirectory},
        {"data_past_end_by_one", setU32(kEntry + 8, kGoodDataSize + 1), Refusal::IconEntryData},
        {"data_offset_past_end", setU32(kEntry + 12, 0xFFFFFFF0u), Refusal::IconEntryData},
        {"data_offset_plus_count_wraps_32_bits",
         both(setU32(kEntry + 12, 0xFFFFFFFFu), setU32(kEntry + 8, 2)), Refusal::IconEntryData},
        {"file_cut_in_mask", truncateTo(kData + kGoodDataSize - 1), Refusal::IconEntryData},
        {"data_one_byte_short_of_the_mask", setU32(kEntry + 8, kGoodDataSize - 1), Refusal::IconPixels},
        {"data_shorter_than_the_header", setU32(kEntry + 8, 39), Refusal::IconInfoHeader},
        {"data_empty", setU32(kEntry + 8, 0), Refusal::IconInfoHeader},
        {"width_byte_0", [](auto& f) { f[kEntry] = 0; }, Refusal::IconEntrySize},
        {"height_byte_0", [](auto& f) { f[kEntry + 1] = 0; }, Refusal::IconEntrySize},
        {"png_image", [&](auto& f) { std::copy(png.begin(), png.end(), f.begin() + kData); },
         Refusal::IconPng},
        {"bit_count_0", setU16(kData + 14, 0), Refusal::IconBitCount},
        {"bit_count_2", setU16(kData + 14, 2), Refusal::IconBitCount},
        {"bit_count_15", setU16(kData + 14, 15), Refusal::IconBitCount},
        {"bit_count_33", setU16(kData + 14, 33), Refusal::IconBitCount},
        {"bit_count_64", setU16(kData + 14, 64), Refusal::IconBitCount},
        {"bi_width_0", setU32(kData + 4, 0), Refusal::IconSides},
        {"bi_width_negative", setU32(kData + 4, 0xFFFFFFE0u), Refusal::IconSides},
        {"bi_height_1", setU32(kData + 8, 1), Refusal::IconSides},
        {"bi_height_negative", setU32(kData + 8, 0xFFFFFFC0u), Refusal::IconSides},
        {"bi_width_huge", setU32(kData + 4, 0x7FFFFFFF), Refusal::IconPixels},
        {"bi_height_huge", setU32(kData + 8, 0x7FFFFFFE), Refusal::IconPixels},
        {"bi_width_grows_the_rows_by_one_word", setU32(kData + 4, 33), Refusal::IconPixels},
        // an 8-bit image needs 1024 bytes of colour table on top of its pixels
        {"bit_count_8_table_does_not_fit",
         both(setU16(kData + 14, 8), setU32(kEntry + 8, 40 + 1024 + 1024 + 128 - 1)), Refusal::IconPixels},
    };
    for (const BadIcon& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case edits a fresh copy, so no change carries over into the next one.
        std::vector<std::uint8_t> file = goodFile();
        c.edit(file);
        // All refusals share one message, so the reason is compared too; otherwise a case could
        // pass because a different check caught it first.
        EXPECT_THAT([&] { decodeIcon(file); }, test::RefusedWith(msg::IconNotValid, c.refusal));
    }
}

TEST(IconDecoding, DataExactlyAsLongAsNeededDecode) {
    // The accepted side of the same limits. An 8-bit image needs 40 + 1024 + 1024 + 128 = 2216
    // bytes, one more than the refused case declares. A header size of 124 must not move the start
    // of the pixels: skipping 84 more bytes would leave too little data. A height of 65 halves to
    // 32.
    const BadIcon cases[] = {
        {"as_built", [](auto&) {}},
        {"byte_count_one_past_the_mask_with_a_spare_byte",
         both(setU32(kEntry + 8, kGoodDataSize + 1), [](auto& f) { f.push_back(0); })},
        {"bit_count_8_table_just_fits",
         both(setU16(kData + 14, 8), setU32(kEntry + 8, 40 + 1024 + 1024 + 128))},
        {"bi_size_not_40", setU32(kData, 124)},
        {"odd_bi_height_rounds_down", setU32(kData + 8, 65)},
    };
    for (const BadIcon& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> file = goodFile();
        c.edit(file);
        const IconImage image = decodeIcon(file);
        EXPECT_EQ(image.width, 32);
        EXPECT_EQ(image.height, 32);
    }
}

// ---- Any bytes at all ----

// Every prefix of a real icon, and the icon with each byte flipped, decodes or is not valid: nothing else.
TEST(IconDecoding, TruncatedOrFlippedIconsDecodeOrAreNotValid) {
    const std::vector<std::uint8_t> whole =
        readWholeFile(TARNVELL_FIXTURES_DIR "/icons/imagemagick_gradient.ico");
    // Accepts an image whose buffers agree with its size, or the one error text. Any other
    // exception escapes and fails the test. A failed ASSERT leaves only this lambda, so the loops
    // below carry on with the next input.
    auto decodesOrIsNotValid = [](std::span<const std::uint8_t> bytes) {
        try {
            const IconImage image = decodeIcon(bytes);
            ASSERT_GT(image.width, 0);
            ASSERT_EQ(image.colour.size(), 4 * image.mask.size());
            ASSERT_EQ(image.mask.size(), static_cast<std::size_t>(image.width * image.height));
        } catch (const EInvalidGraphic& e) {
            ASSERT_STREQ(e.what(), msg::IconNotValid);
        }
    };
    // Starts with no bytes at all and stops one short of the whole file.
    for (std::size_t n = 0; n < whole.size(); ++n) {
        SCOPED_TRACE(n);
        decodesOrIsNotValid(std::span(whole).first(n));
    }
    for (std::size_t n = 0; n < whole.size(); ++n) {
        // 0xFF inverts the whole byte while 0x80 changes only its top bit: 0x20 becomes 0xDF with
        // the first and 0xA0 with the second. Each position is thus tried with two different wrong
        // values.
        for (const std::uint8_t flip : {std::uint8_t{0xFF}, std::uint8_t{0x80}}) {
            SCOPED_TRACE(n);
            // A new copy for each flip, so exactly one byte differs from the real icon.
            std::vector<std::uint8_t> changed = whole;
            changed[n] ^= flip;
            decodesOrIsNotValid(changed);
        }
    }
}

}  // namespace
}  // namespace tarnvell
