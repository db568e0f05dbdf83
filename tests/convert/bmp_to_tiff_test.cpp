#include "convert/BmpToTiff.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "convert/JpegConversions.h"
#include "convert/JpegImage.h"
#include "imaging/bitmap/Bitmap.h"
#include "imaging/io/Errors.h"
#include "imaging/io/Messages.h"
#include "imaging/io/Paths.h"
#include "imaging/io/Streams.h"
#include "support/DibBuilder.h"
#include "support/FullStream.h"
#include "support/Refusals.h"
#include "support/TestFiles.h"

namespace tarnvell {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using test::dibHeader;
using test::makeDib;
using test::randomDib;
using ::testing::ElementsAreArray;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// ---- Bitmaps made in memory ----

// Every depth a DIB can have.
constexpr std::uint16_t kDepths[] = {1, 4, 8, 16, 24, 32};

std::vector<RGBQuad> randomTable(std::size_t entries, std::mt19937& random) {
    std::vector<RGBQuad> table(entries);
    for (RGBQuad& q : table) {
        q.rgbBlue = static_cast<std::uint8_t>(random());
        q.rgbGreen = static_cast<std::uint8_t>(random());
        q.rgbRed = static_cast<std::uint8_t>(random());
    }
    return table;
}

// Image rows of random bytes, `rowBytes` each (padding bits of a last byte are random too).
std::vector<Bytes> randomRows(std::size_t rowBytes, int height, std::mt19937& random) {
    std::vector<Bytes> rows(static_cast<std::size_t>(height), Bytes(rowBytes));
    for (Bytes& row : rows)
        for (std::uint8_t& b : row)
            b = static_cast<std::uint8_t>(random());
    return rows;
}

Bytes tiffOf(const TBitmap& bitmap) {
    TMemoryStream stream;
    BitmapToTiffStream(stream, bitmap);
    return stream.bytes();
}

// ---- Reading the file back ----

std::uint16_t u16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b.at(at) | b.at(at + 1) << 8);
}
std::uint32_t u32(const Bytes& b, std::size_t at) {
    return u16(b, at) | std::uint32_t{u16(b, at + 2)} << 16;
}

struct Field {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::uint32_t value;
    bool operator==(const Field&) const = default;
};

void PrintTo(const Field& f, std::ostream* os) {
    *os << "{" << f.tag << ", " << f.type << ", " << f.count << ", " << f.value << "}";
}

// The directory that bytes 4 to 7 point at; its next-directory offset must be 0.
std::vector<Field> directoryOf(const Bytes& file) {
    const std::uint32_t at = u32(file, 4);
    std::vector<Field> fields(u16(file, at));
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::size_t entry = at + 2 + 12 * i;
        fields[i] = {u16(file, entry), u16(file, entry + 2), u32(file, entry + 4), u32(file, entry + 8)};
    }
    EXPECT_EQ(u32(file, at + 2 + 12 * fields.size()), 0u) << "next directory offset";
    return fields;
}

Field fieldOf(const Bytes& file, std::uint16_t tag) {
    for (const Field& f : directoryOf(file))
        if (f.tag == tag) return f;
    ADD_FAILURE() << "no field " << tag;
    return {};
}

Bytes slice(const Bytes& b, std::size_t at, std::size_t count) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at),
                 b.begin() + static_cast<std::ptrdiff_t>(at + count));
}

using Rgb = std::array<std::uint8_t, 3>;

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<Rgb> pixels;  // top row first
    bool operator==(const Image&) const = default;
};

void PrintTo(const Image& image, std::ostream* os) {
    *os << image.width << " x " << image.height;
    for (std::size_t i = 0; i < std::min<std::size_t>(image.pixels.size(), 16); ++i)
        *os << (i % image.width == 0 ? " |" : "") << " " << int(image.pixels[i][0]) << ","
            << int(image.pixels[i][1]) << "," << int(image.pixels[i][2]);
}

// libtiff over a byte vector, read-only.
struct TiffSource {
    const Bytes* bytes;
    toff_t at = 0;
};

tmsize_t readProc(thandle_t handle, void* buffer, tmsize_t count) {
    auto* source = static_cast<TiffSource*>(handle);
    const toff_t available = source->at < source->bytes->size() ? source->bytes->size() - source->at : 0;
    const auto n = static_cast<std::size_t>(std::min<toff_t>(available, static_cast<toff_t>(count)));
    std::copy_n(source->bytes->data() + source->at, n, static_cast<std::uint8_t*>(buffer));
    source->at += n;
    return static_cast<tmsize_t>(n);
}
tmsize_t writeProc(thandle_t, void*, tmsize_t) {
    return 0;
}
toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
    auto* source = static_cast<TiffSource*>(handle);
    if (whence == SEEK_CUR) offset += source->at;
    if (whence == SEEK_END) offset += source->bytes->size();
    return source->at = offset;
}
int closeProc(thandle_t) {
    return 0;
}
toff_t sizeProc(thandle_t handle) {
    return static_cast<TiffSource*>(handle)->bytes->size();
}
int mapProc(thandle_t, void**, toff_t*) {
    return 0;
}
void unmapProc(thandle_t, void*, toff_t) {}

