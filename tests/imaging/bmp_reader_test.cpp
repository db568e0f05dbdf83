// Reading BMP files: real files from other tools compared pixel for pixel with those tools' decodings, the
// failure table, the edge cases of the format, and sweeps of cut and corrupted files.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <typeinfo>
#include <vector>

#include "imaging/bitmap/Bitmap.h"
#include "imaging/bitmap/BmpReader.h"
#include "imaging/bitmap/RowSource.h"
#include "imaging/io/Errors.h"
#include "imaging/io/Messages.h"
#include "imaging/io/Streams.h"
#include "support/BmpFileBuilder.h"
#include "support/ByteFields.h"

namespace tarnvell {
namespace {

using Bytes = std::vector<std::uint8_t>;
using tarnvell::testing::get32;
using tarnvell::testing::put16;
using tarnvell::testing::put32;

// ---- Files and bytes ----

std::string fixturePath(const std::string& name) {
    return std::string(TARNVELL_FIXTURES_DIR) + "/bmp/" + name;
}

Bytes fixture(const std::string& name) {
    return readWholeFile(fixturePath(name));
}

TBitmap load(const Bytes& bytes) {
    TBitmap bitmap;
    TMemoryStream stream(bytes);
    bitmap.LoadFromStream(stream);
    return bitmap;
}

Bytes slice(const Bytes& bytes, std::size_t from, std::size_t to) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

// Offsets of a file with a 40-byte BITMAPINFOHEADER.
constexpr std::size_t kOffBits = 10;
constexpr std::size_t kHeaderSize = 14;
constexpr std::size_t kWidth = 18;
constexpr std::size_t kHeight = 22;
constexpr std::size_t kPlanes = 26;
constexpr std::size_t kBitCount = 28;
constexpr std::size_t kCompression = 30;
constexpr std::size_t kSizeImage = 34;
constexpr std::size_t kXPelsPerMeter = 38;
constexpr std::size_t kClrUsed = 46;
constexpr std::size_t kClrImportant = 50;
constexpr std::size_t kAfterHeader = 54;

using test::bmpFile;

// An 8-bit run-length file of the given size whose colour table maps index i to blue i, green 2i, red 3i.
Bytes rle8File(std::int32_t width, std::int32_t height, const Bytes& data) {
    Bytes colours;
    for (int i = 0; i < 256; ++i) {
        colours.insert(colours.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(2 * i),
                                       static_cast<std::uint8_t>(3 * i), 0});
    }
    return bmpFile(width, height, 8, BI_RLE8, colours, data, 256);
}

// The 32-bit pixel that rle8File's colour table gives index i, or black for a skipped pixel.
Bytes rle8Pixel(int index) {
    return {static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(2 * index),
            static_cast<std::uint8_t>(3 * index), 0};
}

Bytes devicePixelsOf(const std::vector<int>& rowsBottomUp) {
    Bytes pixels;
    for (int index : rowsBottomUp) {
        const Bytes pixel = index < 0 ? Bytes{0, 0, 0, 0} : rle8Pixel(index);
        pixels.insert(pixels.end(), pixel.begin(), pixel.end());
    }
    return pixels;
}

// ---- Real files from other tools ----

struct Fixture {
    const char* name;
    TPixelFormat format;
};

// Made by tests/fixtures/make_bmp_fixtures.py; every <name>.rgb holds another tool's decoding, top row first.
const Fixture kFixtures[] = {
    {"bits1", TPixelFormat::pf1bit},
    {"bits4", TPixelFormat::pf4bit},
    {"bits8", TPixelFormat::pf8bit},
    {"bits16_555", TPixelFormat::pf15bit},
    {"bits16_555_v5", TPixelFormat::pfCustom},
    {"bits16_565_masks40", TPixelFormat::pf16bit},
    {"bits16_565_v5", TPixelFormat::pf16bit},
    {"bits24", TPixelFormat::pf24bit},
    {"bits32", TPixelFormat::pf32bit},
    {"bits32_v5_bitfields", TPixelFormat::pfCustom},
    {"os2_8", TPixelFormat::pf8bit},
    {"os2_24", TPixelFormat::pf24bit},
    {"v5_24", TPixelFormat::pf24bit},
    {"top_down_24", TPixelFormat::pf24bit},
    {"rle8", TPixelFormat::pfDevice},
    {"rle8_delta", TPixelFormat::pfDevice},
    {"rle4", TPixelFormat::pfDevice},
    {"colours16_bits8", TPixelFormat::pf8bit},
    {"cut_in_pixel_data", TPixelFormat::pf24bit},
};

class BmpFixture : public ::testing::TestWithParam<Fixture> {};

TEST_P(BmpFixture, DecodesAsTheOtherToolDoes) {
    const Fixture& f = GetParam();
    TBitmap bitmap;
    bitmap.LoadFromFile(fixturePath(std::string(f.name) + ".bmp"));
    EXPECT_EQ(bitmap.PixelFormat(), f.format);
    ASSERT_EQ(bitmap.Width(), 13);
    ASSERT_EQ(bitmap.Height(), 7);

    const Bytes expected = fixture(std::string(f.name) + ".rgb");
    ASSERT_EQ(expected.size(), 13u * 7u * 3u);
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    for (int y = 0; y < 7; ++y) {
        const std::uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < 13; ++x) {
            const std::uint8_t* want = expected.data() + (y * 13 + x) * 3;  // red, green, blue
            const std::uint8_t* got = row + x * 3;                          // blue, green, red
            EXPECT_TRUE(got[2] == want[0] && got[1] == want[1] && got[0] == want[2])
                << "pixel (" << x << ", " << y << "): got " << int(got[2]) << "," << int(got[1]) << ","
                << int(got[0]) << " want " << int(want[0]) << "," << int(want[1]) << "," << int(want[2]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(RealFiles, BmpFixture, ::testing::ValuesIn(kFixtures),
                         [](const auto& test) { return std::string(test.param.name); });

// ---- Failures ----

TEST(BmpReader, EmptyFileGivesAnEmptyBitmap) {
    TBitmap bitmap = load(fixture("bits24.bmp"));
    TMemoryStream nothing;
    bitmap.LoadFromStream(nothing);
    EXPECT_TRUE(bitmap.Empty());
    EXPECT_FALSE(bitmap.HasImage());
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pfDevice);
}

using Change = std::function<void(Bytes&)>;

Change cutAt(std::size_t length) {
    return [=](Bytes& b) { b.resize(length); };
}
Change set16(std::size_t at, std::uint16_t value) {
    return [=](Bytes& b) { put16(b, at, value); };
}
Change set32(std::size_t at, std::uint32_t value) {
    return [=](Bytes& b) { put32(b, at, value); };
}
Change both(Change first, Change second) {
    return [=](Bytes& b) {
        first(b);
        second(b);
    };
}

struct BadFile {
    const char* name;
    const char* base;  // a fixture
    Change change;
    Refusal refusal = Refusal::None;  // for a file that is not valid: the check that refuses it
};

const BadFile kReadErrors[] = {
    {"ten_bytes", "bits24", cutAt(10)},
    {"cut_in_file_header", "bits24", cutAt(13)},
    {"cut_in_header_size_field", "bits24", cutAt(16)},
    {"cut_in_info_header", "bits24", cutAt(30)},
    {"cut_in_v5_header", "v5_24", cutAt(120)},
    {"cut_in_os2_header", "os2_24", cutAt(24)},
    {"header_size_past_the_end", "bits24", set32(kHeaderSize, 0xFFFFFFFF)},
    {"cut_in_masks", "bits16_565_masks40", cutAt(60)},
    {"cut_in_colour_table", "bits8", cutAt(60)},
    {"cut_in_os2_colour_table", "os2_8", cutAt(26 + 3 * 255 + 2)},
    {"declared_colours_past_the_end", "bits24", set32(kClrUsed, 256)},
};

const BadFile kNotValid[] = {
    {"hundred_bytes_starting_mb", "bits24", both(cutAt(100), set16(0, 0x424D)), Refusal::BmpFileType},
    {"type_lower_case_bm", "bits24", set16(0, 0x6D62), Refusal::BmpFileType},
    {"zero_planes", "bits24", set16(kPlanes, 0), Refusal::BmpPlanes},
    {"two_planes", "bits24", set16(kPlanes, 2), Refusal::BmpPlanes},
    {"os2_two_planes", "os2_24", set16(22, 2), Refusal::BmpPlanes},
    {"header_size_zero", "bits24", set32(kHeaderSize, 0), Refusal::BmpHeaderSize},
    {"header_size_39", "bits24", set32(kHeaderSize, 39), Refusal::BmpHeaderSize},
    {"header_size_16", "bits24", set32(kHeaderSize, 16), Refusal::BmpHeaderSize},
    {"declares_257_colours", "bits8", set32(kClrUsed, 257), Refusal::BmpColours},
    {"bit_count_0", "bits24", set16(kBitCount, 0), Refusal::BmpForm},
    {"bit_count_2", "bits24", set16(kBitCount, 2), Refusal::BmpForm},
    {"bit_count_7", "bits24", set16(kBitCount, 7), Refusal::BmpForm},
    {"bit_count_64", "bits24", set16(kBitCount, 64), Refusal::BmpForm},
    {"compression_jpeg", "bits24", set32(kCompression, 4), Refusal::BmpForm},
    {"compression_png", "bits24", set32(kCompression, 5), Refusal::BmpForm},
    {"compression_unknown", "bits24", set32(kCompression, 0x12345678), Refusal::BmpForm},
    {"bitfields_with_24_bits", "bits24", set32(kCompression, BI_BITFIELDS), Refusal::BmpForm},
    {"rle8_with_4_bits", "rle8", set16(kBitCount, 4), Refusal::BmpForm},
    {"rle4_with_8_bits", "rle4", set16(kBitCount, 8), Refusal::BmpForm},
    {"rle8_top_down", "rle8", set32(kHeight, static_cast<std::uint32_t>(-7)), Refusal::BmpForm},
    {"rle4_top_down", "rle4", set32(kHeight, static_cast<std::uint32_t>(-7)), Refusal::BmpForm},
    {"width_zero", "bits24", set32(kWidth, 0), Refusal::BmpSides},
    {"height_zero", "bits24", set32(kHeight, 0), Refusal::BmpSides},
    {"width_negative", "bits24", set32(kWidth, static_cast<std::uint32_t>(-13)), Refusal::BmpSides},
};

// Sides or pixel stores past the platform's limits, declared by files of a few hundred bytes: refused before
// anything of that size is allocated.
const BadFile kTooLarge[] = {
    {"24_bits_30000_square", "bits24", both(set32(kWidth, 30000), set32(kHeight, 30000))},
    {"width_65501", "bits24", set32(kWidth, 65501)},
    {"height_65501", "bits24", set32(kHeight, 65501)},
    {"height_minus_65501", "bits24", set32(kHeight, static_cast<std::uint32_t>(-65501))},
    {"height_most_negative", "bits24", set32(kHeight, 0x80000000)},
    {"width_most_positive", "bits1", set32(kWidth, 0x7FFFFFFF)},
    {"32_bits_16400_square", "bits32", both(set32(kWidth, 16400), set32(kHeight, 16400))},
    {"rle8_17000_square", "rle8", both(set32(kWidth, 17000), set32(kHeight, 17000))},
};

Bytes changed(const BadFile& bad) {
    Bytes bytes = fixture(std::string(bad.base) + ".bmp");
    bad.change(bytes);
    return bytes;
}

// A failed read leaves the bitmap exactly as it was.
void expectUnchanged(const TBitmap& bitmap, const TBitmap& before) {
    EXPECT_EQ(bitmap.Width(), before.Width());
    EXPECT_EQ(bitmap.Height(), before.Height());
    EXPECT_EQ(bitmap.PixelFormat(), before.PixelFormat());
    EXPECT_EQ(bitmap.ColourTable(), before.ColourTable());
    EXPECT_EQ(bitmap.Pixels(), before.Pixels());
}

std::string refusalText(Refusal refusal) {
    return " (refusal " + std::to_string(static_cast<int>(refusal)) + ")";
}

// The type and message of what the body raised, and for EInvalidGraphic the check that refused; empty when
// it raised nothing.
template <typename Body> std::string raisedBy(Body body) {
    try {
        body();
    } catch (const EInvalidGraphic& error) {
        return std::string(typeid(error).name()) + ": " + error.what() + refusalText(error.refusal());
    } catch (const std::exception& error) {
        return std::string(typeid(error).name()) + ": " + error.what();
    }
    return {};
}

template <typename Error> std::string described(const Error& error) {
    return raisedBy([&] { throw error; });
}

// Every refused file raises its table's error, a file that is not valid with the refusal of the check meant
// to catch it (not an earlier one's), and a failed read leaves the bitmap exactly as it was. Sides or pixel
// stores past the limits are refused before anything of that size is allocated.
TEST(BmpReader, RefusedFilesRaiseTheirErrorAndLeaveTheBitmapAsItWas) {
    struct Table {
        std::span<const BadFile> files;
        std::function<std::string(const BadFile&)> raised;
    };
    const Table tables[] = {
        {kReadErrors, [](const BadFile&) { return described(EReadError()); }},
        {kNotValid,
         [](const BadFile& bad) {
             return typeid(EInvalidGraphic).name() + (": " + std::string(msg::BitmapNotValid)) +
                    refusalText(bad.refusal);
         }},
        {kTooLarge, [](const BadFile&) { return described(EOSError(ENOMEM)); }},
    };
    const TBitmap before = load(fixture("bits8.bmp"));
    for (const Table& table : tables)
        for (const BadFile& bad : table.files) {
            SCOPED_TRACE(bad.name);
            TBitmap bitmap = before;
            TMemoryStream stream(changed(bad));
            EXPECT_EQ(raisedBy([&] { bitmap.LoadFromStream(stream); }), table.raised(bad));
            expectUnchanged(bitmap, before);
        }
}

TEST(BmpReader, LargestImageWithinTheLimitsLoads) {
    // 65500 x 1 at 32 bits: both sides and the store at or under the limits, from a file of 54 bytes.
    const TBitmap bitmap = load(bmpFile(65500, 1, 32, BI_RGB, {}, {}));
    EXPECT_EQ(bitmap.Width(), 65500);
    EXPECT_EQ(bitmap.Pixels().size(), 65500u * 4u);
}

// ---- Edge cases of the format ----

// Reading a file's rows gives what loading it gives (defined with the sweeps below).
void expectRowsAsLoaded(const Bytes& bytes);

TEST(BmpReader, PixelsStartAtOffBitsWhenItPointsPastTheColourTableInsideTheFile) {
    // An 8-bit file with 16 colours (the table ends at 118) and 10 bytes between the table and its pixels.
    const Bytes plain = fixture("colours16_bits8.bmp");
    constexpr std::size_t kTableEnd = 118;
    ASSERT_EQ(get32(plain, kOffBits), kTableEnd);
    Bytes gapped = slice(plain, 0, kTableEnd);
    const Bytes gap = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    gapped.insert(gapped.end(), gap.begin(), gap.end());
    gapped.insert(gapped.end(), plain.begin() + kTableEnd, plain.end());
    const std::size_t length = gapped.size();
    const std::size_t pixelBytes = plain.size() - kTableEnd;

    const struct {
        const char* name;
        std::uint32_t offBits;
        std::size_t pixelsAt;
    } kCases[] = {
        {"at_the_pixels", kTableEnd + 10, kTableEnd + 10},
        {"at_the_end_of_the_table", kTableEnd, kTableEnd},
        {"one_past_the_end_of_the_table", kTableEnd + 1, kTableEnd + 1},
        {"last_byte_of_the_file", static_cast<std::uint32_t>(length - 1), length - 1},
        // Not where pixels can start: they follow the colour table.
        {"one_before_the_end_of_the_table", kTableEnd - 1, kTableEnd},
        {"inside_the_info_header", 30, kTableEnd},
        {"zero", 0, kTableEnd},
        {"at_the_end_of_the_file", static_cast<std::uint32_t>(length), kTableEnd},
        {"past_the_end_of_the_file", static_cast<std::uint32_t>(length + 1), kTableEnd},
        {"largest", 0xFFFFFFFF, kTableEnd},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Bytes file = gapped;
        put32(file, kOffBits, c.offBits);
        Bytes expected = slice(file, c.pixelsAt, std::min(length, c.pixelsAt + pixelBytes));
        expected.resize(pixelBytes, 0);  // what the file does not hold is 0
        const TBitmap bitmap = load(file);
        EXPECT_EQ(bitmap.ColourTable().size(), 16u);
        EXPECT_EQ(bitmap.Pixels(), expected);
        expectRowsAsLoaded(file);
    }
}

TEST(BmpReader, OffBitsCountsFromTheStartOfTheFileInTheStream) {
    // A file that starts part way into a stream: bfOffBits is counted from its first byte.
    const Bytes plain = fixture("bits24.bmp");
    Bytes gapped = slice(plain, 0, kAfterHeader);
    gapped.insert(gapped.end(), 6, 0xEE);
    gapped.insert(gapped.end(), plain.begin() + kAfterHeader, plain.end());
    put32(gapped, kOffBits, kAfterHeader + 6);
    Bytes stored = gapped;
    stored.insert(stored.begin(), 5, 0x77);

    TMemoryStream stream(stored);
    stream.seek(5);
    TBitmap bitmap;
    bitmap.LoadFromStream(stream);
    EXPECT_EQ(bitmap.Pixels(), slice(plain, kAfterHeader, plain.size()));
}

// An OS/2 file (12-byte header) of `bits` bits per pixel, 2 pixels wide and 1 high, with `entries` colour
// entries of 3 bytes (entry i: blue i, green i + 1, red i + 2) and then the pixel row, bfOffBits given.
Bytes os2File(std::uint16_t bits, std::size_t entries, std::uint32_t offBits, const Bytes& row) {
    Bytes file(26);
    file[0] = 'B';
    file[1] = 'M';
    put32(file, 10, offBits);
    put32(file, kHeaderSize, 12);
    put16(file, 18, 2);  // bcWidth
    put16(file, 20, 1);  // bcHeight
    put16(file, 22, 1);  // bcPlanes
    put16(file, 24, bits);
    for (std::size_t i = 0; i < entries; ++i) {
        file.insert(file.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i + 1),
                                 static_cast<std::uint8_t>(i + 2)});
    }
    file.insert(file.end(), row.begin(), row.end());
    put32(file, 2, static_cast<std::uint32_t>(file.size()));
    return file;
}

TEST(BmpReader, Os2ColourCountIsWhatFitsBeforeOffBits) {
    constexpr std::uint32_t kTableAt = 26;
    const Bytes row = {0x21, 0x43, 0x65, 0x87};
    const struct {
        const char* name;
        std::uint16_t bits;
        std::size_t entries;  // stored in the file
        std::uint32_t offBits;
        std::uint32_t colours;  // biClrUsed of the loaded bitmap
        std::size_t pixelsAt;
    } kCases[] = {
        {"8_bits_256_entries", 8, 256, kTableAt + 3 * 256, 256, kTableAt + 3 * 256},
        {"8_bits_255_entries", 8, 255, kTableAt + 3 * 255, 255, kTableAt + 3 * 255},
        {"8_bits_252_entries", 8, 252, kTableAt + 3 * 252, 252, kTableAt + 3 * 252},
        {"8_bits_room_for_5_and_a_part", 8, 6, kTableAt + 3 * 5 + 2, 5, kTableAt + 3 * 5 + 2},
        {"8_bits_room_for_1", 8, 1, kTableAt + 3, 1, kTableAt + 3},
        // No room at all: one entry is still read, and the pixels follow it.
        {"8_bits_no_room", 8, 1, kTableAt, 1, kTableAt + 3},
        {"4_bits_16_entries", 4, 16, kTableAt + 3 * 16, 16, kTableAt + 3 * 16},
        {"4_bits_15_entries", 4, 15, kTableAt + 3 * 15, 15, kTableAt + 3 * 15},
        {"1_bit_2_entries", 1, 2, kTableAt + 3 * 2, 2, kTableAt + 3 * 2},
        {"1_bit_1_entry", 1, 1, kTableAt + 3, 1, kTableAt + 3},
        // Room for more than the full count: the full count, and the pixels at bfOffBits.
        {"4_bits_room_for_20", 4, 20, kTableAt + 3 * 20, 16, kTableAt + 3 * 20},
        // A bfOffBits that cannot be where the pixels start leaves the full count.
        {"8_bits_zero_off_bits", 8, 256, 0, 256, kTableAt + 3 * 256},
        {"8_bits_off_bits_inside_the_header", 8, 256, 20, 256, kTableAt + 3 * 256},
        {"8_bits_off_bits_past_the_end", 8, 256, 0xFFFFFFFF, 256, kTableAt + 3 * 256},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const Bytes file = os2File(c.bits, c.entries, c.offBits, row);
        const TBitmap bitmap = load(file);
        EXPECT_EQ(bitmap.Header().biClrUsed, c.colours);
        ASSERT_EQ(bitmap.ColourTable().size(), c.colours);
        const std::size_t last = c.colours - 1;
        EXPECT_EQ(bitmap.ColourTable()[last],
                  (RGBQuad{static_cast<std::uint8_t>(last), static_cast<std::uint8_t>(last + 1),
                           static_cast<std::uint8_t>(last + 2), 0}));
        Bytes expected = slice(file, c.pixelsAt, std::min(file.size(), c.pixelsAt + 4));
        expected.resize(4, 0);
        EXPECT_EQ(bitmap.Pixels(), expected);
        expectRowsAsLoaded(file);
    }
}

TEST(BmpReader, Os2IndicesPastAShortColourTableAreBlack) {
    // 8 bits, 3 entries before bfOffBits; the pixels are indices 2 and 200.
    const Bytes file = os2File(8, 3, 26 + 9, {2, 200, 0, 0});
    TBitmap bitmap = load(file);
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    EXPECT_EQ(Bytes(bitmap.ScanLine(0), bitmap.ScanLine(0) + 6), (Bytes{2, 3, 4, 0, 0, 0}));
}

TEST(BmpReader, TopDownFileStaysTopDown) {
    const Bytes file = fixture("top_down_24.bmp");
    TBitmap bitmap = load(file);
    EXPECT_EQ(bitmap.Header().biHeight, -7);
    EXPECT_EQ(bitmap.Height(), 7);
    EXPECT_EQ(bitmap.Pixels(), slice(file, kAfterHeader, file.size()));
    const std::size_t stride = bitmap.Stride();
    EXPECT_EQ(Bytes(bitmap.ScanLine(0), bitmap.ScanLine(0) + stride),
              slice(file, kAfterHeader, kAfterHeader + stride));
}

TEST(BmpReader, MissingPixelBytesAreZero) {
    // Every cut inside the pixel data of a bottom-up 24-bit file: the bytes it holds, then zeros.
    const Bytes whole = fixture("bits24.bmp");
    for (std::size_t length = kAfterHeader; length <= whole.size(); ++length) {
        SCOPED_TRACE(length);
        const TBitmap bitmap = load(slice(whole, 0, length));
        Bytes expected = slice(whole, kAfterHeader, length);
        expected.resize(whole.size() - kAfterHeader, 0);
        ASSERT_EQ(bitmap.Pixels(), expected);
    }
}

TEST(BmpReader, SizeImageLimitsThePixelsOfBitfieldImagesOnly) {
    const Bytes masked = fixture("bits16_565_masks40.bmp");  // masks after the header: pixels at 66
    Bytes shortened = masked;
    put32(shortened, kSizeImage, 28);  // one row of 28 bytes
    Bytes expected = slice(masked, 66, 66 + 28);
    expected.resize(masked.size() - 66, 0);
    EXPECT_EQ(load(shortened).Pixels(), expected);

    Bytes plain = fixture("bits24.bmp");
    put32(plain, kSizeImage, 40);  // ignored for BI_RGB: stride x height
    EXPECT_EQ(load(plain).Pixels(), slice(plain, kAfterHeader, plain.size()));
    EXPECT_EQ(load(plain).Header().biSizeImage, 280u);
}

TEST(BmpReader, Os2EightBitColoursAreWidenedToFourBytes) {
    const Bytes file = fixture("os2_8.bmp");  // 12-byte header, 256 entries of blue, green, red
    const TBitmap bitmap = load(file);
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(bitmap.Header().biClrUsed, 256u);
    ASSERT_EQ(bitmap.ColourTable().size(), 256u);
    for (std::size_t i = 0; i < 256; ++i) {
        const std::uint8_t* entry = file.data() + 26 + 3 * i;
        EXPECT_EQ(bitmap.ColourTable()[i], (RGBQuad{entry[0], entry[1], entry[2], 0})) << i;
    }
    EXPECT_EQ(bitmap.Pixels(), slice(file, 26 + 3 * 256, file.size()));
}

TEST(BmpReader, BitfieldMasksFollowA40ByteHeaderAndSitInsideALongerOne) {
    const Bytes after40 = fixture("bits16_565_masks40.bmp");  // 40-byte header, 12 mask bytes, pixels
    const Bytes inV5 = fixture("bits16_565_v5.bmp");          // 124-byte header holding the masks, pixels
    const TBitmap a = load(after40);
    const TBitmap b = load(inV5);
    const ColourMasks rgb565 = {0xF800, 0x07E0, 0x001F};
    EXPECT_EQ(a.Masks(), rgb565);
    EXPECT_EQ(b.Masks(), rgb565);
    EXPECT_EQ(a.Pixels(), slice(after40, 66, after40.size()));
    EXPECT_EQ(b.Pixels(), slice(inV5, 138, inV5.size()));
}

TEST(BmpReader, DeclaredColourCountIsReadThenThePixels) {
    const Bytes file = fixture("colours16_bits8.bmp");
    const TBitmap bitmap = load(file);
    EXPECT_EQ(bitmap.Header().biClrUsed, 16u);
    ASSERT_EQ(bitmap.ColourTable().size(), 16u);
    EXPECT_EQ(bitmap.ColourTable()[15],
              (RGBQuad{file[54 + 60], file[54 + 61], file[54 + 62], file[54 + 63]}));
    EXPECT_EQ(bitmap.Pixels(), slice(file, 54 + 16 * 4, file.size()));
}

TEST(BmpReader, ColourCountDefaultsByBitCount) {
    const struct {
        const char* name;
        std::uint32_t colours;
    } kDefaults[] = {{"bits1", 2}, {"bits4", 16}, {"bits8", 256}, {"os2_8", 256}, {"bits24", 0}};
    for (const auto& c : kDefaults) {
        SCOPED_TRACE(c.name);
        Bytes file = fixture(std::string(c.name) + ".bmp");
        if (get32(file, kHeaderSize) == 40) put32(file, kClrUsed, 0);
        const TBitmap bitmap = load(file);
        EXPECT_EQ(bitmap.Header().biClrUsed, c.colours);
        EXPECT_EQ(bitmap.ColourTable().size(), c.colours);
    }
}

TEST(BmpReader, ColoursDeclaredForADeepImageAreReadAndPassedOver) {
    // A 24-bit 1 x 1 image declaring 2 colours: 8 bytes of colours, then the pixel.
    const Bytes file = bmpFile(1, 1, 24, BI_RGB, {1, 2, 3, 0, 4, 5, 6, 0}, {10, 20, 30, 0}, 2);
    const TBitmap bitmap = load(file);
    EXPECT_EQ(bitmap.Pixels(), (Bytes{10, 20, 30, 0}));
}

TEST(BmpReader, KeepsResolutionAndImportantColours) {
    Bytes file = fixture("bits4.bmp");
    put32(file, kXPelsPerMeter, 3780);
    put32(file, kXPelsPerMeter + 4, 1234);
    put32(file, kClrImportant, 5);
    const BitmapInfoHeader h = load(file).Header();
    EXPECT_EQ(h.biXPelsPerMeter, 3780);
    EXPECT_EQ(h.biYPelsPerMeter, 1234);
    EXPECT_EQ(h.biClrImportant, 5u);
    EXPECT_EQ(h.biClrUsed, 16u);
}

// ---- Run-length data ----

// Decoding a run-length file a row at a time hands over each wanted row as the whole decoding has it, once,
// the last wanted row (the lowest) first.
void expectRowsAsDecodedWhole(const Bytes& file, const std::vector<std::uint64_t>& wanted) {
    TMemoryStream stream(file);
    const BmpReader reader(stream);
    ASSERT_TRUE(reader.runLength());
    const std::vector<std::uint8_t> whole = reader.bitmap().Pixels();  // bottom row first
    const std::size_t rowBytes = reader.layout().width() * 4;
    std::vector<std::size_t> handed;
    reader.decodeRunLengthRows(wanted, [&](std::size_t index, const std::uint8_t* pixels) {
        handed.push_back(index);
        const std::size_t stored = reader.layout().height() - 1 - wanted[index];
        EXPECT_EQ(Bytes(pixels, pixels + rowBytes),
                  Bytes(whole.begin() + static_cast<std::ptrdiff_t>(stored * rowBytes),
                        whole.begin() + static_cast<std::ptrdiff_t>((stored + 1) * rowBytes)))
            << "row " << wanted[index];
    });
    std::vector<std::size_t> lastFirst(wanted.size());
    for (std::size_t i = 0; i < lastFirst.size(); ++i)
        lastFirst[i] = lastFirst.size() - 1 - i;
    EXPECT_EQ(handed, lastFirst);
}

TEST(BmpReader, RunLengthCodesSkipPixelsAsBlack) {
    struct Case {
        const char* name;
        Bytes data;
        std::vector<int> pixels;  // 3 x 2, bottom row first; -1 is black
    };
    const Case kCases[] = {
        {"runs_and_end_of_line", {3, 1, 0, 0, 2, 2, 1, 3, 0, 1}, {1, 1, 1, 2, 2, 3}},
        {"absolute_run", {0, 3, 4, 5, 6, 0, 0, 0, 3, 7, 0, 1}, {4, 5, 6, 7, 7, 7}},
        {"early_end_of_line", {1, 1, 0, 0, 3, 2, 0, 1}, {1, -1, -1, 2, 2, 2}},
        {"early_end_of_bitmap", {2, 9, 0, 1, 3, 2}, {9, 9, -1, -1, -1, -1}},
        {"delta", {1, 1, 0, 2, 1, 1, 1, 8, 0, 1}, {1, -1, -1, -1, -1, 8}},
        {"data_end_without_end_of_bitmap", {3, 1, 0, 0, 1, 4}, {1, 1, 1, 4, -1, -1}},
        {"run_past_the_row_end_is_cut_off", {5, 1, 0, 0, 3, 2, 0, 0, 0, 1}, {1, 1, 1, 2, 2, 2}},
        {"absolute_run_past_the_row_end", {0, 4, 1, 2, 3, 4, 0, 0, 1, 5, 0, 1}, {1, 2, 3, 5, -1, -1}},
        {"delta_past_the_top_stops", {1, 1, 0, 2, 0, 200, 3, 4, 0, 1}, {1, -1, -1, -1, -1, -1}},
        {"delta_past_the_row_end", {1, 1, 0, 2, 250, 0, 3, 4, 0, 0, 1, 6, 0, 1}, {1, -1, -1, 6, -1, -1}},
        {"absolute_run_cut_by_the_end", {0, 5, 1, 2}, {1, 2, -1, -1, -1, -1}},
        {"code_cut_by_the_end", {2, 3, 0}, {3, 3, -1, -1, -1, -1}},
        {"delta_cut_by_the_end", {1, 3, 0, 2, 1}, {3, -1, -1, -1, -1, -1}},
        {"rows_past_the_top", {0, 0, 0, 0, 0, 0, 3, 1, 0, 1}, {-1, -1, -1, -1, -1, -1}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const TBitmap bitmap = load(rle8File(3, 2, c.data));
        EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pfDevice);
        EXPECT_EQ(bitmap.Pixels(), devicePixelsOf(c.pixels));
        for (const std::vector<std::uint64_t>& wanted :
             {std::vector<std::uint64_t>{0, 1}, std::vector<std::uint64_t>{0}, std::vector<std::uint64_t>{1}})
            expectRowsAsDecodedWhole(rle8File(3, 2, c.data), wanted);
    }
}

TEST(BmpReader, RunLengthFilesDecodeARowAtATimeAsTheyDecodeWhole) {
    for (const char* name : {"rle8", "rle8_delta", "rle4"}) {
        SCOPED_TRACE(name);
        const Bytes file = fixture(std::string(name) + ".bmp");
        TMemoryStream stream(file);
        const std::uint64_t height = BmpReader(stream).layout().height();
        std::vector<std::uint64_t> every(height);
        std::vector<std::uint64_t> everyThird;
        for (std::uint64_t y = 0; y < height; ++y) {
            every[y] = y;
            if (y % 3 == 1) everyThird.push_back(y);
        }
        expectRowsAsDecodedWhole(file, every);
        expectRowsAsDecodedWhole(file, everyThird);
        expectRowsAsDecodedWhole(file, {});
    }
}

TEST(BmpReader, RunLengthIndexPastTheColourTableIsBlack) {
    Bytes colours = {10, 20, 30, 0, 40, 50, 60, 0};  // 2 entries
    const Bytes file = bmpFile(3, 1, 8, BI_RLE8, colours, {1, 1, 1, 7, 1, 0, 0, 1}, 2);
    EXPECT_EQ(load(file).Pixels(), (Bytes{40, 50, 60, 0, 0, 0, 0, 0, 10, 20, 30, 0}));
}

TEST(BmpReader, RunLengthFourBitCodesTakeTheHighNibbleFirst) {
    Bytes colours;
    for (int i = 0; i < 16; ++i)
        colours.insert(colours.end(), {static_cast<std::uint8_t>(i * 16), 0, 0, 0});
    // 5 x 2: a run of 5 alternating 1 and 2; then an absolute run of 3 (nibbles 3, 4, 5, padded) and 2 of 6.
    const Bytes data = {5, 0x12, 0, 0, 0, 3, 0x34, 0x50, 2, 0x66, 0, 1};
    const TBitmap bitmap = load(bmpFile(5, 2, 4, BI_RLE4, colours, data, 16));
    Bytes expected;
    for (int index : {1, 2, 1, 2, 1, 3, 4, 5, 6, 6}) {
        expected.insert(expected.end(), {static_cast<std::uint8_t>(index * 16), 0, 0, 0});
    }
    EXPECT_EQ(bitmap.Pixels(), expected);
}

TEST(BmpReader, RunLengthDataAreReadUpToTheDeclaredSize) {
    // biSizeImage 4 covers the first row; the second row's codes after it are not read.
    Bytes file = rle8File(3, 2, {3, 1, 0, 0, 3, 2, 0, 1});
    put32(file, kSizeImage, 4);
    EXPECT_EQ(load(file).Pixels(), devicePixelsOf({1, 1, 1, -1, -1, -1}));
}

// ---- Sweeps ----

// Every load either gives a bitmap or fails with one of the reader's own errors.
void expectLoadsOrFailsCleanly(const Bytes& bytes) {
    TBitmap bitmap;
    TMemoryStream stream(bytes);
    try {
        bitmap.LoadFromStream(stream);
    } catch (const EReadError&) {
    } catch (const EInvalidGraphic& error) {
        EXPECT_STREQ(error.what(), msg::BitmapNotValid);
        // Always one of the reader's own checks, never one behind it that the reader let the file through to.
        EXPECT_THAT(error.refusal(),
                    ::testing::AnyOf(Refusal::BmpFileType, Refusal::BmpHeaderSize, Refusal::BmpPlanes,
                                     Refusal::BmpColours, Refusal::BmpForm, Refusal::BmpSides));
    } catch (const EOSError& error) {
        EXPECT_EQ(error.errorCode(), ENOMEM);
    }
}

const char* const kSweepFixtures[] = {"bits1", "bits8",      "bits16_565_masks40", "os2_8", "v5_24", "rle8",
                                      "rle4",  "rle8_delta", "bits32_v5_bitfields"};

TEST(BmpReader, EveryPrefixLoadsOrFailsCleanly) {
    for (const char* name : kSweepFixtures) {
        const Bytes whole = fixture(std::string(name) + ".bmp");
        for (std::size_t length = 0; length <= whole.size(); ++length) {
            SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(length));
            expectLoadsOrFailsCleanly(slice(whole, 0, length));
        }
    }
}

