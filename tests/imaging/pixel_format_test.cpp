// Pixel formats: what each bitmap reports, conversion to 24 and 8 bits, the halftone palette, palettes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "BitmapTestSupport.h"
#include "imaging/bitmap/Bitmap.h"
#include "imaging/dib/DibRowReader.h"
#include "imaging/dib/HalftonePalette.h"
#include "imaging/io/Errors.h"
#include "imaging/io/Messages.h"

namespace tarnvell {
namespace {

using test::dibHeader;
using test::makeDib;
using test::pixel24;
using test::rgb;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

using Image = std::vector<std::vector<RGBQuad>>;  // image rows, top row first

// Squared distance over the three colour channels; rgbReserved takes no part. The bytes are
// promoted to int before subtracting, so a difference may be negative, and the largest sum, 3 *
// 255 * 255 = 195075, fits easily. No square root is taken because callers only compare distances
// with each other.
int distance(const RGBQuad& a, const RGBQuad& b) {
    const int db = a.rgbBlue - b.rgbBlue;
    const int dg = a.rgbGreen - b.rgbGreen;
    const int dr = a.rgbRed - b.rgbRed;
    return db * db + dg * dg + dr * dr;
}

TEST(PixelFormat, FollowsTheKindAndHeader) {
    struct Case {
        const char* name;
        TBitmap bitmap;
        TPixelFormat expected;
    };
    TBitmap sizedNew;
    sizedNew.SetSize(2, 2);
    // The compression field counts as well as the depth. A 16-bit BI_RGB header reports pf15bit,
    // yet the same 5-5-5 layout spelled out as BI_BITFIELDS masks reports pfCustom; of the mask
    // sets tried here only 5-6-5 has a format of its own. At 32 bits even the plain byte masks
    // give pfCustom.
    const Case cases[] = {
        {"new", TBitmap(), TPixelFormat::pfDevice},
        {"new_sized", sizedNew, TPixelFormat::pfDevice},
        {"device_pixels", TBitmap::fromDevicePixels(1, 1, {}), TPixelFormat::pfDevice},
        {"1_bit", TBitmap::fromDib(dibHeader(1, 1, 1), {}, {}, {}), TPixelFormat::pf1bit},
        {"4_bit", TBitmap::fromDib(dibHeader(1, 1, 4), {}, {}, {}), TPixelFormat::pf4bit},
        {"8_bit", TBitmap::fromDib(dibHeader(1, 1, 8), {}, {}, {}), TPixelFormat::pf8bit},
        {"16_bit_rgb", TBitmap::fromDib(dibHeader(1, 1, 16), {}, {}, {}), TPixelFormat::pf15bit},
        {"16_bit_565", TBitmap::fromDib(dibHeader(1, 1, 16, BI_BITFIELDS), {0xF800, 0x07E0, 0x001F}, {}, {}),
         TPixelFormat::pf16bit},
        {"16_bit_555_fields",
         TBitmap::fromDib(dibHeader(1, 1, 16, BI_BITFIELDS), {0x7C00, 0x03E0, 0x001F}, {}, {}),
         TPixelFormat::pfCustom},
        {"24_bit", TBitmap::fromDib(dibHeader(1, 1, 24), {}, {}, {}), TPixelFormat::pf24bit},
        {"24_bit_top_down_empty", TBitmap::fromDib(dibHeader(0, -1, 24), {}, {}, {}), TPixelFormat::pf24bit},
        {"32_bit_rgb", TBitmap::fromDib(dibHeader(1, 1, 32), {}, {}, {}), TPixelFormat::pf32bit},
        {"32_bit_fields",
         TBitmap::fromDib(dibHeader(1, 1, 32, BI_BITFIELDS), {0xFF0000, 0xFF00, 0xFF}, {}, {}),
         TPixelFormat::pfCustom},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.bitmap.PixelFormat(), c.expected);
    }
}

// ---- 24 bits ----

void expectFresh24BitDib(const TBitmap& bitmap, int width, int height) {
    // Checks a 24-bit store built from scratch: nothing of the source's header, colour table or
    // masks may survive in it. Both the conversion test and the empty-bitmap test use it, so it
    // assumes nothing about the pixel values.
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_FALSE(bitmap.IsDeviceDependent());
    const BitmapInfoHeader h = bitmap.Header();
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, width);
    // A positive biHeight means bottom-up, so a source that was top-down must have been turned
    // over, not merely relabelled.
    EXPECT_EQ(h.biHeight, height) << "bottom-up";
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biCompression, BI_RGB);
    EXPECT_EQ(h.biSizeImage, bitmap.Stride() * std::size_t(height));
    EXPECT_EQ(h.biXPelsPerMeter, 0);
    EXPECT_EQ(h.biYPelsPerMeter, 0);
    EXPECT_EQ(h.biClrUsed, 0u);
    EXPECT_EQ(h.biClrImportant, 0u);
    EXPECT_TRUE(bitmap.ColourTable().empty());
    EXPECT_THAT(bitmap.Masks(), Each(0u));
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = bitmap.ScanLine(y);
        // Rows are padded to a multiple of four bytes. At width 2 the colours take bytes 0 to 5 of
        // a stride of 8, and bytes 6 and 7 must be 0.
        for (std::size_t i = 3 * std::size_t(width); i < bitmap.Stride(); ++i)
            EXPECT_EQ(row[i], 0) << "padding of row " << y;
    }
}