int complain(TIFF*, void* complaints, const char* module, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    static_cast<std::vector<std::string>*>(complaints)
        ->push_back(std::string(module ? module : "") + ": " + text);
    return 1;
}

// The Software text is 10 characters with no terminating NUL, and its count says 10; libtiff reads it
// all the same and says so. That one warning is expected.
const std::string kSoftwareWithoutNul =
    "TIFFFetchNormalTag: ASCII value for tag \"Software\" does not end in null byte";

// What libtiff makes of the file: every pixel as red, green, blue. Any error, or any warning other than
// the one above, fails the test.
Image libtiffReads(const Bytes& file) {
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, complain, &errors);
    TIFFOpenOptionsSetWarningHandlerExtR(options, complain, &warnings);
    TiffSource source{&file};
    TIFF* tiff = TIFFClientOpenExt("memory", "r", &source, readProc, writeProc, seekProc, closeProc, sizeProc,
                                   mapProc, unmapProc, options);
    TIFFOpenOptionsFree(options);
    Image image;
    if (tiff == nullptr) {
        ADD_FAILURE() << "libtiff cannot open the file: " << ::testing::PrintToString(errors);
        return image;
    }
    const char* software = nullptr;
    EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_SOFTWARE, &software) && software == std::string("Dovrek img"));
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &image.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &image.height);
    std::vector<std::uint32_t> raster(std::size_t{image.width} * image.height);
    if (!TIFFReadRGBAImageOriented(tiff, image.width, image.height, raster.data(), ORIENTATION_TOPLEFT, 1))
        ADD_FAILURE() << "libtiff cannot read the pixels";
    EXPECT_FALSE(TIFFReadDirectory(tiff)) << "a second image";
    TIFFClose(tiff);
    EXPECT_THAT(errors, ::testing::IsEmpty());
    EXPECT_THAT(warnings, ::testing::Each(kSoftwareWithoutNul));
    for (const std::uint32_t abgr : raster)
        image.pixels.push_back({static_cast<std::uint8_t>(TIFFGetR(abgr)),
                                static_cast<std::uint8_t>(TIFFGetG(abgr)),
                                static_cast<std::uint8_t>(TIFFGetB(abgr))});
    return image;
}

// A field of `width` bits widened to 8 by repeating its bits from the top: bit i of the result is bit
// (i mod width), counted from the top, of the field.
std::uint8_t replicate(std::uint32_t field, int width) {
    std::uint32_t out = 0;
    for (int i = 0; i < 8; ++i)
        out |= ((field >> (width - 1 - i % width)) & 1u) << (7 - i);
    return static_cast<std::uint8_t>(out);
}

std::uint8_t throughMask(std::uint32_t pixel, std::uint32_t mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1u))
        ++shift;
    int width = 0;
    while (width + shift < 32 && ((mask >> (shift + width)) & 1u))
        ++width;
    std::uint32_t field = (pixel & mask) >> shift;
    if (width > 8) {
        field >>= width - 8;
        width = 8;
    }
    return replicate(field, width);
}

// The source's own pixels, read through its rows, colour table and masks. Colour indices past the table
// are black.
Image sourcePixels(TBitmap bitmap) {
    const BitmapInfoHeader header = bitmap.Header();
    Image image{static_cast<std::uint32_t>(bitmap.Width()), static_cast<std::uint32_t>(bitmap.Height()), {}};
    const std::vector<RGBQuad> table = bitmap.ColourTable();
    const bool withMasks = header.biCompression == BI_BITFIELDS;
    const ColourMasks masks = withMasks                 ? bitmap.Masks()
                              : header.biBitCount == 16 ? ColourMasks{0x7C00, 0x03E0, 0x001F}
                                                        : ColourMasks{0xFF0000, 0xFF00, 0xFF};
    const int bits = header.biBitCount;
    for (int y = 0; y < bitmap.Height(); ++y) {
        const std::uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < bitmap.Width(); ++x) {
            if (bits <= 8) {
                const std::size_t bit = std::size_t(x) * std::size_t(bits);
                const std::size_t index =
                    (row[bit / 8] >> (8 - std::size_t(bits) - bit % 8)) & ((1u << bits) - 1);
                const RGBQuad q = index < table.size() ? table[index] : RGBQuad{};
                image.pixels.push_back({q.rgbRed, q.rgbGreen, q.rgbBlue});
            } else if (bits == 24) {
                image.pixels.push_back({row[3 * x + 2], row[3 * x + 1], row[3 * x]});
            } else {
                const std::uint32_t pixel = bits == 16 ? u16(Bytes(row + 2 * x, row + 2 * x + 2), 0)
                                                       : u32(Bytes(row + 4 * x, row + 4 * x + 4), 0);
                image.pixels.push_back({throughMask(pixel, masks[0]), throughMask(pixel, masks[1]),
                                        throughMask(pixel, masks[2])});
            }
        }
    }
    return image;
}

// ---- Files on disk ----

class TempFolder : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return folder_.path(name); }
    static void writeFile(const std::string& path, const Bytes& bytes) { test::writeFile(path, bytes); }

private:
    test::ScratchFolder folder_;
};

// ============================================================================================
// Layouts, byte for byte
// ============================================================================================