TEST(BmpReader, CorruptedBytesLoadOrFailCleanly) {
    // Every byte of the headers and the first pixels set to a few telling values, then random corruption of
    // a few bytes at a time after the headers (masks, colours, pixels and run-length codes). Random changes
    // stay out of the headers so that no round declares a store near the 1 GiB limit and fills it.
    std::mt19937 random(20240601);
    for (const char* name : kSweepFixtures) {
        const Bytes whole = fixture(std::string(name) + ".bmp");
        for (std::size_t at = 0; at < std::min<std::size_t>(whole.size(), 160); ++at) {
            for (int value : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
                SCOPED_TRACE(std::string(name) + " byte " + std::to_string(at) + " = " +
                             std::to_string(value));
                Bytes bytes = whole;
                bytes[at] = static_cast<std::uint8_t>(value);
                expectLoadsOrFailsCleanly(bytes);
            }
        }
        const std::size_t headers =
            kHeaderSize + (get32(whole, kHeaderSize) == 12 ? 12 : get32(whole, kHeaderSize));
        for (int round = 0; round < 2000; ++round) {
            Bytes bytes = whole;
            for (int n = 0; n < 4; ++n) {
                bytes[headers + random() % (bytes.size() - headers)] ^=
                    static_cast<std::uint8_t>(1 + random() % 255);
            }
            SCOPED_TRACE(std::string(name) + " round " + std::to_string(round));
            expectLoadsOrFailsCleanly(bytes);
        }
    }
}

