// Writing bitmaps as BMP files, pinned byte for byte.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "BitmapTestSupport.h"
#include "imaging/bitmap/Bitmap.h"
#include "imaging/io/Errors.h"
#include "imaging/io/Messages.h"
#include "imaging/io/Paths.h"
#include "imaging/io/Streams.h"

namespace tarnvell {
namespace {

using test::ByteWriter;
using test::dibHeader;
using test::makeDib;
using test::rgb;
using test::savedBytes;
using ::testing::ElementsAreArray;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// The file header and the 40-byte info header as every writer case expects them, from their fields.
struct ExpectedHeaders {
    std::uint32_t fileSize;
    // Where the pixel rows start: 14 + 40 bytes of headers plus any masks or colour table, so 54
    // with neither and 54 + 4 * 256 = 1078 with a full 8-bit table.
    std::uint32_t offBits;
    std::int32_t width;
    // Signed, because a negative height marks rows stored from top to bottom.
    std::int32_t height;
    std::uint16_t bitCount;
    std::uint32_t compression;
    // Pixel bytes with row padding included: two rows of 9 bytes, each padded to 12, give 24.
    std::uint32_t imageSize;
    std::uint32_t coloursUsed;
};

// Returns the writer instead of finished bytes, so that a case can append its masks, colour table
// and pixels behind the 54 header bytes.
ByteWriter headers(const ExpectedHeaders& h) {
    ByteWriter out;
    out.u8('B').u8('M').u32(h.fileSize).u16(0).u16(0).u32(h.offBits);
    out.u32(40).i32(h.width).i32(h.height).u16(1).u16(h.bitCount).u32(h.compression).u32(h.imageSize);
    out.i32(0).i32(0).u32(h.coloursUsed).u32(0);  // resolution, biClrUsed, biClrImportant
    return out;
}

// No pixel format is set here, so the test also pins the default: 32 bits per pixel, white, with a
// fourth byte of 0. The size is 54 + 32 * 32 * 4 = 4150.
TEST(BmpWriter, NewBitmapSizedTo32x32IsA4150ByteWhite32BitFile) {
    TBitmap bitmap;
    bitmap.SetHeight(32);
    bitmap.SetWidth(32);

    const auto expected = headers({4150, 54, 32, 32, 32, BI_RGB, 4096, 0}).repeat({255, 255, 255, 0}, 1024);
    EXPECT_THAT(savedBytes(bitmap), ElementsAreArray(expected.result()));
}

TEST(BmpWriter, EightBit2x2With256ColoursIs1086Bytes) {
    // As the JPEG decoder builds its quantised bitmap: format first, then size, then a short palette.
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf8bit);
    bitmap.SetSize(2, 2);
    // Three colours go in, but the file carries a full table of 256; the other 253 entries are
    // expected as zeros. That makes 54 + 1024 + 2 * 4 = 1086 bytes.
    bitmap.SetPalette({rgb(10, 20, 30), rgb(40, 50, 60), rgb(70, 80, 90)});
    bitmap.ScanLine(0)[0] = 0;  // top row: 0 1
    bitmap.ScanLine(0)[1] = 1;
    bitmap.ScanLine(1)[0] = 2;  // bottom row: 2 0
    bitmap.ScanLine(1)[1] = 0;

    auto expected = headers({1086, 1078, 2, 2, 8, BI_RGB, 8, 256});
    // Table entries are stored blue, green, red, 0, so rgb(10, 20, 30) becomes 30, 20, 10, 0.
    expected.bytes({30, 20, 10, 0, 60, 50, 40, 0, 90, 80, 70, 0}).repeat({0, 0, 0, 0}, 253);
    expected.bytes({2, 0, 0, 0}).bytes({0, 1, 0, 0});  // bottom row first, rows padded to 4 bytes
    EXPECT_THAT(savedBytes(bitmap), ElementsAreArray(expected.result()));
}

TEST(BmpWriter, TwentyFourBit3x2Is78Bytes) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.SetSize(3, 2);
    // Byte i of row y is 10 * y + i, so all 18 bytes differ and an exchanged row or channel shows
    // up. Three pixels take 9 bytes, which the file pads to 12.
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 9; ++i)
            bitmap.ScanLine(y)[i] = static_cast<std::uint8_t>(10 * y + i);

    auto expected = headers({78, 54, 3, 2, 24, BI_RGB, 24, 0});
    expected.bytes({10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0});  // image row 1, stored first
    expected.bytes({0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0});
    EXPECT_THAT(savedBytes(bitmap), ElementsAreArray(expected.result()));
}