const Bytes kResolution{0x6D, 0x03, 0, 0, 0x0A, 0, 0, 0};  // 877/10
const Bytes kSoftware{'D', 'o', 'v', 'r', 'e', 'k', ' ', 'i', 'm', 'g'};

TEST(TiffLayout, RgbKindThreeByTwoIsPinnedByteForByte) {
    const TBitmap bitmap =
        makeDib(dibHeader(3, 2, 24), {{12, 11, 10, 15, 14, 13, 18, 17, 16}, {3, 2, 1, 6, 5, 4, 9, 8, 7}});
    const Bytes expected{
        0x49, 0x49, 0x2A, 0x00, 0x3A, 0x00, 0x00, 0x00,                          // "II", 42, directory at 58
        0x6D, 0x03, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00,                          // XResolution 877/10
        0x6D, 0x03, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00,                          // YResolution 877/10
        0x08, 0x00, 0x08, 0x00, 0x08, 0x00,                                      // BitsPerSample 8, 8, 8
        'D',  'o',  'v',  'r',  'e',  'k',  ' ',  'i',  'm',  'g',               // Software
        1,    2,    3,    4,    5,    6,    7,    8,    9,                       // top row, red first
        10,   11,   12,   13,   14,   15,   16,   17,   18,                      // bottom row
        0x0F, 0x00,                                                              // 15 entries
        0xFE, 0x00, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // NewSubfileType 0
        0x00, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00,  // ImageWidth 3
        0x01, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,  // ImageLength 2
        0x02, 0x01, 0x03, 0x00, 0x03, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00, 0x00,  // BitsPerSample at 24
        0x03, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  // Compression none
        0x06, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,  // Photometric RGB
        0x11, 0x01, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00,  // StripOffsets 40
        0x15, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00,  // SamplesPerPixel 3
        0x16, 0x01, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,  // RowsPerStrip 2
        0x17, 0x01, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x12, 0x00, 0x00, 0x00,  // StripByteCounts 18
        0x1A, 0x01, 0x05, 0x00, 0x01, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00,  // XResolution at 8
        0x1B, 0x01, 0x05, 0x00, 0x01, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00,  // YResolution at 16
        0x1C, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  // PlanarConfiguration 1
        0x28, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,  // ResolutionUnit inch
        0x31, 0x01, 0x02, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x1E, 0x00, 0x00, 0x00,  // Software, 10 at 30
        0x00, 0x00, 0x00, 0x00,                                                  // no next directory
    };
    const Bytes file = tiffOf(bitmap);
    EXPECT_THAT(file, ElementsAreArray(expected));
    EXPECT_EQ(libtiffReads(file), sourcePixels(bitmap));
}

TEST(TiffLayout, RgbKindOnePixelPutsTheDirectoryAtAnOddOffset) {
    const Bytes file = tiffOf(makeDib(dibHeader(1, 1, 24), {{0x30, 0x20, 0x10}}));
    ASSERT_EQ(file.size(), 229u);
    EXPECT_EQ(u32(file, 4), 43u);
    EXPECT_EQ(slice(file, 40, 3), (Bytes{0x10, 0x20, 0x30}));
    EXPECT_EQ(u16(file, 43), 15u);
    EXPECT_EQ(fieldOf(file, 279), (Field{279, 4, 1, 3}));
    EXPECT_EQ(libtiffReads(file).pixels, (std::vector<Rgb>{{0x10, 0x20, 0x30}}));
}

TEST(TiffLayout, ThirtyTwoBitGivesTheFileOfTwentyFourBit) {
    std::mt19937 random(7);
    const int width = 5;
    const std::vector<Bytes> rgbRows = randomRows(3 * width, 3, random);
    std::vector<Bytes> quadRows;
    for (const Bytes& row : rgbRows) {
        Bytes quads;
        for (int x = 0; x < width; ++x) {
            quads.insert(quads.end(), row.begin() + 3 * x, row.begin() + 3 * x + 3);
            quads.push_back(static_cast<std::uint8_t>(random()));  // the fourth byte, dropped
        }
        quadRows.push_back(quads);
    }
    const Bytes from24 = tiffOf(makeDib(dibHeader(width, 3, 24), rgbRows));
    EXPECT_EQ(from24.size(), 226u + 3 * width * 3);
    EXPECT_EQ(tiffOf(makeDib(dibHeader(width, 3, 32), quadRows)), from24);
    EXPECT_EQ(tiffOf(makeDib(dibHeader(width, 3, 32, BI_BITFIELDS), quadRows, {}, {0xFF0000, 0xFF00, 0xFF})),
              from24);
}