// ---- The rows of a file, read without loading it ----

// What reading a file ends in: the picture's sides, depth, stored rows, masks and colour table, or what was
// raised.
struct Outcome {
    std::string raised;  // type and message; empty when nothing was raised
    DibLayout layout;
    Bytes rows;

    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
    const BitmapInfoHeader& h = o.layout.header;
    *os << (o.raised.empty() ? "" : o.raised + "; ") << h.biWidth << " x " << h.biHeight << ", "
        << h.biBitCount << " bits, " << o.rows.size() << " pixel bytes";
}

Outcome loadOutcome(const Bytes& bytes) {
    Outcome outcome;
    outcome.raised = raisedBy([&] {
        const TBitmap bitmap = load(bytes);
        if (!bitmap.HasImage()) return;
        outcome.layout = bitmap.Layout();
        outcome.rows = bitmap.Pixels();
    });
    return outcome;
}

// The rows as a writer takes them, image row by image row from the top, put back in storage order.
Outcome rowsOutcome(const Bytes& bytes) {
    Outcome outcome;
    outcome.raised = raisedBy([&] {
        TMemoryStream stream(bytes);
        const BmpReader reader(stream);
        const std::unique_ptr<RowSource> rows = reader.rows();
        if (!rows) return;
        outcome.layout = rows->layout();
        EXPECT_EQ(outcome.layout, reader.layout());
        const DibLayout& l = outcome.layout;
        outcome.rows.resize(l.stride() * l.height());
        for (std::uint32_t y = 0; y < l.height(); ++y)
            std::memcpy(outcome.rows.data() + l.storedRow(y) * l.stride(), rows->row(y), l.stride());
    });
    return outcome;
}

