// TBitmap in memory: its kinds, sizing, rows, the DIB it hands out, copies and allocation limits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <functional>
#include <optional>
#include <utility>

#include "BitmapTestSupport.h"
#include "imaging/bitmap/Bitmap.h"
#include "imaging/dib/PixelStore.h"
#include "imaging/io/Errors.h"
#include "imaging/io/Messages.h"
#include "support/Refusals.h"

namespace tarnvell {
namespace {

using test::dibHeader;
using test::makeDib;
using test::rgb;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Both texts are compared whole, so another error number or wording fails the test. On Linux 12 is
// ENOMEM, used for sizes that are too large, and 22 is EINVAL, used for negative sides.
const std::string kOutOfMemory = "System Error.  Code: 12.\r\nCannot allocate memory";
const std::string kInvalidArgument = "System Error.  Code: 22.\r\nInvalid argument";

// ---- Kinds ----

TEST(Bitmap, NewBitmapIsEmptyAndDeviceDependent) {
    const TBitmap bitmap;

    EXPECT_TRUE(bitmap.Empty());
    EXPECT_FALSE(bitmap.HasImage());
    EXPECT_TRUE(bitmap.IsDeviceDependent());
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pfDevice);
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.Height(), 0);
    EXPECT_TRUE(bitmap.Pixels().empty());
    // Even without pixels the header describes the 32-bit form in which a device-dependent bitmap
    // is handed out.
    EXPECT_EQ(bitmap.Header().biBitCount, 32);
}

TEST(Bitmap, FromDibKeepsHeaderMasksTableAndStoredRows) {
    // Three 8-bit pixels take 3 bytes and are padded to a stride of 4, so two rows give the
    // biSizeImage of 8 expected below. The height of -2 marks top-down storage: Height() drops the
    // sign, while the stored header keeps it.
    BitmapInfoHeader header = dibHeader(3, -2, 8, BI_RGB, 4);
    header.biSize = 124;  // the longer headers' extra fields are not kept
    header.biXPelsPerMeter = 3780;
    header.biClrImportant = 2;
    const std::vector<RGBQuad> table = {rgb(1, 2, 3), rgb(4, 5, 6), rgb(7, 8, 9), rgb(10, 11, 12)};

    const TBitmap bitmap = makeDib(header, {{0, 1, 2, 0}, {3, 2, 1, 0}}, table, {1, 2, 3});

    EXPECT_FALSE(bitmap.IsDeviceDependent());
    EXPECT_EQ(bitmap.Width(), 3);
    EXPECT_EQ(bitmap.Height(), 2);
    EXPECT_EQ(bitmap.Stride(), 4u);
    const BitmapInfoHeader stored = bitmap.Header();
    EXPECT_EQ(stored.biSize, 40u);
    EXPECT_EQ(stored.biHeight, -2);
    EXPECT_EQ(stored.biSizeImage, 8u);
    EXPECT_EQ(stored.biXPelsPerMeter, 3780);
    EXPECT_EQ(stored.biClrImportant, 2u);
    EXPECT_EQ(stored.biClrUsed, 4u);
    EXPECT_EQ(bitmap.ColourTable(), table);
    EXPECT_THAT(bitmap.Masks(), ElementsAre(0u, 0u, 0u)) << "masks belong to bit-field images only";
    EXPECT_THAT(bitmap.Pixels(), ElementsAre(0, 1, 2, 0, 3, 2, 1, 0));
}

TEST(Bitmap, FromDibFillsMissingPixelBytesAndColourEntriesWithZero) {
    // A 2 x 2 image at 8 bits needs two rows of 4 bytes. Only 3 of the 8 bytes are given, so the
    // other 5 must read as zero; likewise one colour is given and the entries after it are zero.
    const TBitmap bitmap = TBitmap::fromDib(dibHeader(2, 2, 8), {}, {rgb(9, 9, 9)}, {7, 7, 7});

    EXPECT_THAT(bitmap.Pixels(), ElementsAre(7, 7, 7, 0, 0, 0, 0, 0));
    ASSERT_EQ(bitmap.ColourTable().size(), 256u) << "8 bits without a declared count: 256 entries";
    EXPECT_EQ(bitmap.ColourTable()[0], rgb(9, 9, 9));
    EXPECT_EQ(bitmap.ColourTable()[255], RGBQuad{});
}