// The palette kind, one case a line: where the writer puts each block and what the directory says of them.
// Every case has the same 15 entries; the table gives the values that differ.
TEST(TiffLayout, PaletteKindPlacesEveryBlockAndDescribesItInTheDirectory) {
    struct Case {
        const char* name;
        std::uint16_t bits;
        int width;
        std::vector<Bytes> rows;  // top row first, unpadded
        std::size_t colours;      // entries of the colour table
        std::size_t fileSize;
        std::uint32_t directoryAt;
        std::uint32_t xResolutionAt;  // YResolution, Software and the pixels follow
        std::uint32_t stripBytes;
    };
    std::mt19937 random(13);
    const Case cases[] = {
        {"8 bits, 2 x 2, 256 colours", 8, 2, {{1, 2}, {3, 255}}, 256, 1760, 1574, 1544, 4},
        // The written width is the full 13, not rounded down to a multiple of 4.
        {"4 bits, 13 x 2", 4, 13, randomRows(7, 2, random), 16, 330, 144, 104, 14},
        {"1 bit, 10 x 3",
         1,
         10,
         {{0b10110000, 0b01000000}, {0b01001111, 0b11000000}, {0xFF, 0x80}},
         2,
         238,
         52,
         20,
         6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Bytes> bottomUp(c.rows.rbegin(), c.rows.rend());
        const auto colours = static_cast<std::uint32_t>(c.colours);
        const TBitmap bitmap =
            makeDib(dibHeader(c.width, static_cast<int>(c.rows.size()), c.bits, BI_RGB, colours), bottomUp,
                    randomTable(c.colours, random));
        const Bytes file = tiffOf(bitmap);
        ASSERT_EQ(file.size(), c.fileSize);
        EXPECT_EQ(slice(file, 0, 4), (Bytes{0x49, 0x49, 0x2A, 0x00}));
        EXPECT_EQ(u32(file, 4), c.directoryAt);
        const std::uint32_t yResolutionAt = c.xResolutionAt + 8;
        const std::uint32_t softwareAt = yResolutionAt + 8;
        const std::uint32_t stripAt = softwareAt + 10;
        EXPECT_EQ(slice(file, c.xResolutionAt, 8), kResolution);
        EXPECT_EQ(slice(file, yResolutionAt, 8), kResolution);
        EXPECT_EQ(slice(file, softwareAt, 10), kSoftware);
        Bytes pixels;
        for (const Bytes& row : c.rows)
            pixels.insert(pixels.end(), row.begin(), row.end());
        EXPECT_EQ(slice(file, stripAt, c.stripBytes), pixels);
        const auto colourMapCount = static_cast<std::uint32_t>(3 * c.colours);
        const auto width = static_cast<std::uint32_t>(c.width);
        const auto height = static_cast<std::uint32_t>(c.rows.size());
        const std::vector<Field> expected{
            {254, 4, 1, 0},                // NewSubfileType
            {256, 3, 1, width},            // ImageWidth
            {257, 3, 1, height},           // ImageLength
            {258, 3, 1, c.bits},           // BitsPerSample
            {259, 3, 1, 1},                // Compression: none
            {262, 3, 1, 3},                // PhotometricInterpretation: palette
            {273, 4, 1, stripAt},          // StripOffsets
            {277, 3, 1, 1},                // SamplesPerPixel
            {278, 4, 1, height},           // RowsPerStrip
            {279, 4, 1, c.stripBytes},     // StripByteCounts
            {282, 5, 1, c.xResolutionAt},  // XResolution
            {283, 5, 1, yResolutionAt},    // YResolution
            {296, 3, 1, 2},                // ResolutionUnit: inch
            {305, 2, 10, softwareAt},      // Software
            {320, 3, colourMapCount, 8},   // ColorMap, right after the header
        };
        EXPECT_THAT(directoryOf(file), ElementsAreArray(expected));
        EXPECT_EQ(libtiffReads(file), sourcePixels(bitmap));
    }
}

TEST(TiffLayout, ColorMapHoldsEachColourByteShiftedLeftBy8) {
    // Red, green and blue runs of 256 values each, from offset 8.
    std::vector<RGBQuad> table(256);
    table[0] = {0, 128, 255, 0};
    table[1] = {255, 0, 128, 0};
    table[255] = {128, 255, 0, 0};
    const Bytes file = tiffOf(makeDib(dibHeader(1, 1, 8, BI_RGB, 256), {{0}}, table));
    const auto red = [&](std::size_t i) { return u16(file, 8 + 2 * i); };
    const auto green = [&](std::size_t i) { return u16(file, 8 + 512 + 2 * i); };
    const auto blue = [&](std::size_t i) { return u16(file, 8 + 1024 + 2 * i); };
    EXPECT_EQ(red(0), 65280);
    EXPECT_EQ(green(0), 32768);
    EXPECT_EQ(blue(0), 0);
    EXPECT_EQ(red(1), 32768);
    EXPECT_EQ(green(1), 0);
    EXPECT_EQ(blue(1), 65280);
    EXPECT_EQ(red(255), 0);
    EXPECT_EQ(green(255), 65280);
    EXPECT_EQ(blue(255), 32768);
    EXPECT_EQ(libtiffReads(file).pixels, (std::vector<Rgb>{{255, 128, 0}}));
}

TEST(TiffLayout, ShortColourTableIsPaddedWithZeros) {
    const std::vector<RGBQuad> table{{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}};
    const TBitmap bitmap = makeDib(dibHeader(4, 1, 8, BI_RGB, 3), {{0, 1, 2, 200}}, table);
    const Bytes file = tiffOf(bitmap);
    ASSERT_EQ(file.size(), 220u + 6 * 256 + 4);
    Bytes expectedMap(6 * 256, 0);
    for (std::size_t i = 0; i < 3; ++i) {
        expectedMap[2 * i + 1] = table[i].rgbRed;
        expectedMap[512 + 2 * i + 1] = table[i].rgbGreen;
        expectedMap[1024 + 2 * i + 1] = table[i].rgbBlue;
    }
    EXPECT_EQ(slice(file, 8, 6 * 256), expectedMap);
    EXPECT_EQ(libtiffReads(file).pixels, (std::vector<Rgb>{{3, 2, 1}, {6, 5, 4}, {9, 8, 7}, {0, 0, 0}}));
}

// Each 16-bit word through its masks: every field widened to 8 bits by repeating its high bits.
TEST(TiffLayout, SixteenBitPixelsBecomeRgbThroughTheirMasks) {
    struct Case {
        const char* name;
        std::uint32_t compression;
        ColourMasks masks;
        std::vector<std::uint16_t> words;
        Bytes rgb;
    };
    const Case cases[] = {
        {"555_without_masks",
         BI_RGB,
         {},
         {0x7FFF, 0x7C00, 0x03E0, 0x001F, 0x4210, 0x0421, 0x8000},
         {255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255, 132, 132, 132, 8, 8, 8, 0, 0, 0}},
        {"565",
         BI_BITFIELDS,
         {0xF800, 0x07E0, 0x001F},
         {0x07E0, 0x0020, 0x8410, 0xFFFF},
         {0, 255, 0, 0, 4, 0, 132, 130, 132, 255, 255, 255}},
        {"444", BI_BITFIELDS, {0x0F00, 0x00F0, 0x000F}, {0x0F80, 0x0123}, {255, 136, 0, 17, 34, 51}},
        {"no_blue_mask", BI_BITFIELDS, {0x7C00, 0x03E0, 0}, {0x7FFF}, {255, 255, 0}},
        // The masks of plain 32-bit pixels: red lies above the word's 16 bits and reads as 0.
        {"masks_of_32_bits",
         BI_BITFIELDS,
         {0x00FF0000, 0x0000FF00, 0x000000FF},
         {0x1234, 0x5678},
         {0, 0x12, 0x34, 0, 0x56, 0x78}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes row;
        for (const std::uint16_t w : c.words) {
            row.push_back(static_cast<std::uint8_t>(w));
            row.push_back(static_cast<std::uint8_t>(w >> 8));
        }
        const int width = static_cast<int>(c.words.size());
        const TBitmap bitmap = makeDib(dibHeader(width, 2, 16, c.compression), {row, row}, {}, c.masks);
        const Bytes file = tiffOf(bitmap);
        ASSERT_EQ(file.size(), 226u + 3 * static_cast<unsigned>(width) * 2);
        EXPECT_EQ(slice(file, 40, c.rgb.size()), c.rgb);
        EXPECT_EQ(slice(file, 40 + c.rgb.size(), c.rgb.size()), c.rgb);
        EXPECT_EQ(fieldOf(file, 279).value, 3u * static_cast<unsigned>(width) * 2);
        EXPECT_EQ(libtiffReads(file), sourcePixels(bitmap));
    }
}

TEST(TiffLayout, ThirtyTwoBitWithOtherMasksGoesThroughThem) {
    // Blue, green, red from the top byte down, the low byte unused.
    const Bytes row{0x00, 0x30, 0x20, 0x10, 0xAA, 0xFF, 0x80, 0x01};
    const Bytes file =
        tiffOf(makeDib(dibHeader(2, 1, 32, BI_BITFIELDS), {row}, {}, {0x0000FF00, 0x00FF0000, 0xFF000000}));
    EXPECT_EQ(slice(file, 40, 6), (Bytes{0x30, 0x20, 0x10, 0xFF, 0x80, 0x01}));
}

// A top-down DIB gives exactly the file of the bottom-up DIB of the same image.
TEST(TiffLayout, TopDownDibsGiveTheFileOfTheirBottomUpTwin) {
    for (const std::uint16_t bits : kDepths) {
        SCOPED_TRACE(bits);
        const Bytes bottomUp = tiffOf(randomDib(bits, 7, 5, false, bits));
        const TBitmap topDownBitmap = randomDib(bits, 7, 5, true, bits);
        ASSERT_TRUE(topDownBitmap.Header().biHeight < 0);
        EXPECT_EQ(tiffOf(topDownBitmap), bottomUp);
        EXPECT_EQ(fieldOf(bottomUp, 257).value, 5u);
        EXPECT_EQ(fieldOf(bottomUp, 278).value, 5u);
    }
}

TEST(TiffLayout, EmptyBitmapWritesNothing) {
    EXPECT_TRUE(tiffOf(TBitmap()).empty());
}

// The swap and packing work on a copy: the bitmap is unchanged, and a second write gives the same file.
TEST(TiffLayout, WritingLeavesTheBitmapAsItWas) {
    for (const std::uint16_t bits : {std::uint16_t{24}, std::uint16_t{32}}) {
        SCOPED_TRACE(bits);
        const TBitmap bitmap = randomDib(bits, 6, 4, false, 99);
        const Bytes pixelsBefore = bitmap.Pixels();
        const Bytes first = tiffOf(bitmap);
        EXPECT_EQ(bitmap.Pixels(), pixelsBefore);
        EXPECT_EQ(tiffOf(bitmap), first);
    }
}

// ============================================================================================
// libtiff reads back every depth and shape
// ============================================================================================

TEST(TiffReadBack, EveryDepthAndShapeReadsBackAsTheSourcePixels) {
    struct Shape {
        int width;
        int height;
    };
    const Shape shapes[] = {{1, 1}, {2, 1}, {3, 2}, {5, 3}, {13, 2}, {31, 4}, {33, 7}, {64, 3}};
    std::uint32_t seed = 1;
    for (const std::uint16_t bits : kDepths)
        for (const Shape s : shapes)
            for (const bool topDown : {false, true}) {
                SCOPED_TRACE(::testing::Message() << bits << " bits, " << s.width << " x " << s.height
                                                  << (topDown ? " top-down" : ""));
                const TBitmap bitmap = randomDib(bits, s.width, s.height, topDown, seed++);
                const Bytes file = tiffOf(bitmap);
                const Field width = fieldOf(file, 256);
                EXPECT_EQ(width.value, std::uint32_t(s.width));
                EXPECT_EQ(libtiffReads(file), sourcePixels(bitmap));
            }
}

// The bitmap layer caps a side at kMaxBitmapSide, below 65536, so both sides stay SHORT entries.
TEST(TiffReadBack, LargestSidesAreShortEntries) {
    static_assert(kMaxBitmapSide <= 0xFFFF);
    const int side = static_cast<int>(kMaxBitmapSide);
    for (const auto& [width, height] : {std::pair{side, 1}, std::pair{1, side}}) {
        SCOPED_TRACE(::testing::Message() << width << " x " << height);
        const TBitmap bitmap = randomDib(8, width, height, false, 5);
        const Bytes file = tiffOf(bitmap);
        EXPECT_EQ(fieldOf(file, 256), (Field{256, 3, 1, std::uint32_t(width)}));
        EXPECT_EQ(fieldOf(file, 257), (Field{257, 3, 1, std::uint32_t(height)}));
        EXPECT_EQ(libtiffReads(file), sourcePixels(bitmap));
    }
}

// The writer keeps no state between calls: conversions on several threads at once give the files that
// one thread gives.
TEST(TiffReadBack, ConcurrentWritesGiveTheSameFiles) {
    std::vector<TBitmap> bitmaps;
    for (const std::uint16_t bits : kDepths)
        bitmaps.push_back(randomDib(bits, 37, 23, bits % 3 == 0, bits));
    std::vector<Bytes> alone;
    for (const TBitmap& b : bitmaps)
        alone.push_back(tiffOf(b));

    std::vector<std::vector<Bytes>> together(bitmaps.size());
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < bitmaps.size(); ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round)
                together[t].push_back(tiffOf(bitmaps[t]));
        });
    for (std::thread& t : threads)
        t.join();
    for (std::size_t t = 0; t < bitmaps.size(); ++t)
        for (const Bytes& file : together[t])
            EXPECT_EQ(file, alone[t]);
}