// Reading a file's rows gives what loading it gives: the same layout and stored rows (for a run-length image
// those of the decoded bitmap), or the same error.
void expectRowsAsLoaded(const Bytes& bytes) {
    EXPECT_EQ(rowsOutcome(bytes), loadOutcome(bytes));
}

TEST(BmpReaderRows, ReadingTheRowsGivesWhatTheLoadGives) {
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.name);
        expectRowsAsLoaded(fixture(std::string(f.name) + ".bmp"));
    }
    using Table = std::span<const BadFile>;
    for (const Table table : {Table(kReadErrors), Table(kNotValid), Table(kTooLarge)})
        for (const BadFile& bad : table) {
            SCOPED_TRACE(bad.name);
            expectRowsAsLoaded(changed(bad));
        }
    expectRowsAsLoaded({});
    // A colour table before the pixels of a 24-bit image, and a pixel offset that points elsewhere.
    Bytes declared = bmpFile(3, 2, 24, BI_RGB, Bytes(8, 0x11), Bytes(2 * 12, 0x22), 2);
    put32(declared, kOffBits, 0);
    expectRowsAsLoaded(declared);
    // Bit fields with an image size smaller than the rows.
    Bytes masked =
        bmpFile(2, 2, 32, BI_BITFIELDS, {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0}, Bytes(16, 0x33));
    put32(masked, kSizeImage, 10);
    expectRowsAsLoaded(masked);
}