TEST(Bitmap, FromDibTakesOverAStoreFromTheAllocatorWithoutCopying) {
    // Five 24-bit pixels take 15 bytes, padded to 16, so three rows make 48 bytes. The size has to
    // match exactly what the header asks for.
    std::vector<std::uint8_t> store = allocatePixelStore(5, 3, 24);
    ASSERT_EQ(store.size(), 16u * 3);
    // The address is taken before the move, since the vector may not be used for it afterwards.
    // Finding the same address inside the bitmap proves that the buffer itself changed hands.
    const std::uint8_t* data = store.data();

    const TBitmap bitmap = TBitmap::fromDib(dibHeader(5, 3, 24), {}, {}, std::move(store));

    EXPECT_EQ(bitmap.Pixels().data(), data);
}

TEST(Bitmap, FromDibWithASideOfZeroIsAnEmptyDibOfThatFormat) {
    // A width of 0 leaves nothing to store, yet it is no error: the bitmap is a 24-bit DIB without
    // pixels and still reports the height it was given.
    const TBitmap bitmap = TBitmap::fromDib(dibHeader(0, 5, 24), {}, {}, {});

    EXPECT_TRUE(bitmap.Empty());
    EXPECT_FALSE(bitmap.IsDeviceDependent());
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(bitmap.Height(), 5);
}

TEST(Bitmap, FromDibRefusesHeadersNoDibCanBeMadeFrom) {
    struct Case {
        const char* name;
        BitmapInfoHeader header;
    };
    // Apart from its plane count this header is acceptable, so the refusal can only come from
    // biPlanes. The cases are all 1 x 1 to keep the size limits, which raise a different
    // exception, out of the way.
    BitmapInfoHeader twoPlanes = dibHeader(1, 1, 24);
    twoPlanes.biPlanes = 2;
    const Case cases[] = {
        {"zero_bits", dibHeader(1, 1, 0)},
        {"two_bits", dibHeader(1, 1, 2)},
        {"sixty_four_bits", dibHeader(1, 1, 64)},
        {"run_length_8", dibHeader(1, 1, 8, BI_RLE8)},
        {"run_length_4", dibHeader(1, 1, 4, BI_RLE4)},
        {"bit_fields_at_24_bits", dibHeader(1, 1, 24, BI_BITFIELDS)},
        {"bit_fields_at_8_bits", dibHeader(1, 1, 8, BI_BITFIELDS)},
        {"jpeg_compression", dibHeader(1, 1, 24, 4)},
        {"two_planes", twoPlanes},
        {"257_colours", dibHeader(1, 1, 8, BI_RGB, 257)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The message alone would not tell why a header was refused, so the matcher is also given
        // the kind of refusal, which must be the form of the DIB rather than its size.
        EXPECT_THAT([&] { TBitmap::fromDib(c.header, {}, {}, {}); },
                    test::RefusedWith(msg::BitmapNotValid, Refusal::DibForm));
    }
}

TEST(Bitmap, FromDevicePixelsClearsTheFourthByte) {
    // The fourth byte of each pixel, here 4 and 8, carries no colour in a device-dependent bitmap
    // and is stored as 0, so that two bitmaps with the same picture also have the same bytes.
    const TBitmap bitmap = TBitmap::fromDevicePixels(2, 1, {1, 2, 3, 4, 5, 6, 7, 8});

    EXPECT_TRUE(bitmap.IsDeviceDependent());
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pfDevice);
    EXPECT_THAT(bitmap.Pixels(), ElementsAre(1, 2, 3, 0, 5, 6, 7, 0));
    const BitmapInfoHeader header = bitmap.Header();
    EXPECT_EQ(header.biBitCount, 32);
    EXPECT_EQ(header.biHeight, 1);
    EXPECT_EQ(header.biSizeImage, 8u);
}

// ---- Sizing ----

TEST(Bitmap, NewBitmapGivenHeightThenWidthIsWhiteAndDeviceDependent) {
    TBitmap bitmap;
    bitmap.SetHeight(3);
    EXPECT_TRUE(bitmap.Empty()) << "no pixels while the width is 0";
    EXPECT_EQ(bitmap.Height(), 3) << "the height is remembered";

    // Only now are both sides above 0, so this call makes the pixels: 2 x 3 gives 6 white pixels,
    // each 255, 255, 255 with a fourth byte of 0.
    bitmap.SetWidth(2);

    EXPECT_FALSE(bitmap.Empty());
    EXPECT_TRUE(bitmap.IsDeviceDependent());
    EXPECT_EQ(bitmap.Width(), 2);
    EXPECT_THAT(bitmap.Pixels(), ElementsAreArray(test::ByteWriter().repeat({255, 255, 255, 0}, 6).result()));
}