// ============================================================================================
// Failures while writing
// ============================================================================================

using test::FullStream;

TEST(TiffWriteFailure, EveryShortWriteRaisesStreamWriteError) {
    for (const std::uint16_t bits : kDepths) {
        SCOPED_TRACE(bits);
        const TBitmap bitmap = randomDib(bits, 3, 2, false, 3);
        // Every byte of the file is written once, and the directory's offset a second time at the end.
        const std::size_t stored = tiffOf(bitmap).size() + 4;
        for (std::size_t room = 0; room < stored; ++room) {
            SCOPED_TRACE(room);
            FullStream stream(room);
            EXPECT_THAT([&] { BitmapToTiffStream(stream, bitmap); },
                        ThrowsMessage<EWriteError>(StrEq(msg::WriteError)));
        }
        FullStream roomy(stored);
        EXPECT_NO_THROW(BitmapToTiffStream(roomy, bitmap));
    }
}

TEST(TiffWriteFailure, FullDeviceRaisesStreamWriteError) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    EXPECT_THAT([] { BitmapToTiffFile("/dev/full", randomDib(24, 64, 64, false, 1)); },
                ThrowsMessage<EWriteError>(StrEq(msg::WriteError)));
}

using TiffFile = TempFolder;

TEST_F(TiffFile, TargetThatCannotBeCreatedRaisesCreateError) {
    const std::string target = path("missing/out.tif");
    EXPECT_THAT([&] { BitmapToTiffFile(target, randomDib(8, 2, 2, false, 1)); },
                ThrowsMessage<EFCreateError>(StrEq(
                    formatMessage(msg::FCreateError, expandFileName(target), systemErrorText(ENOENT)))));
}