TEST(BmpWriter, DibsAreWrittenWithTheirOwnHeaderMasksAndColourTable) {
    struct Case {
        const char* name;
        TBitmap bitmap;
        std::vector<std::uint8_t> expected;
    };
    const std::vector<RGBQuad> threeColours = {rgb(1, 2, 3), rgb(4, 5, 6), rgb(7, 8, 9)};
    BitmapInfoHeader withResolution = dibHeader(1, 1, 24);
    withResolution.biXPelsPerMeter = 2835;
    // Negative on purpose: the sign has to survive the trip into the file.
    withResolution.biYPelsPerMeter = -7;
    withResolution.biClrImportant = 2;

    // Expected offsets follow from what stands between headers and pixels: three declared colours
    // or three bit masks add 12 bytes (66), the two entries of a 1-bit image add 8 (62). The 1-bit
    // case supplies one colour and still expects two entries. A height of -2 stays -2, with the
    // rows in the order they were given.
    const Case cases[] = {
        {"top_down_rows_as_stored", makeDib(dibHeader(1, -2, 24), {{1, 2, 3, 0}, {4, 5, 6, 0}}),
         headers({62, 54, 1, -2, 24, BI_RGB, 8, 0}).bytes({1, 2, 3, 0, 4, 5, 6, 0}).result()},
        {"declared_colour_count_is_the_table_written",
         makeDib(dibHeader(2, 1, 4, BI_RGB, 3), {{0x12, 0, 0, 0}}, threeColours),
         headers({70, 66, 2, 1, 4, BI_RGB, 4, 3})
             .bytes({3, 2, 1, 0, 6, 5, 4, 0, 9, 8, 7, 0})
             .bytes({0x12, 0, 0, 0})
             .result()},
        {"one_bit_defaults_to_two_entries", makeDib(dibHeader(1, 1, 1), {{0x80, 0, 0, 0}}, {rgb(0, 0, 0)}),
         headers({66, 62, 1, 1, 1, BI_RGB, 4, 2}).repeat({0, 0, 0, 0}, 2).bytes({0x80, 0, 0, 0}).result()},
        {"bit_fields_follow_the_header",
         makeDib(dibHeader(2, 1, 16, BI_BITFIELDS), {{0x1F, 0xF8, 0xE0, 0x07}}, {}, {0xF800, 0x07E0, 0x001F}),
         headers({70, 66, 2, 1, 16, BI_BITFIELDS, 4, 0})
             .u32(0xF800)
             .u32(0x07E0)
             .u32(0x001F)
             .bytes({0x1F, 0xF8, 0xE0, 0x07})
             .result()},
        {"resolution_and_important_colours_carried", makeDib(withResolution, {{1, 2, 3, 0}}),
         [] {
             // Spelled out field by field because headers() fixes the resolution and the important
             // colours at 0. One padded row of 4 bytes gives 54 + 4 = 58.
             ByteWriter out;
             out.u8('B').u8('M').u32(58).u16(0).u16(0).u32(54);
             out.u32(40).i32(1).i32(1).u16(1).u16(24).u32(BI_RGB).u32(4).i32(2835).i32(-7).u32(0).u32(2);
             return out.bytes({1, 2, 3, 0}).result();
         }()},
        {"device_pixels_as_a_bottom_up_32_bit_dib", TBitmap::fromDevicePixels(1, 2, {1, 2, 3, 0, 4, 5, 6, 0}),
         headers({62, 54, 1, 2, 32, BI_RGB, 8, 0}).bytes({1, 2, 3, 0, 4, 5, 6, 0}).result()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THAT(savedBytes(c.bitmap), ElementsAreArray(c.expected));
    }
}

TEST(BmpWriter, EmptyBitmapsWriteNothing) {
    TBitmap sizedInOneDirection;
    // The height stays 0, so there are no pixels to write despite the width.
    sizedInOneDirection.SetWidth(5);
    TBitmap eightBitWithoutPixels;
    eightBitWithoutPixels.SetPixelFormat(TPixelFormat::pf8bit);
    const TBitmap fresh;
    for (const TBitmap* bitmap :
         std::initializer_list<const TBitmap*>{&fresh, &sizedInOneDirection, &eightBitWithoutPixels})
        EXPECT_TRUE(savedBytes(*bitmap).empty());
}

TEST(BmpWriter, SavingAnEmptyBitmapLeavesAZeroByteFileInPlaceOfTheOldOne) {
    test::ScratchFolder folder;
    const std::string path = folder.path("out.bmp");
    // The temporary stream closes at the end of this statement, so the old content is in the file
    // before the save starts.
    std::ofstream(path) << "old content";

    // Even with no bytes to write, the file has to be opened and truncated; returning early would
    // leave the old content behind.
    TBitmap().SaveToFile(path);

    EXPECT_TRUE(readWholeFile(path).empty());
}

TEST(BmpWriter, SaveToFileWritesTheSameBytesAsSaveToStream) {
    test::ScratchFolder folder;
    const std::string path = folder.path("out.bmp");
    TBitmap bitmap;
    bitmap.SetSize(3, 5);

    bitmap.SaveToFile(path);

    EXPECT_EQ(readWholeFile(path), savedBytes(bitmap));
}

TEST(BmpWriter, FileThatCannotBeCreatedRaisesTheCreateErrorWithItsAbsolutePath) {
    test::ScratchFolder folder;
    // The folder "missing" is not created, so creating the file fails with ENOENT, whose text ends
    // the message.
    const std::string path = folder.path("missing/out.bmp");
    const std::string expected = "Cannot create file \"" + path + "\". No such file or directory";

    EXPECT_THAT([&] { TBitmap().SaveToFile(path); }, ThrowsMessage<EFCreateError>(StrEq(expected)));
}

TEST(BmpWriter, FullDiskRaisesTheWriteError) {
    TBitmap bitmap;
    // The bitmap needs pixels: an empty one writes nothing, so no write could fail.
    bitmap.SetSize(4, 4);

    // On Linux /dev/full opens normally and fails each write for lack of space, so the error comes
    // from writing and not from creating the file.
    EXPECT_THAT([&] { bitmap.SaveToFile("/dev/full"); }, ThrowsMessage<EWriteError>(StrEq(msg::WriteError)));
}

}  // namespace
}  // namespace tarnvell