// Each depth: a 3 x 2 image grown to 5 x 3 keeps its pixels in the top-left corner; the rest is white,
// every bit set (padding and the display's fourth byte stay 0).
TEST(Bitmap, GrowingKeepsOldPixelsTopLeftAndFillsWhite) {
    struct Case {
        const char* name;
        TBitmap bitmap;
        std::vector<std::vector<std::uint8_t>> topRowsAfter;  // image rows 0 to 2
    };
    // The input rows are in storage order, so for the bottom-up cases the second one is the top of
    // the image. In the 1-bit case that row holds the pixels 101; two white pixels make it 10111,
    // and the three padding bits stay 0, giving 1011'1000. At 4 bits 0x45 0x60 becomes 0x45 0x6F
    // 0xF0, where the last low nibble is padding. The top-down case lists its rows in image order.
    const Case cases[] = {
        {"device",
         TBitmap::fromDevicePixels(3, 2,
                                   {1, 1, 1, 0, 2, 2, 2, 0, 3, 3, 3, 0, 4, 4, 4, 0, 5, 5, 5, 0, 6, 6, 6, 0}),
         {{4, 4, 4, 0, 5, 5, 5, 0, 6, 6, 6, 0, 255, 255, 255, 0, 255, 255, 255, 0},
          {1, 1, 1, 0, 2, 2, 2, 0, 3, 3, 3, 0, 255, 255, 255, 0, 255, 255, 255, 0},
          {255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0}}},
        {"one_bit",
         makeDib(dibHeader(3, 2, 1), {{0b0100'0000, 0, 0, 0}, {0b1010'0000, 0, 0, 0}}),
         {{0b1011'1000, 0, 0, 0}, {0b0101'1000, 0, 0, 0}, {0b1111'1000, 0, 0, 0}}},
        {"four_bit",
         makeDib(dibHeader(3, 2, 4), {{0x12, 0x30, 0, 0}, {0x45, 0x60, 0, 0}}),
         {{0x45, 0x6F, 0xF0, 0}, {0x12, 0x3F, 0xF0, 0}, {0xFF, 0xFF, 0xF0, 0}}},
        {"sixteen_bit",
         makeDib(dibHeader(3, 2, 16), {{1, 0, 2, 0, 3, 0, 0, 0}, {4, 0, 5, 0, 6, 0, 0, 0}}),
         {{4, 0, 5, 0, 6, 0, 255, 255, 255, 255, 0, 0},
          {1, 0, 2, 0, 3, 0, 255, 255, 255, 255, 0, 0},
          {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0}}},
        {"twenty_four_bit (top-down)",
         makeDib(dibHeader(3, -2, 24),
                 {{1, 1, 1, 2, 2, 2, 3, 3, 3, 0, 0, 0}, {4, 4, 4, 5, 5, 5, 6, 6, 6, 0, 0, 0}}),
         {{1, 1, 1, 2, 2, 2, 3, 3, 3, 255, 255, 255, 255, 255, 255, 0},
          {4, 4, 4, 5, 5, 5, 6, 6, 6, 255, 255, 255, 255, 255, 255, 0},
          {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0}}},
        {"thirty_two_bit",
         makeDib(dibHeader(3, 2, 32),
                 {{1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}, {4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6}}),
         {{4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 255, 255, 255, 255, 255, 255, 255, 255},
          {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 255, 255, 255, 255, 255, 255, 255, 255},
          std::vector<std::uint8_t>(20, 255)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases are const, so the sizing works on a copy, which must have the same kind as the
        // original.
        TBitmap bitmap = c.bitmap;
        const bool device = bitmap.IsDeviceDependent();

        bitmap.SetSize(5, 3);

        EXPECT_EQ(bitmap.IsDeviceDependent(), device);
        EXPECT_EQ(bitmap.Header().biHeight, 3) << "bottom-up after sizing";
        EXPECT_EQ(bitmap.Header().biSizeImage, bitmap.Pixels().size());
        const std::size_t stride = bitmap.Stride();
        for (int y = 0; y < 3; ++y) {
            SCOPED_TRACE(y);
            // The sized bitmap is stored bottom-up with 3 rows, so image row y is stored row 2 -
            // y. For y = 0 the slice runs from 2 * stride to 3 * stride, the last row in the
            // store.
            const std::vector<std::uint8_t> stored(
                bitmap.Pixels().begin() + std::ptrdiff_t(std::size_t(2 - y) * stride),
                bitmap.Pixels().begin() + std::ptrdiff_t(std::size_t(3 - y) * stride));
            EXPECT_THAT(stored, ElementsAreArray(c.topRowsAfter[std::size_t(y)]));
        }
    }
}

TEST(Bitmap, ShrinkingKeepsTheTopLeftCornerAndTheColourTable) {
    const std::vector<RGBQuad> table = {rgb(1, 1, 1), rgb(2, 2, 2)};
    TBitmap bitmap =
        makeDib(dibHeader(3, 3, 8, BI_RGB, 2), {{7, 8, 9, 0}, {4, 5, 6, 0}, {1, 2, 3, 0}}, table);

    // The store is bottom-up, so the image reads 1 2 3, 4 5 6, 7 8 9 from the top. Cutting it to 2
    // x 2 drops the right column and the bottom row, which is the first stored one. What stays is
    // stored as 4 5 and then 1 2, each padded to 4 bytes.
    bitmap.SetSize(2, 2);

    EXPECT_THAT(bitmap.Pixels(), ElementsAre(4, 5, 0, 0, 1, 2, 0, 0));
    EXPECT_EQ(bitmap.ColourTable(), table);
    EXPECT_EQ(bitmap.Header().biClrUsed, 2u);
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf8bit);
}

TEST(Bitmap, SizingToTheCurrentSizeChangesNothing) {
    TBitmap bitmap = makeDib(dibHeader(1, -2, 24), {{1, 2, 3, 0}, {4, 5, 6, 0}});

    // A real change of size stores the rows bottom-up, as the growing test shows for its top-down
    // case. The height of -2 surviving both calls therefore proves that the bitmap was not
    // rebuilt.
    bitmap.SetSize(1, 2);
    bitmap.SetWidth(1);

    EXPECT_EQ(bitmap.Header().biHeight, -2) << "a top-down bitmap stays top-down";
    EXPECT_THAT(bitmap.Pixels(), ElementsAre(1, 2, 3, 0, 4, 5, 6, 0));
}

TEST(Bitmap, ASideOfZeroDropsThePixelsButRemembersTheSize) {
    TBitmap bitmap = makeDib(dibHeader(2, 1, 24), {{1, 2, 3, 4, 5, 6, 0, 0}});

    // The pixels go, but the width and the 24-bit format stay, so giving a height again is enough
    // to get a usable bitmap of the same format.
    bitmap.SetHeight(0);
    EXPECT_TRUE(bitmap.Empty());
    EXPECT_FALSE(bitmap.HasImage());
    EXPECT_EQ(bitmap.Width(), 2);
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);

    // The new row is white and not the old 1 to 6: two pixels fill 6 bytes with 255, and the 2
    // padding bytes that bring the row to 8 are 0.
    bitmap.SetHeight(1);
    EXPECT_THAT(bitmap.Pixels(), ElementsAre(255, 255, 255, 255, 255, 255, 0, 0)) << "old pixels are gone";
}

// ---- Rows ----

TEST(Bitmap, RowZeroIsTheTopRowWhateverTheStorageOrder) {
    // Both bitmaps hold the same image, with the values 1, 2, 3 from top to bottom; only the order
    // of their stored rows differs. ScanLine has to hide that, so row y starts with y + 1 in both.
    const TBitmap bottomUp = makeDib(dibHeader(1, 3, 8), {{3, 0, 0, 0}, {2, 0, 0, 0}, {1, 0, 0, 0}});
    const TBitmap topDown = makeDib(dibHeader(1, -3, 8), {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}});

    for (const TBitmap* bitmap : {&bottomUp, &topDown})
        for (int y = 0; y < 3; ++y)
            EXPECT_EQ(bitmap->ScanLine(y)[0], y + 1);
}

TEST(Bitmap, RowAccessOfADeviceDependentBitmapTurnsItIntoA32BitDib) {
    TBitmap bitmap = TBitmap::fromDevicePixels(1, 2, {1, 2, 3, 0, 4, 5, 6, 0});
    // The const reference selects the const ScanLine, which only reads. Calling it on the bitmap
    // itself would pick the other overload and change the kind before the check below.
    const TBitmap& readOnly = bitmap;
    EXPECT_EQ(readOnly.ScanLine(0)[0], 4);
    EXPECT_TRUE(bitmap.IsDeviceDependent()) << "reading through a const bitmap changes nothing";

    // Row 0 is the second stored row, at bytes 4 to 7, so this writes byte 5 of the store. The
    // other bytes must come through the change of kind untouched.
    bitmap.ScanLine(0)[1] = 9;

    EXPECT_FALSE(bitmap.IsDeviceDependent());
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf32bit);
    EXPECT_EQ(bitmap.Header().biHeight, 2);
    EXPECT_THAT(bitmap.Pixels(), ElementsAre(1, 2, 3, 0, 4, 9, 6, 0));
}

TEST(Bitmap, RowOutsideTheImageRaisesScanLineIndexOutOfRange) {
    TBitmap twoRows = makeDib(dibHeader(1, 2, 24), {{0, 0, 0, 0}, {0, 0, 0, 0}});
    TBitmap heightButNoWidth;
    // Height() is 4 here, so row 0 would pass a check against the height alone. It must still be
    // refused, because without a width there are no pixels to point at.
    heightButNoWidth.SetHeight(4);
    struct Case {
        const char* name;
        TBitmap* bitmap;
        int row;
    };
    TBitmap empty;
    // The rows sit just outside both ends of a two-row image, and INT_MAX is there because adding
    // 1 to it would overflow. The cases hold pointers, so the bitmap whose kind is checked after
    // the loop is the very one that was accessed.
    const Case cases[] = {{"minus_one", &twoRows, -1},
                          {"height", &twoRows, 2},
                          {"int_max", &twoRows, INT_MAX},
                          {"empty", &empty, 0},
                          {"no_pixel_store", &heightButNoWidth, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THAT([&] { c.bitmap->ScanLine(c.row); },
                    ThrowsMessage<EInvalidGraphicOperation>(StrEq(msg::ScanLineOutOfRange)));
        // The const overload is separate, so it is checked for the same message.
        EXPECT_THAT([&] { std::as_const(*c.bitmap).ScanLine(c.row); },
                    ThrowsMessage<EInvalidGraphicOperation>(StrEq(msg::ScanLineOutOfRange)));
    }
    EXPECT_TRUE(empty.IsDeviceDependent()) << "a refused row access does not change the kind";
}

// ---- The DIB handed out ----

TEST(Bitmap, DibSizesCountHeaderMasksColourTableAndPixels) {
    struct Case {
        const char* name;
        TBitmap bitmap;
        std::uint64_t infoSize;
        std::uint64_t imageSize;
    };
    // The info size is 40 header bytes, plus 12 for masks with BI_BITFIELDS, plus 4 for each
    // colour table entry. An indexed image without a declared count gets the full table, so 1 bit
    // gives 2 entries and 48 bytes, while the 24-bit case hands out none of its 5 declared
    // colours. Rows are padded to 4 bytes: 33 pixels at 1 bit take 8, not 5. A height of -2 counts
    // as two rows.
    const Case cases[] = {
        {"eight_bit_256", TBitmap::fromDib(dibHeader(5, 3, 8), {}, {}, {}), 40 + 4 * 256, 8 * 3},
        {"four_bit_declaring_3", TBitmap::fromDib(dibHeader(5, 3, 4, BI_RGB, 3), {}, {}, {}), 40 + 12, 4 * 3},
        {"one_bit", TBitmap::fromDib(dibHeader(33, 2, 1), {}, {}, {}), 40 + 8, 8 * 2},
        {"sixteen_bit_fields", TBitmap::fromDib(dibHeader(3, -2, 16, BI_BITFIELDS), {}, {}, {}), 52, 8 * 2},
        {"sixteen_bit_rgb", TBitmap::fromDib(dibHeader(3, 2, 16), {}, {}, {}), 40, 8 * 2},
        {"twenty_four_bit_with_colours", TBitmap::fromDib(dibHeader(3, 2, 24, BI_RGB, 5), {}, {}, {}), 40,
         12 * 2},
        {"thirty_two_bit_fields", TBitmap::fromDib(dibHeader(3, 2, 32, BI_BITFIELDS), {}, {}, {}), 52,
         12 * 2},
        {"device", TBitmap::fromDevicePixels(3, 2, {}), 40, 12 * 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TBitmap::DibSizes sizes = c.bitmap.GetDIBSizes();
        EXPECT_EQ(sizes.infoSize, c.infoSize);
        EXPECT_EQ(sizes.imageSize, c.imageSize);
    }
}

TEST(Bitmap, GetDibFillsHeaderMasksAndRowsAsStored) {
    const TBitmap bitmap = makeDib(dibHeader(1, -2, 16, BI_BITFIELDS), {{1, 2, 0, 0}, {3, 4, 0, 0}}, {},
                                   {0xF800, 0x07E0, 0x001F});
    const TBitmap::DibSizes sizes = bitmap.GetDIBSizes();
    // The buffers start as 0xAA rather than zero, so a header field that GetDIB leaves unwritten
    // cannot pass for one that it sets to 0.
    std::vector<std::uint8_t> info(sizes.infoSize, 0xAA);
    std::vector<std::uint8_t> bits(sizes.imageSize, 0xAA);

    ASSERT_TRUE(bitmap.GetDIB(info.data(), bits.data()));

    test::ByteWriter expected;
    // These are the header fields in order: size, width, height, planes, bits, compression, image
    // size, the two resolutions, and the used and important colours. They make 40 bytes; the three
    // masks follow directly and bring the total to the 52 bytes of infoSize.
    expected.u32(40).i32(1).i32(-2).u16(1).u16(16).u32(BI_BITFIELDS).u32(8).i32(0).i32(0).u32(0).u32(0);
    expected.u32(0xF800).u32(0x07E0).u32(0x001F);
    EXPECT_THAT(info, ElementsAreArray(expected.result()));
    EXPECT_THAT(bits, ElementsAre(1, 2, 0, 0, 3, 4, 0, 0));
}

TEST(Bitmap, GetDibOfAnIndexedBitmapHandsOutItsColourTable) {
    const TBitmap bitmap = makeDib(dibHeader(1, 1, 1), {{0x80, 0, 0, 0}}, {rgb(1, 2, 3), rgb(4, 5, 6)});
    std::vector<std::uint8_t> info(bitmap.GetDIBSizes().infoSize);
    std::vector<std::uint8_t> bits(bitmap.GetDIBSizes().imageSize);

    ASSERT_TRUE(bitmap.GetDIB(info.data(), bits.data()));

    // The table starts right after the 40-byte header, and its entries are stored blue first with
    // a zero fourth byte, so rgb(1, 2, 3) appears as 3, 2, 1, 0.
    EXPECT_THAT(std::vector<std::uint8_t>(info.begin() + 40, info.end()),
                ElementsAre(3, 2, 1, 0, 6, 5, 4, 0));
    // The offset is 4 bytes each for size, width and height plus 2 for the planes. The field is
    // little-endian, so this is its low byte.
    EXPECT_EQ(info[14], 1) << "biBitCount";
}

TEST(Bitmap, GetDibOfADeviceDependentBitmapIsABottomUp32BitDib) {
    const TBitmap bitmap = TBitmap::fromDevicePixels(1, 2, {1, 2, 3, 0, 4, 5, 6, 0});
    std::vector<std::uint8_t> info(40);
    std::vector<std::uint8_t> bits(8);

    ASSERT_TRUE(bitmap.GetDIB(info.data(), bits.data()));

    test::ByteWriter expected;
    expected.u32(40).i32(1).i32(2).u16(1).u16(32).u32(BI_RGB).u32(8).i32(0).i32(0).u32(0).u32(0);
    EXPECT_THAT(info, ElementsAreArray(expected.result()));
    EXPECT_THAT(bits, ElementsAre(1, 2, 3, 0, 4, 5, 6, 0));
    // Unlike access to a row through a non-const bitmap, handing out the DIB does not turn the
    // bitmap into one.
    EXPECT_TRUE(bitmap.IsDeviceDependent());
}

TEST(Bitmap, GetDibOfAnEmptyBitmapFetchesNothing) {
    TBitmap bitmap;
    // A width alone makes no pixels. Both buffers are real, so the false returned below is due to
    // the empty bitmap and not to a missing pointer.
    bitmap.SetWidth(3);
    std::uint8_t info[40] = {};
    std::uint8_t bits[1] = {};

    EXPECT_FALSE(bitmap.GetDIB(info, bits));
}

// ---- Copies ----

TEST(Bitmap, AssignmentIsADeepCopy) {
    TBitmap source = makeDib(dibHeader(2, 1, 8, BI_RGB, 2), {{0, 1, 0, 0}}, {rgb(1, 1, 1), rgb(2, 2, 2)});
    TBitmap target;
    // The target gets pixels of its own first, so the assignment has to replace an existing size,
    // kind and store instead of filling an empty bitmap.
    target.SetSize(4, 4);

    target = source;
    EXPECT_EQ(target.Header().biWidth, 2);
    EXPECT_EQ(target.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(target.ColourTable(), source.ColourTable());
    EXPECT_EQ(target.Pixels(), source.Pixels());

    // Both sides are changed after the copy, each at a different byte, and so are the target's
    // colours and the source's size. If the two shared pixels, colours or dimensions, one of the
    // checks below would see the other side's change.
    target.ScanLine(0)[0] = 9;
    target.SetPalette({rgb(7, 7, 7)});
    source.ScanLine(0)[1] = 8;
    source.SetSize(3, 3);

    EXPECT_THAT(target.Pixels(), ElementsAre(9, 1, 0, 0));
    EXPECT_EQ(target.ColourTable()[0], rgb(7, 7, 7));
    EXPECT_EQ(source.ColourTable()[0], rgb(1, 1, 1));
    EXPECT_EQ(source.Width(), 3);
    // The 8 was written before the source grew to 3 x 3, and growing keeps the old pixels at the
    // top left, so it is still the second pixel of the top row.
    EXPECT_EQ(source.ScanLine(0)[1], 8);
    EXPECT_EQ(target.Width(), 2);
}

TEST(Bitmap, CopyConstructionIsADeepCopyOfTheKind) {
    TBitmap source = TBitmap::fromDevicePixels(1, 1, {1, 2, 3, 0});
    TBitmap copy(source);

    // Row access through the non-const copy turns it into a DIB. The source has to stay
    // device-dependent with its old bytes, so the kind is copied too and not shared.
    copy.ScanLine(0)[0] = 7;

    EXPECT_TRUE(source.IsDeviceDependent());
    EXPECT_THAT(source.Pixels(), ElementsAre(1, 2, 3, 0));
    EXPECT_FALSE(copy.IsDeviceDependent());
}

TEST(Bitmap, AMovedFromBitmapIsANewEmptyBitmap) {
    TBitmap source = makeDib(dibHeader(1, 1, 24), {{1, 2, 3, 0}});
    TBitmap target(std::move(source));
    TBitmap assigned;
    assigned = std::move(target);

    EXPECT_THAT(assigned.Pixels(), ElementsAre(1, 2, 3, 0));
    // The two were emptied in different ways, source by move construction and target by move
    // assignment. Both have to end as a new bitmap does, with no size or format left over from the
    // old image.
    for (const TBitmap* moved : {&source, &target}) {
        EXPECT_TRUE(moved->Empty());
        EXPECT_EQ(moved->PixelFormat(), TPixelFormat::pfDevice);
        EXPECT_EQ(moved->Width(), 0);
        EXPECT_EQ(moved->Height(), 0);
    }
}

// ---- Allocation limits ----

TEST(BitmapLimits, PixelStoreSizeIsCheckedAtTheLimitAndOnePast) {
    struct Case {
        std::int64_t width;
        std::int64_t height;
        int bitCount;
        std::optional<std::size_t> bytes;  // none: refused with ENOMEM
    };
    // A side may be 65500 at most and the store 1 GiB, both inclusive. At 1 bit, 65500 pixels need
    // 2047 words of 4 bytes, so 8188. At 32 bits, 16384 x 16384 is exactly 2^30 bytes and passes,
    // while one more row does not. In the last case each side is allowed but the product, about
    // 4.29 billion bytes, is not.
    const Case cases[] = {
        {65500, 1, 1, 8188},
        {65501, 1, 1, std::nullopt},
        {1, 65500, 32, 262000},
        {1, 65501, 1, std::nullopt},
        {0, 65500, 32, 0},
        {16384, 16384, 32, std::size_t{1} << 30},
        {16384, 16385, 32, std::nullopt},
        {65500, 65500, 8, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " x " << c.bitCount);
        if (c.bytes)
            EXPECT_EQ(checkedPixelStoreSize(c.width, c.height, c.bitCount), *c.bytes);
        else
            EXPECT_THAT([&] { checkedPixelStoreSize(c.width, c.height, c.bitCount); },
                        ThrowsMessage<EOSError>(StrEq(kOutOfMemory)));
    }
}

TEST(BitmapLimits, EveryWayToMakePixelsRefusesBeforeAllocating) {
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string message;
    };
    // No pixels are passed in, so the sizes come from the headers and arguments alone. INT_MIN has
    // no positive counterpart in an int, yet it must count as a very tall top-down image and not
    // as an invalid argument. The height of 70000 is refused although a width of 0 would need no
    // bytes. Negative widths, and negative sizes given to the setters, are invalid arguments.
    const Case cases[] = {
        {"wide_dib", [] { TBitmap::fromDib(dibHeader(65501, 1, 1), {}, {}, {}); }, kOutOfMemory},
        {"tall_top_down_dib", [] { TBitmap::fromDib(dibHeader(1, -65501, 1), {}, {}, {}); }, kOutOfMemory},
        {"most_negative_height", [] { TBitmap::fromDib(dibHeader(1, INT_MIN, 1), {}, {}, {}); },
         kOutOfMemory},
        {"one_row_past_a_gibibyte", [] { TBitmap::fromDib(dibHeader(16384, 16385, 32), {}, {}, {}); },
         kOutOfMemory},
        {"tall_even_without_width", [] { TBitmap::fromDib(dibHeader(0, 70000, 24), {}, {}, {}); },
         kOutOfMemory},
        {"negative_width", [] { TBitmap::fromDib(dibHeader(-1, 1, 24), {}, {}, {}); }, kInvalidArgument},
        {"device_pixels", [] { TBitmap::fromDevicePixels(1, 65501, {}); }, kOutOfMemory},
        {"device_pixels_negative", [] { TBitmap::fromDevicePixels(-3, 1, {}); }, kInvalidArgument},
        {"sized_wide", [] { TBitmap().SetSize(65501, 1); }, kOutOfMemory},
        {"sized_width_only", [] { TBitmap().SetWidth(65501); }, kOutOfMemory},
        {"sized_negative", [] { TBitmap().SetHeight(-1); }, kInvalidArgument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THAT(c.make, ThrowsMessage<EOSError>(StrEq(c.message)));
    }
}

TEST(BitmapLimits, ARefusedSizeLeavesTheBitmapAsItWas) {
    TBitmap bitmap = makeDib(dibHeader(1, 1, 24), {{1, 2, 3, 0}});

    // The size has to be checked before the old pixels are dropped or the new width is stored;
    // otherwise the bitmap would be left half changed after the exception.
    EXPECT_THROW(bitmap.SetWidth(65501), EOSError);

    EXPECT_EQ(bitmap.Width(), 1);
    EXPECT_THAT(bitmap.Pixels(), ElementsAre(1, 2, 3, 0));
}

TEST(BitmapLimits, TheTwentyFourBitCopyOfABitmapWithinTheLimitsIsCheckedToo) {
    // 65500 x 5500 at 1 bit is 45 MB; at 24 bits it would be 196500 x 5500 bytes, past 1 GiB.
    TBitmap bitmap = TBitmap::fromDib(dibHeader(65500, 5500, 1), {}, {}, {});

    EXPECT_THAT([&] { bitmap.SetPixelFormat(TPixelFormat::pf24bit); },
                ThrowsMessage<EOSError>(StrEq(kOutOfMemory)));
    // The refused conversion must leave the format and the store as they were: 5500 rows of 8188
    // bytes, the padded length of 65500 pixels at 1 bit.
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf1bit);
    EXPECT_EQ(bitmap.Pixels().size(), 8188u * 5500u);
}

TEST(BitmapLimits, ASideAtTheLimitIsMade) {
    TBitmap bitmap;
    // This is the accepting side of the limit, reached through the public sizing call. The new
    // bitmap is device-dependent, so each of its 65500 pixels takes 4 bytes.
    bitmap.SetSize(65500, 1);

    EXPECT_EQ(bitmap.Pixels().size(), 65500u * 4);
}

}  // namespace
}  // namespace tarnvell