TEST_F(TiffFile, ExistingTargetIsReplacedNotAppended) {
    const TBitmap bitmap = randomDib(24, 4, 4, false, 11);
    const std::string target = path("out.tif");
    writeFile(target, Bytes(5000, 0xEE));
    BitmapToTiffFile(target, bitmap);
    EXPECT_EQ(readWholeFile(target), tiffOf(bitmap));
}

// A file of many rows reaches the disk in blocks of many rows each: every byte lands where the writer put it
// in a stream of its own, the directory's offset patched after the last block, for both kinds and both row
// orders.
TEST_F(TiffFile, LargeFileIsTheFileTheStreamWriterWrites) {
    const std::string target = path("large.tif");
    for (const std::uint16_t bits : {std::uint16_t{8}, std::uint16_t{24}, std::uint16_t{32}})
        for (const bool topDown : {false, true}) {
            SCOPED_TRACE(::testing::Message() << bits << " bits" << (topDown ? ", top-down" : ""));
            const TBitmap bitmap = randomDib(bits, 701, 1203, topDown, bits);  // up to 2.5 MB of pixels
            BitmapToTiffFile(target, bitmap);
            const Bytes file = readWholeFile(target);
            EXPECT_EQ(file, tiffOf(bitmap));
            EXPECT_EQ(libtiffReads(file), sourcePixels(bitmap));
        }
}