// Pixel rows passed to makeDib are in stored order, while the expected images are listed top row
// first. For a bottom-up source the two orders are therefore opposite: in the 1-bit case the first
// stored row, indices 0 and 1, is the second row expected. Only the case with a negative height
// lists both the same way.
TEST(PixelFormat, EveryFormatConvertsTo24Bits) {
    struct Case {
        const char* name;
        TBitmap bitmap;
        Image expected;
    };
    const RGBQuad black = rgb(0, 0, 0);
    const RGBQuad white = rgb(255, 255, 255);
    const RGBQuad red = rgb(255, 0, 0);
    const RGBQuad green = rgb(0, 255, 0);
    const RGBQuad blue = rgb(0, 0, 255);
    const std::vector<RGBQuad> two = {rgb(10, 20, 30), rgb(200, 100, 50)};
    const std::vector<RGBQuad> three = {rgb(1, 2, 3), rgb(4, 5, 6), rgb(7, 8, 9)};
    // The resolution and important-colour count are set to non-zero values so that the zeros
    // checked after the conversion prove they were dropped.
    BitmapInfoHeader withResolution = dibHeader(2, 1, 8, BI_RGB, 3);
    withResolution.biXPelsPerMeter = 2835;
    withResolution.biClrImportant = 3;

    // Words are stored low byte first. In the 5-5-5 case bytes 0x10, 0x42 are 0x4210, 16 in each
    // field, widened to 16 * 8 + 4 = 132; 0x8000 sets only the bit outside the fields and is
    // black. The same 16 in 5-6-5 gives 132, but green 32 gives 32 * 4 + 2 = 130. A 4-bit field of
    // 8 becomes 0x88 = 136. A field wider than 8 bits keeps its top ones: 0x200 out of ten bits
    // becomes 0x80.
    const Case cases[] = {
        {"1_bit",
         makeDib(dibHeader(2, 2, 1), {{0b0100'0000, 0, 0, 0}, {0b1000'0000, 0, 0, 0}}, two),
         {{two[1], two[0]}, {two[0], two[1]}}},
        {"4_bit_index_past_the_declared_colours_is_black",
         makeDib(dibHeader(3, 1, 4, BI_RGB, 3), {{0x21, 0xF0, 0, 0}}, three),
         {{three[2], three[1], black}}},
        {"8_bit_top_down",
         makeDib(dibHeader(2, -2, 8, BI_RGB, 3), {{0, 1, 0, 0}, {2, 200, 0, 0}}, three),
         {{three[0], three[1]}, {three[2], black}}},
        {"8_bit_resolution_dropped", makeDib(withResolution, {{2, 0, 0, 0}}, three), {{three[2], three[0]}}},
        {"16_bit_555",
         makeDib(dibHeader(3, 2, 16),
                 {{0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0, 0}, {0x10, 0x42, 0x00, 0x80, 0xFF, 0x7F, 0, 0}}),
         {{rgb(132, 132, 132), black, white}, {red, green, blue}}},
        {"16_bit_565",
         makeDib(dibHeader(3, 2, 16, BI_BITFIELDS),
                 {{0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0, 0}, {0x10, 0x84, 0x00, 0x04, 0xFF, 0xFF, 0, 0}}, {},
                 {0xF800, 0x07E0, 0x001F}),
         {{rgb(132, 130, 132), rgb(0, 130, 0), white}, {red, green, blue}}},
        {"16_bit_444_fields",
         makeDib(dibHeader(2, 1, 16, BI_BITFIELDS), {{0x00, 0x08, 0x3F, 0x0A}}, {}, {0x0F00, 0x00F0, 0x000F}),
         {{rgb(136, 0, 0), rgb(170, 51, 255)}}},
        {"32_bit_fourth_byte_dropped",
         makeDib(dibHeader(2, 1, 32), {{1, 2, 3, 4, 5, 6, 7, 0xFF}}),
         {{rgb(3, 2, 1), rgb(7, 6, 5)}}},
        {"32_bit_fields_in_other_bytes",
         makeDib(dibHeader(1, 1, 32, BI_BITFIELDS), {{9, 30, 20, 10}}, {},
                 {0x0000FF00, 0x00FF0000, 0xFF000000}),
         {{rgb(30, 20, 10)}}},
        {"32_bit_ten_bit_fields",
         makeDib(dibHeader(1, 1, 32, BI_BITFIELDS), {{0x00, 0xFC, 0x0F, 0x20}}, {},
                 {0x3FF00000, 0x000FFC00, 0x000003FF}),
         {{rgb(0x80, 255, 0)}}},
        {"device",
         TBitmap::fromDevicePixels(2, 2, {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0}),
         {{rgb(9, 8, 7), rgb(12, 11, 10)}, {rgb(3, 2, 1), rgb(6, 5, 4)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases are const, so each conversion works on a copy.
        TBitmap bitmap = c.bitmap;

        bitmap.SetPixelFormat(TPixelFormat::pf24bit);

        // The size comes from the expected image, since a top-down source has a negative biHeight.
        // The next line reads row 0, so no case may expect an empty image.
        const int height = int(c.expected.size());
        const int width = int(c.expected[0].size());
        expectFresh24BitDib(bitmap, width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                EXPECT_EQ(pixel24(bitmap, x, y), c.expected[std::size_t(y)][std::size_t(x)])
                    << x << ", " << y;
    }
}

// Both channel orders: red first is blue first with the first and third byte of every pixel swapped.
TEST(DibRowReader, IndexedAnd32BitRowsGiveTheirColoursAndWriteNothingPastTheRow) {
    // Eight entries cover the indices used below, which are 0, 1 and 7. RGBQuad holds blue, green,
    // red and then the spare byte, so entry 1 must come out as 10, 20, 30 when blue is first.
    std::vector<RGBQuad> colours(8);
    colours[0] = {1, 2, 3, 0xFF};  // spare bytes, which must reach no output
    colours[1] = {10, 20, 30, 0xEE};
    colours[7] = {70, 80, 90, 0xDD};
    // Pixels 1, 7, 0, 7, 1 looked up in the table, blue first. The 8-bit and 4-bit rows below both
    // encode this sequence.
    const std::vector<std::uint8_t> first = {10, 20, 30, 70, 80, 90, 1, 2, 3, 70, 80, 90, 10, 20, 30};
    struct Case {
        int bitCount;
        std::uint32_t compression;
        std::vector<std::uint8_t> row;
        std::vector<std::uint8_t> bgr;  // of all five pixels
    };
    const std::vector<std::uint8_t> quads = {1, 2,    3,  0xFF, 4,  5,    6,  0xFF, 7,  8,
                                             9, 0xFF, 10, 11,   12, 0xFF, 13, 14,   15, 0xFF};
    const std::vector<std::uint8_t> fifteen = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    // The leftmost pixel sits in the high bits: 0x17 is index 1 then 7, and 0b1001'1000 starts 1,
    // 0, 0, 1, 1. The last nibble of 0x10 lies beyond the fifth pixel and must not be read as a
    // colour.
    const Case cases[] = {
        {8, BI_RGB, {1, 7, 0, 7, 1}, first},
        {4, BI_RGB, {0x17, 0x07, 0x10}, first},
        {1, BI_RGB, {0b1001'1000}, {10, 20, 30, 1, 2, 3, 1, 2, 3, 10, 20, 30, 10, 20, 30}},
        {24, BI_RGB, fifteen, fifteen},
        {32, BI_RGB, quads, fifteen},
        {32, BI_BITFIELDS, quads, fifteen},  // the plain masks, given
    };
    for (const Case& c : cases)
        for (const int width : {1, 2, 5})
            for (const ChannelOrder order : {ChannelOrder::BlueFirst, ChannelOrder::RedFirst}) {
                // The widths matter for packed rows: 1 and 5 end halfway through a byte at 4 bits,
                // 2 ends on a byte boundary, and at 1 bit each of them stops inside the byte.
                SCOPED_TRACE(std::to_string(c.bitCount) + " bits, width " + std::to_string(width) +
                             (order == ChannelOrder::RedFirst ? ", red first" : ", blue first"));
                DibLayout layout;
                layout.header = dibHeader(width, 1, c.bitCount, c.compression);
                layout.masks = {0x00FF0000, 0x0000FF00, 0x000000FF};
                layout.colourTable = colours;
                const DibRowReader reader(layout, order);
                // A reader that wrote four bytes per pixel, or finished a whole packed byte, would
                // overwrite the guard.
                std::vector<std::uint8_t> out(3 * std::size_t(width) + 1,
                                              0xAB);  // one guard byte past the row
                reader.read(c.row.data(), out.data());
                // Every case stores five pixels, so narrower widths expect just the leading 3 *
                // width bytes.
                std::vector<std::uint8_t> expected(c.bgr.begin(), c.bgr.begin() + 3 * width);
                if (order == ChannelOrder::RedFirst)
                    for (std::size_t x = 0; x < expected.size(); x += 3)
                        std::swap(expected[x], expected[x + 2]);
                // With the guard appended to the expected bytes, a single comparison checks both
                // the colours and that nothing was written past them.
                expected.push_back(0xAB);
                EXPECT_EQ(out, expected);
            }
}

// The depth is refused by the constructor, before a row is read, so a reader that exists has a
// depth it can decode.
TEST(DibRowReader, DepthsWithoutAReaderAreRefused) {
    for (const int bits : {0, 2, 7, 64}) {
        SCOPED_TRACE(bits);
        DibLayout layout;
        layout.header = dibHeader(3, 1, bits);
        EXPECT_THROW(DibRowReader(layout, ChannelOrder::RedFirst), EInvalidGraphic);
    }
}

// Every value of a 5- and a 6-bit field: the field's bits on top, its high bits repeated below.
TEST(PixelFormat, NarrowFieldsAreWidenedByRepeatingTheirHighBits) {
    std::vector<std::uint8_t> row;
    for (std::uint32_t v = 0; v < 64; ++v) {
        // Each word tests both widths at once. Green runs through 0 to 63 while blue runs through
        // 0 to 31 twice, and red stays 0. For v = 40 the word is 0x0508, with green 40 and blue 8,
        // which must widen to 162 and 66. The 64 words fill 128 bytes, so the row needs no
        // padding.
        const std::uint32_t word = (v << 5) | (v & 0x1F);  // green: 6 bits; blue: 5 bits
        row.push_back(static_cast<std::uint8_t>(word));
        row.push_back(static_cast<std::uint8_t>(word >> 8));
    }
    TBitmap bitmap = makeDib(dibHeader(64, 1, 16, BI_BITFIELDS), {row}, {}, {0xF800, 0x07E0, 0x001F});

    bitmap.SetPixelFormat(TPixelFormat::pf24bit);

    for (std::uint8_t v = 0; v < 64; ++v) {
        const std::uint8_t five = v & 0x1F;
        const RGBQuad colour = pixel24(bitmap, v, 0);
        EXPECT_EQ(colour.rgbGreen, (v << 2) | (v >> 4)) << int(v);
        EXPECT_EQ(colour.rgbBlue, (five << 3) | (five >> 2)) << int(v);
    }
}

// Setting the format a bitmap already has must return early instead of converting. The sources are
// chosen to show the difference: a conversion would turn the top-down rows over and replace the
// one-entry table with the halftone palette. pfDevice and pfCustom are accepted here although they
// are refused as targets for a bitmap of another format.
TEST(PixelFormat, SettingTheCurrentFormatChangesNothing) {
    struct Case {
        const char* name;
        TBitmap bitmap;
        TPixelFormat format;
    };
    const Case cases[] = {
        {"24_bit_top_down", makeDib(dibHeader(1, -2, 24), {{1, 2, 3, 0}, {4, 5, 6, 0}}),
         TPixelFormat::pf24bit},
        {"8_bit_own_table", makeDib(dibHeader(1, 1, 8, BI_RGB, 1), {{0, 0, 0, 0}}, {rgb(1, 2, 3)}),
         TPixelFormat::pf8bit},
        {"device", TBitmap::fromDevicePixels(1, 1, {1, 2, 3, 0}), TPixelFormat::pfDevice},
        {"32_bit_fields", makeDib(dibHeader(1, 1, 32, BI_BITFIELDS), {{1, 2, 3, 4}}, {}, {1, 2, 4}),
         TPixelFormat::pfCustom},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap bitmap = c.bitmap;

        bitmap.SetPixelFormat(c.format);

        EXPECT_EQ(bitmap.IsDeviceDependent(), c.bitmap.IsDeviceDependent());
        EXPECT_EQ(bitmap.Header().biHeight, c.bitmap.Header().biHeight);
        EXPECT_EQ(bitmap.ColourTable(), c.bitmap.ColourTable());
        EXPECT_EQ(bitmap.Masks(), c.bitmap.Masks());
        EXPECT_EQ(bitmap.Pixels(), c.bitmap.Pixels());
    }
}

// The list holds the formats other than pf24bit and pf8bit, the two that can be converted to. The
// source is 8-bit, so none of them is its current format, which would be accepted as a no-op.
TEST(PixelFormat, OtherTargetFormatsAreRefused) {
    for (const TPixelFormat format :
         {TPixelFormat::pfDevice, TPixelFormat::pf1bit, TPixelFormat::pf4bit, TPixelFormat::pf15bit,
          TPixelFormat::pf16bit, TPixelFormat::pf32bit, TPixelFormat::pfCustom}) {
        SCOPED_TRACE(int(format));
        TBitmap bitmap = makeDib(dibHeader(1, 1, 8), {{0, 0, 0, 0}});

        EXPECT_THAT([&] { bitmap.SetPixelFormat(format); },
                    ThrowsMessage<EInvalidGraphic>(StrEq(msg::InvalidPixelFormat)));
        // A refusal must come before anything is changed, so the bitmap still reports its old
        // format.
        EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf8bit);
    }
}

// With no pixels to convert, SetPixelFormat still records the format, and at 8 bits also installs
// the halftone palette. The later SetSize then allocates in that format, where a new bitmap would
// otherwise report pfDevice.
TEST(PixelFormat, OnAnEmptyBitmapOnlyTheFormatIsFixedForTheNextSizing) {
    TBitmap twentyFour;
    twentyFour.SetPixelFormat(TPixelFormat::pf24bit);
    EXPECT_TRUE(twentyFour.Empty());
    EXPECT_EQ(twentyFour.PixelFormat(), TPixelFormat::pf24bit);

    twentyFour.SetSize(2, 1);
    expectFresh24BitDib(twentyFour, 2, 1);
    EXPECT_EQ(pixel24(twentyFour, 1, 0), rgb(255, 255, 255)) << "sized white";

    TBitmap eight;
    eight.SetPixelFormat(TPixelFormat::pf8bit);
    EXPECT_TRUE(eight.Empty());
    EXPECT_EQ(eight.ColourTable(), halftonePalette());
    eight.SetSize(3, 2);
    EXPECT_EQ(eight.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(eight.Header().biClrUsed, 0u) << "the header declares no colour count";
    EXPECT_EQ(eight.ColourTable(), halftonePalette());
    // Three one-byte pixels are padded to a stride of 4, times two rows.
    EXPECT_EQ(eight.Pixels().size(), 8u);
}

TEST(PixelFormat, AnEmptyBitmapOfRememberedSizeKeepsItThroughTheChange) {
    TBitmap bitmap;
    // The width is still 0, so the bitmap stays empty while its height of 7 is remembered. The
    // format change in between must not reset it, because SetWidth alone then has to produce the
    // pixels: 7 rows of 6 colour bytes and 2 padding bytes.
    bitmap.SetHeight(7);

    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.SetWidth(2);

    EXPECT_EQ(bitmap.Height(), 7);
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(bitmap.Pixels().size(), 7u * 8);
}

// ---- 8 bits and the halftone palette ----

TEST(PixelFormat, EightBitsMapsEveryPixelToTheNearestHalftoneColour) {
    // The first three colours are exact palette entries, one each from the cube, the static
    // colours and the gray ramp. Most of the others lie between entries and need a real search.
    const std::vector<RGBQuad> colours = {rgb(51, 102, 153),  rgb(128, 0, 0),   rgb(10, 10, 10),
                                          rgb(255, 255, 255), rgb(13, 200, 77), rgb(250, 3, 128),
                                          rgb(120, 121, 119), rgb(0, 0, 0)};
    std::vector<std::uint8_t> stored;
    for (const RGBQuad& c : colours)
        stored.insert(stored.end(), {c.rgbBlue, c.rgbGreen, c.rgbRed});
    // Four 3-byte pixels make 12 bytes, so no padding is needed. The source is top-down, which
    // puts colour i at image row i / 4, column i % 4, and ScanLine finds it there even though the
    // result is bottom-up.
    TBitmap bitmap = makeDib(dibHeader(4, -2, 24),
                             {{stored.begin(), stored.begin() + 12}, {stored.begin() + 12, stored.end()}});

    bitmap.SetPixelFormat(TPixelFormat::pf8bit);

    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(bitmap.Header().biHeight, 2) << "bottom-up";
    EXPECT_EQ(bitmap.Header().biClrUsed, 0u);
    EXPECT_EQ(bitmap.ColourTable(), halftonePalette());
    const std::vector<RGBQuad>& palette = halftonePalette();
    for (std::size_t i = 0; i < colours.size(); ++i) {
        SCOPED_TRACE(i);
        const RGBQuad chosen = palette[bitmap.ScanLine(int(i / 4))[i % 4]];
        // Requires that no palette entry is nearer than the chosen one, not that a particular
        // index is chosen, so a tie may go either way here.
        for (const RGBQuad& entry : palette)
            EXPECT_LE(distance(chosen, colours[i]), distance(entry, colours[i]));
    }
    EXPECT_EQ(palette[bitmap.ScanLine(0)[0]], colours[0]) << "cube colours map to themselves";
    EXPECT_EQ(palette[bitmap.ScanLine(0)[1]], colours[1]) << "static colours map to themselves";
    EXPECT_EQ(palette[bitmap.ScanLine(0)[2]], colours[2]) << "ramp grays map to themselves";
}

TEST(PixelFormat, IndexedAndDeviceBitmapsConvertTo8BitsThroughTheirColours) {
    TBitmap oneBit = makeDib(dibHeader(2, 1, 1), {{0b0100'0000, 0, 0, 0}}, {rgb(0, 0, 0), rgb(255, 0, 0)});
    // Device pixels are four bytes each, blue first with a spare last byte: white, then green.
    TBitmap device = TBitmap::fromDevicePixels(2, 1, {255, 255, 255, 0, 0, 255, 0, 0});

    oneBit.SetPixelFormat(TPixelFormat::pf8bit);
    device.SetPixelFormat(TPixelFormat::pf8bit);

    const std::vector<RGBQuad>& palette = halftonePalette();
    EXPECT_EQ(palette[oneBit.ScanLine(0)[0]], rgb(0, 0, 0));
    EXPECT_EQ(palette[oneBit.ScanLine(0)[1]], rgb(255, 0, 0));
    EXPECT_EQ(palette[device.ScanLine(0)[0]], rgb(255, 255, 255));
    EXPECT_EQ(palette[device.ScanLine(0)[1]], rgb(0, 255, 0));
    // Two one-byte pixels leave bytes 2 and 3 of the 4-byte row as padding.
    EXPECT_EQ(oneBit.Pixels()[2], 0) << "padding stays 0";
    EXPECT_EQ(oneBit.Pixels()[3], 0) << "padding stays 0";
}

TEST(HalftonePalette, HoldsStaticColoursTheColourCubeAndAGrayRamp) {
    const std::vector<RGBQuad>& palette = halftonePalette();
    ASSERT_EQ(palette.size(), 256u);
    const auto contains = [&](const RGBQuad& colour) {
        return std::find(palette.begin(), palette.end(), colour) != palette.end();
    };
    // Steps of 51 give the six levels 0, 51, 102, 153, 204 and 255, hence 6 * 6 * 6 = 216 colours.
    // The counters are int because a byte would wrap from 255 to 50 and the loop would not end.
    for (int r = 0; r <= 255; r += 51)
        for (int g = 0; g <= 255; g += 51)
            for (int b = 0; b <= 255; b += 51)
                EXPECT_TRUE(contains(rgb(std::uint8_t(r), std::uint8_t(g), std::uint8_t(b))))
                    << r << " " << g << " " << b;
    // None of these has all its channels on a multiple of 51, so the cube cannot supply them.
    for (const RGBQuad& colour : {rgb(128, 0, 0), rgb(192, 192, 192), rgb(128, 128, 128), rgb(166, 202, 240)})
        EXPECT_TRUE(contains(colour));
    EXPECT_EQ(palette.front(), rgb(0, 0, 0));
    EXPECT_EQ(palette.back(), rgb(255, 255, 255)) << "all bits set (a fresh 8-bit store) is white";
    for (const RGBQuad& colour : palette)
        EXPECT_EQ(colour.rgbReserved, 0);
}

TEST(HalftonePalette, EveryGrayMapsToAColourWithinSixLevelsInEachChannel) {
    const std::vector<RGBQuad>& palette = halftonePalette();
    // The counter is an int and is narrowed inside the loop, since a byte could never reach 256.
    for (int level = 0; level < 256; ++level) {
        const auto v = static_cast<std::uint8_t>(level);
        const RGBQuad chosen = palette[nearestHalftoneIndex(v, v, v)];
        for (const int channel : {chosen.rgbRed, chosen.rgbGreen, chosen.rgbBlue})
            EXPECT_LE(std::abs(channel - level), 6) << level;  // the cube alone would be 25 off
    }
}

// The shortcut through the cube against a search of all 256 entries, lowest index first on a tie.
TEST(HalftonePalette, NearestIndexAgreesWithAFullSearch) {
    const std::vector<RGBQuad>& palette = halftonePalette();
    // The steps all divide 255, so both ends of every channel are covered: 18 * 16 * 52 = 14976
    // colours, each compared with the whole palette.
    for (int r = 0; r < 256; r += 15)
        for (int g = 0; g < 256; g += 17)
            for (int b = 0; b < 256; b += 5) {
                const RGBQuad colour = rgb(std::uint8_t(r), std::uint8_t(g), std::uint8_t(b));
                int best = 0;
                for (int i = 1; i < 256; ++i)
                    if (distance(palette[std::size_t(i)], colour) <
                        distance(palette[std::size_t(best)], colour))
                        best = i;
                // nearestHalftoneIndex takes blue, green, red, the reverse of rgb(). The strict
                // comparison above keeps the lowest index on a tie, and the index itself is
                // compared, so the shortcut has to break ties the same way.
                ASSERT_EQ(nearestHalftoneIndex(colour.rgbBlue, colour.rgbGreen, colour.rgbRed), best)
                    << r << " " << g << " " << b;
            }
}

// ---- Palettes ----

TEST(Palette, SetsTheFirstEntriesOfAnEightBitTableAndZeroesTheRest) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf8bit);
    bitmap.SetSize(2, 2);

    // The second colour is written in field order, blue first, with 99 in its spare byte, to show
    // that SetPalette clears that byte.
    bitmap.SetPalette({rgb(1, 2, 3), RGBQuad{6, 5, 4, 99}});

    const std::vector<RGBQuad>& table = bitmap.ColourTable();
    ASSERT_EQ(table.size(), 256u);
    EXPECT_EQ(table[0], rgb(1, 2, 3));
    EXPECT_EQ(table[1], rgb(4, 5, 6)) << "the fourth byte is 0";
    EXPECT_THAT(std::vector<RGBQuad>(table.begin() + 2, table.end()), Each(RGBQuad{}));
    // The table was already at its full 256 entries, so the header needs no explicit count.
    // Contrast the next test, where the count has to follow the table.
    EXPECT_EQ(bitmap.Header().biClrUsed, 0u);
}

TEST(Palette, LongerThanTheDeclaredTableGrowsIt) {
    TBitmap bitmap = makeDib(dibHeader(1, 1, 8, BI_RGB, 2), {{0, 0, 0, 0}}, {rgb(1, 1, 1), rgb(2, 2, 2)});
    // 300 colours go past both limits: the two declared entries, which must grow, and the 256 that
    // an 8-bit index can reach, where the rest are cut off. biClrUsed must rise with the table
    // from 2 to 256.
    std::vector<RGBQuad> colours(300, rgb(9, 9, 9));

    bitmap.SetPalette(colours);

    EXPECT_EQ(bitmap.ColourTable().size(), 256u) << "at most 256 colours";
    EXPECT_EQ(bitmap.Header().biClrUsed, 256u);
    EXPECT_THAT(bitmap.ColourTable(), Each(rgb(9, 9, 9)));
}

// SetPalette is a silent no-op here, not an error. It must neither attach a table to a 24-bit
// bitmap nor turn a device bitmap into a DIB.
TEST(Palette, BitmapsWithoutAColourTableIgnoreIt) {
    TBitmap twentyFour = makeDib(dibHeader(1, 1, 24), {{1, 2, 3, 0}});
    TBitmap device = TBitmap::fromDevicePixels(1, 1, {1, 2, 3, 0});

    twentyFour.SetPalette({rgb(1, 1, 1)});
    device.SetPalette({rgb(1, 1, 1)});

    EXPECT_TRUE(twentyFour.ColourTable().empty());
    EXPECT_TRUE(device.ColourTable().empty());
    EXPECT_TRUE(device.IsDeviceDependent());
}

}  // namespace
}  // namespace tarnvell