TEST(BmpReaderRows, EveryPrefixReadsAsItLoads) {
    for (const char* name : {"bits24", "v5_24", "top_down_24", "bits32", "bits8", "os2_24", "rle8"}) {
        const Bytes whole = fixture(std::string(name) + ".bmp");
        for (std::size_t length = 0; length <= whole.size(); ++length) {
            SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(length));
            expectRowsAsLoaded(slice(whole, 0, length));
        }
    }
}

// A memory stream that notes the lowest offset it was read from.
class WatchedStream final : public TMemoryStream {
public:
    using TMemoryStream::TMemoryStream;
    std::size_t read(void* buffer, std::size_t count) override {
        lowestRead = std::min(lowestRead, position());
        return TMemoryStream::read(buffer, count);
    }
    std::int64_t lowestRead = INT64_MAX;
};

// The headers are read once, before any pixel: whichever is asked for afterwards, the bitmap or the rows,
// reads nothing before the pixels; and the reader's layout is the one the loaded bitmap states.
TEST(BmpReaderRows, TheHeadersAreReadOnceAndTheLayoutIsTheLoadedBitmaps) {
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.name);
        WatchedStream stream(fixture(std::string(f.name) + ".bmp"));
        const BmpReader reader(stream);
        const std::int64_t pixelsAt = stream.position();
        stream.lowestRead = INT64_MAX;
        const TBitmap bitmap = reader.bitmap();
        const std::unique_ptr<RowSource> rows = reader.rows();
        for (std::uint32_t y = 0; y < rows->layout().height(); ++y)
            (void)rows->row(y);
        EXPECT_GE(stream.lowestRead, pixelsAt);
        EXPECT_EQ(reader.layout(), bitmap.Layout());
    }
}

}  // namespace
}  // namespace tarnvell