// ============================================================================================
// The "bmp转tiff" conversion
// ============================================================================================

class BmpToTiffConversion : public TempFolder {};

// Every depth in both row orders: the file is byte for byte what the writer makes from the loaded bitmap.
TEST_F(BmpToTiffConversion, BmpSourceBecomesItsTiff) {
    for (const std::uint16_t bits : {std::uint16_t{1}, std::uint16_t{4}, std::uint16_t{8}, std::uint16_t{16},
                                     std::uint16_t{24}, std::uint16_t{32}}) {
        for (const bool topDown : {false, true}) {
            SCOPED_TRACE(std::to_string(bits) + (topDown ? " bits, top-down" : " bits, bottom-up"));
            const TBitmap bitmap = randomDib(bits, 9, 4, topDown, 21u + bits);
            const std::string source = path("photo.Bmp");
            bitmap.SaveToFile(source);
            const std::string target = path("photo.tif");
            writeFile(target, Bytes(10000, 0xEE));

            BmpToTiffFile(source, target);
            const Bytes file = readWholeFile(target);
            EXPECT_EQ(file, tiffOf(bitmap));
            EXPECT_EQ(libtiffReads(file), sourcePixels(bitmap));
        }
    }
}

// The rows are read from the file a block at a time as the writer goes. Pictures of several blocks and a
// partial last one, in both row orders, give the file the writer makes from the loaded bitmap.
TEST_F(BmpToTiffConversion, FilesOfManyRowBlocksGiveTheLoadedBitmapsFile) {
    for (const std::uint16_t bits : {std::uint16_t{8}, std::uint16_t{24}, std::uint16_t{32}})
        for (const bool topDown : {false, true}) {
            SCOPED_TRACE(std::to_string(bits) + (topDown ? " bits, top-down" : " bits, bottom-up"));
            const TBitmap bitmap = randomDib(bits, 1001, 157, topDown, 7u + bits);  // 2 to 5 blocks of rows
            const std::string source = path("large.bmp");
            bitmap.SaveToFile(source);
            const std::string target = path("large.tif");
            writeFile(target, Bytes(10000, 0xEE));

            BmpToTiffFile(source, target);
            EXPECT_EQ(readWholeFile(target), tiffOf(bitmap));
        }
}

// Bit-field files go through their masks: 32 bits whose masks are not the plain ones, after a 40-byte header
// and in a V5 header.
TEST_F(BmpToTiffConversion, ThirtyTwoBitFilesWithOtherMasksGoThroughThem) {
    std::mt19937 random(17);
    const TBitmap bitmap = makeDib(dibHeader(501, 90, 32, BI_BITFIELDS), randomRows(4 * 501, 90, random), {},
                                   {0x000000FF, 0x0000FF00, 0x00FF0000});  // red and blue swapped
    const std::string source = path("masked.bmp");
    bitmap.SaveToFile(source);
    const std::string target = path("masked.tif");
    BmpToTiffFile(source, target);
    EXPECT_EQ(readWholeFile(target), tiffOf(bitmap));

    const fs::path v5 = fs::path(TARNVELL_FIXTURES_DIR) / "bmp" / "bits32_v5_bitfields.bmp";
    TBitmap loaded;
    loaded.LoadFromFile(v5.string());
    BmpToTiffFile(v5.string(), target);
    EXPECT_EQ(readWholeFile(target), tiffOf(loaded));
}

// Rows that a file cut inside its pixels does not hold are zeros, as they load.
TEST_F(BmpToTiffConversion, DeepBmpFileCutInItsPixelsGivesZerosForTheMissingRows) {
    for (const bool topDown : {false, true}) {
        SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
        const std::string source = path("cut.bmp");
        randomDib(24, 1001, 157, topDown, 5).SaveToFile(source);
        Bytes bytes = readWholeFile(source);
        bytes.resize(54 + 3004 * 100 + 1500);  // headers, 100 rows and half a row
        writeFile(source, bytes);
        TBitmap loaded;
        loaded.LoadFromFile(source);
        const std::string target = path("cut.tif");

        BmpToTiffFile(source, target);
        EXPECT_EQ(readWholeFile(target), tiffOf(loaded));
        EXPECT_EQ(loaded.ScanLine(topDown ? 156 : 0)[2999], 0);  // the last stored row is missing
    }
}

// Every BMP fixture, through the whole conversion: libtiff reads back the pixels that another tool decoded
// from the BMP file (<name>.rgb: red, green, blue, top row first).
TEST_F(BmpToTiffConversion, EveryBmpFixtureReadsBackAsAnotherToolDecodesIt) {
    const fs::path fixtures = fs::path(TARNVELL_FIXTURES_DIR) / "bmp";
    std::vector<fs::path> sources;
    for (const fs::directory_entry& entry : fs::directory_iterator(fixtures))
        if (entry.path().extension() == ".bmp") sources.push_back(entry.path());
    ASSERT_FALSE(sources.empty()) << fixtures;
    std::sort(sources.begin(), sources.end());
    for (const fs::path& source : sources) {
        SCOPED_TRACE(source.filename().string());
        const std::string target = path(source.stem().string() + ".tif");
        BmpToTiffFile(source.string(), target);
        const Image image = libtiffReads(readWholeFile(target));
        Bytes rgb;
        for (const Rgb& pixel : image.pixels)
            rgb.insert(rgb.end(), pixel.begin(), pixel.end());
        fs::path expected = source;
        EXPECT_EQ(rgb, readWholeFile(expected.replace_extension(".rgb").string()));
    }
}

// A source that loads as another kind of picture is refused before the target is created.
TEST_F(BmpToTiffConversion, OtherKindsOfPictureAreRefusedBeforeTheTargetExists) {
    // ICONDIR of an icon with no entries: the icon kind's load only checks the type.
    writeFile(path("icon.ico"), {0, 0, 1, 0, 0, 0});
    // A placeable Windows metafile: key, handle, bounding box, 1440 units an inch, reserved, checksum (the
    // XOR of the ten words before it); then a METAHEADER (on disk, 9 words, version 0x300, its size in
    // words, no objects, largest record 3 words) and the end-of-file record.
    Bytes wmf{0xD7, 0xCD, 0xC6, 0x9A, 0, 0, 0, 0, 0, 0, 100, 0, 100, 0, 0xA0, 0x05, 0, 0, 0, 0, 0, 0};
    std::uint16_t checksum = 0;
    for (std::size_t at = 0; at < 20; at += 2)
        checksum ^= u16(wmf, at);
    wmf[20] = static_cast<std::uint8_t>(checksum);
    wmf[21] = static_cast<std::uint8_t>(checksum >> 8);
    const Bytes metaData{2, 0, 9, 0, 0, 3, 12, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0};
    wmf.insert(wmf.end(), metaData.begin(), metaData.end());
    writeFile(path("drawing.wmf"), wmf);
    // A JPEG image, made by "bmp转jpg"; the program registers the JPEG kinds at start-up.
    registerJpegPictureFormats();
    randomDib(24, 8, 8, false, 4).SaveToFile(path("photo.bmp"));
    BmpToJpegFile(path("photo.bmp"), path("photo.jpg"), 75);

    for (const char* name : {"icon.ico", "drawing.wmf", "photo.jpg"}) {
        SCOPED_TRACE(name);
        const std::string target = path("out.tif");
        EXPECT_THAT([&] { BmpToTiffFile(path(name), target); },
                    test::RefusedWith(msg::BitmapNotValid, Refusal::BmpOtherKind));
        EXPECT_FALSE(fs::exists(target));
    }
}

// 0 bytes named .tif are no picture: an empty source is refused before the target is created, whether its
// rows would be read from the file or it is loaded whole (a source that is also the target).
TEST_F(BmpToTiffConversion, EmptyBmpIsRefusedAndAnExistingTargetStays) {
    const std::string source = path("empty.bmp");
    writeFile(source, {});
    const std::string target = path("empty.tif");
    writeFile(target, Bytes(100, 0xEE));
    for (const std::string& to : {target, source}) {
        SCOPED_TRACE(to);
        EXPECT_THAT([&] { BmpToTiffFile(source, to); },
                    test::RefusedWith(msg::BitmapNotValid, Refusal::BmpEmpty));
    }
    EXPECT_EQ(readWholeFile(target), Bytes(100, 0xEE));
    EXPECT_EQ(fs::file_size(source), 0u);
}

TEST_F(BmpToTiffConversion, LoadFailuresLeaveNoTarget) {
    writeFile(path("picture.png"), Bytes(60, 0));
    writeFile(path("short.bmp"), Bytes(10, 0));
    const std::string target = path("out.tif");
    EXPECT_THAT(
        [&] { BmpToTiffFile(path("picture.png"), target); },
        ThrowsMessage<EInvalidGraphic>(StrEq(formatMessage(msg::UnknownExtension, std::string("png")))));
    EXPECT_THAT([&] { BmpToTiffFile(path("short.bmp"), target); },
                ThrowsMessage<EReadError>(StrEq(msg::ReadError)));
    EXPECT_THAT([&] { BmpToTiffFile(path("absent.bmp"), target); },
                ThrowsMessage<EFOpenError>(StrEq(formatMessage(
                    msg::FOpenError, expandFileName(path("absent.bmp")), systemErrorText(ENOENT)))));
    EXPECT_FALSE(fs::exists(target));
}

}  // namespace
}  // namespace tarnvell
