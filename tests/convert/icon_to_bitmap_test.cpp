#include "convert/IconToBitmap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <string>

#include "imaging/bitmap/Bitmap.h"
#include "imaging/graphics/IconDecoder.h"
#include "imaging/io/ConversionLog.h"
#include "imaging/io/Errors.h"
#include "imaging/io/Messages.h"
#include "imaging/io/Streams.h"
#include "support/IconFileBuilder.h"
#include "support/Refusals.h"

namespace tarnvell {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using ::testing::StrEq;
using ::testing::ThrowsMessage;
using namespace tarnvell::testing;

using Rgb = std::array<int, 3>;
constexpr Rgb kWhite{255, 255, 255};

Rgb rgbOf(std::uint32_t rgb) {
    return {int(rgb >> 16 & 0xFF), int(rgb >> 8 & 0xFF), int(rgb & 0xFF)};
}

std::uint32_t u32At(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
           std::uint32_t{bytes[at + 3]} << 24;
}

// The BMP every successful conversion writes: 32 x 32, 32 bits, BI_RGB, bottom-up, no colour table.
class WrittenBitmap {
public:
    explicit WrittenBitmap(const std::string& path) : bytes_(readWholeFile(path)) {
        EXPECT_EQ(bytes_.size(), 4150u);
        if (bytes_.size() != 4150) {
            bytes_.resize(4150, 0);
            return;
        }
        EXPECT_EQ(bytes_[0], 'B');
        EXPECT_EQ(bytes_[1], 'M');
        const std::pair<std::size_t, std::uint32_t> fields[] = {
            {2, 4150},           // bfSize
            {6, 0},              // bfReserved1, bfReserved2
            {10, 54},            // bfOffBits
            {14, 40},            // biSize
            {18, 32},            // biWidth
            {22, 32},            // biHeight: positive, bottom-up
            {26, 1 | 32 << 16},  // biPlanes, biBitCount
            {30, 0},             // biCompression BI_RGB
            {34, 4096},          // biSizeImage
            {38, 0},             // biXPelsPerMeter
            {42, 0},             // biYPelsPerMeter
            {46, 0},             // biClrUsed
            {50, 0},             // biClrImportant
        };
        for (const auto& [at, value] : fields)
            EXPECT_EQ(u32At(bytes_, at), value) << "at offset " << at;
    }

    // Red, green and blue of pixel (x, y), y counted from the top.
    Rgb at(int x, int y) const {
        const std::size_t p = 54 + 4 * static_cast<std::size_t>((31 - y) * 32 + x);
        return {bytes_[p + 2], bytes_[p + 1], bytes_[p]};
    }

private:
    std::vector<std::uint8_t> bytes_;
};

// Checks every pixel against expected(x, y); stops at the first difference.
void expectPixels(const WrittenBitmap& bitmap, const std::function<Rgb(int x, int y)>& expected) {
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(bitmap.at(x, y), expected(x, y)) << "pixel " << x << "," << y;
}

// The icon image drawn over white at (0, 0) by the mask rule, outside it white.
std::function<Rgb(int, int)> overWhite(const IconImage& image) {
    return [&image](int x, int y) {
        if (x >= image.width || y >= image.height) return kWhite;
        const std::size_t at = static_cast<std::size_t>(y * image.width + x);
        const int andMask = image.mask[at] != 0 ? 255 : 0;
        return Rgb{andMask ^ image.colour[4 * at + 2], andMask ^ image.colour[4 * at + 1],
                   andMask ^ image.colour[4 * at]};
    };
}

class IconToBitmap : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::path(TARNVELL_BINARY_DIR) / "test-output" / "icon_to_bitmap" / info->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }

    std::string pathOf(const std::string& name) const { return (dir_ / name).string(); }

    std::string writeSource(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        const std::string path = pathOf(name);
        TFileStream out(path, TFileStream::Mode::Create);
        out.writeBuffer(bytes);
        return path;
    }

    std::string target() const { return pathOf("target.bmp"); }

    // Converts an icon file of these bytes named source.ico and reads what was written.
    WrittenBitmap convert(const std::vector<std::uint8_t>& icon, const std::string& name = "source.ico") {
        IcoToBmpFile(writeSource(name, icon), target());
        return WrittenBitmap(target());
    }

    // Runs a conversion that must fail as `raises` says, over an existing target that must stay as it was.
    template <typename Matcher> void expectFailing(const std::string& source, Matcher raises) {
        const std::vector<std::uint8_t> before = {'k', 'e', 'e', 'p'};
        writeSource("target.bmp", before);
        EXPECT_THAT([&] { IcoToBmpFile(source, target()); }, raises);
        EXPECT_EQ(readWholeFile(target()), before);
    }
    template <typename Error> void expectFailure(const std::string& source, const std::string& message) {
        expectFailing(source, ThrowsMessage<Error>(StrEq(message)));
    }
    // A failure by the check `refusal` of the source's reader.
    void expectRefusal(const std::string& source, const char* message, Refusal refusal) {
        expectFailing(source, test::RefusedWith(message, refusal));
    }

    fs::path dir_;
};

// ---- Image choice ----

TEST_F(IconToBitmap, SixteenThirtyTwoAndFortyEightInAnyOrderGiveTheThirtyTwoImage) {
    std::array<int, 3> sizes{16, 32, 48};
    do {
        SCOPED_TRACE(std::to_string(sizes[0]) + "," + std::to_string(sizes[1]) + "," +
                     std::to_string(sizes[2]));
        std::vector<TestIconEntry> entries;
        for (const int size : sizes)
            entries.push_back(iconEntry(solidImage(size, size, 0x010101u * std::uint32_t(size))));
        const WrittenBitmap bitmap = convert(iconFile(entries));
        expectPixels(bitmap, [](int, int) { return Rgb{32, 32, 32}; });
    } while (std::next_permutation(sizes.begin(), sizes.end()));
}

TEST_F(IconToBitmap, ASmallerImageSitsTopLeftOnWhite) {
    const WrittenBitmap bitmap = convert(iconFile({iconEntry(solidImage(16, 16, 0x2050A0))}));
    expectPixels(bitmap, [](int x, int y) { return x < 16 && y < 16 ? Rgb{0x20, 0x50, 0xA0} : kWhite; });
}

TEST_F(IconToBitmap, ALargerImageShowsItsTopLeftCorner) {
    TestIconImage big = solidImage(48, 48, 0);
    for (std::uint32_t y = 0; y < 48; ++y)
        for (std::uint32_t x = 0; x < 48; ++x)
            big.pixels[y * 48 + x] = (5 * x) << 16 | (5 * y) << 8 | 0x80;
    const WrittenBitmap bitmap = convert(iconFile({iconEntry(big)}));
    expectPixels(bitmap, [](int x, int y) { return Rgb{5 * x, 5 * y, 0x80}; });
}

TEST_F(IconToBitmap, AnEntryNeverWinsWithFewerColoursAndEqualEntriesTakeTheLast) {
    struct Entry {
        int size;
        std::uint16_t colourValue;
        std::uint32_t rgb;
    };
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        int shownSize;
        std::uint32_t shownRgb;
    };
    const Case cases[] = {
        {"16_unlimited_then_32_with_16", {{16, 0, 0xAA0000}, {32, 16, 0x00AA00}}, 16, 0xAA0000},
        {"32_with_16_then_32_unlimited", {{32, 16, 0xAA0000}, {32, 0, 0x00AA00}}, 32, 0x00AA00},
        {"two_equal_entries", {{32, 16, 0xAA0000}, {32, 16, 0x00AA00}}, 32, 0x00AA00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TestIconEntry> entries;
        for (const Entry& e : c.entries)
            entries.push_back(iconEntry(solidImage(e.size, e.size, e.rgb), e.colourValue));
        const WrittenBitmap bitmap = convert(iconFile(entries));
        expectPixels(bitmap, [&](int x, int y) {
            return x < c.shownSize && y < c.shownSize ? rgbOf(c.shownRgb) : kWhite;
        });
    }
}

// ---- Drawing ----

TEST_F(IconToBitmap, TransparentBlackStaysWhiteAndTransparentColourShowsInverted) {
    TestIconImage layout = solidImage(32, 32, 0x000000);
    layout.mask.assign(32 * 32, 1);
    layout.pixels[1] = 0x3060C0;  // transparent colour
    layout.pixels[2] = 0x3060C0;  // opaque colour
    layout.mask[2] = 0;
    layout.mask[3] = 0;  // opaque black
    const WrittenBitmap bitmap = convert(iconFile({iconEntry(layout)}));
    EXPECT_EQ(bitmap.at(0, 0), kWhite);
    EXPECT_EQ(bitmap.at(1, 0), (Rgb{0xCF, 0x9F, 0x3F}));
    EXPECT_EQ(bitmap.at(2, 0), (Rgb{0x30, 0x60, 0xC0}));
    EXPECT_EQ(bitmap.at(3, 0), (Rgb{0, 0, 0}));
    EXPECT_EQ(bitmap.at(31, 31), kWhite);
}

TEST_F(IconToBitmap, EveryBitDepthIsDrawn) {
    // Pixel (x, y) takes colour index (x + 3y) mod 2^bits, or a colour made of x and y; some pixels are
    // transparent so the mask is drawn too.
    for (const int bits : {1, 4, 8, 16, 24, 32}) {
        SCOPED_TRACE(bits);
        TestIconImage layout = solidImage(32, 32, 0);
        layout.bitCount = bits;
        layout.mask.assign(32 * 32, 0);
        for (std::uint32_t n = 0; n < 256; ++n)
            layout.palette.push_back((n * 0x9E3779B9u) >> 8);
        for (std::uint32_t y = 0; y < 32; ++y)
            for (std::uint32_t x = 0; x < 32; ++x) {
                const std::uint32_t index = (x + 3 * y) % (bits <= 8 ? 1u << bits : 256u);
                layout.pixels[y * 32 + x] = bits <= 8    ? index
                                            : bits == 16 ? x << 10 | y << 5 | (31 - x)
                                                         : (8 * x) << 16 | (8 * y) << 8 | (255 - 8 * x);
                layout.mask[y * 32 + x] = (x * y) % 7 == 3;
            }
        const std::vector<std::uint8_t> file = iconFile({iconEntry(layout)});
        const IconImage decoded = decodeIcon(file);
        const WrittenBitmap bitmap = convert(file);
        expectPixels(bitmap, [&](int x, int y) {
            const std::size_t at = static_cast<std::size_t>(y * 32 + x);
            const bool transparent = layout.mask[at] != 0;
            Rgb colour;
            if (bits <= 8) {
                colour = rgbOf(layout.palette[layout.pixels[at]]);
            } else if (bits == 16) {
                auto widen = [](int v) { return v << 3 | v >> 2; };
                colour = {widen(x), widen(y), widen(31 - x)};
            } else {
                colour = {8 * x, 8 * y, 255 - 8 * x};
            }
            if (transparent) colour = {255 ^ colour[0], 255 ^ colour[1], 255 ^ colour[2]};
            return colour;
        });
        EXPECT_FALSE(decoded.hasAlpha);
    }
}

TEST_F(IconToBitmap, ThirtyTwoBitImagesWithAlphaAreBlendedOverWhite) {
    TestIconImage layout = solidImage(32, 32, 0);
    layout.mask.assign(32 * 32, 1);  // set everywhere: with alpha the mask plays no part
    for (std::uint32_t y = 0; y < 32; ++y)
        for (std::uint32_t x = 0; x < 32; ++x)
            layout.pixels[y * 32 + x] = (8 * x + 7) << 24 | 0x00FF0080 | y << 8;
    const WrittenBitmap bitmap = convert(iconFile({iconEntry(layout)}));
    expectPixels(bitmap, [](int x, int y) {
        const int alpha = 8 * x + 7;
        auto blend = [&](int c) { return (c * alpha + 255 * (255 - alpha) + 127) / 255; };
        return Rgb{blend(0xFF), blend(y), blend(0x80)};
    });
}

// ---- Real icons made by other tools ----

TEST_F(IconToBitmap, RealIconsLookAsTheirMakersDecodeThem) {
    struct Case {
        const char* name;
        int tolerance;  // ImageMagick rounds its blend at 16 bits
    };
    const Case cases[] = {
        {"imagemagick_gradient", 1},       // 32-bit with alpha; 16, 48, 32
        {"imagemagick_palette", 0},        // 4-bit 16 and 32, 8-bit 48
        {"imagemagick_fewer_colours", 0},  // 8-bit 48 first, then a 32 with fewer colours: the 48 is cropped
        {"pillow_palette", 0},             // 8-bit 16, 32, 48
        {"pillow_rgb", 0},                 // 24-bit 16, 24, 32, 48
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string icon = std::string(TARNVELL_FIXTURES_DIR "/icons/") + c.name + ".ico";
        const std::vector<std::uint8_t> expected = readWholeFile(icon + ".expected.rgb");
        ASSERT_EQ(expected.size(), 32u * 32u * 3u);
        IcoToBmpFile(icon, target());
        const WrittenBitmap bitmap(target());
        int worst = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                for (int k = 0; k < 3; ++k) {
                    const int want = expected[static_cast<std::size_t>(3 * (32 * y + x) + k)];
                    worst = std::max(worst, std::abs(bitmap.at(x, y)[static_cast<std::size_t>(k)] - want));
                }
        EXPECT_LE(worst, c.tolerance);
    }
}

// ---- The default application icon ----

TEST_F(IconToBitmap, TypeZeroAndEnhancedMetafilesShowTheDefaultApplicationIcon) {
    // An enhanced metafile: the header record (108 bytes) and the end-of-file record (20 bytes).
    std::vector<std::uint8_t> emf(128, 0);
    put32(emf, 0, 1);            // iType EMR_HEADER
    put32(emf, 4, 108);          // nSize
    put32(emf, 40, 0x464D4520);  // dSignature " EMF"
    put32(emf, 44, 0x10000);     // nVersion
    put32(emf, 48, 128);         // nBytes
    put32(emf, 52, 2);           // nRecords
    put16(emf, 56, 1);           // nHandles
    put32(emf, 72, 1024);        // szlDevice
    put32(emf, 76, 768);
    put32(emf, 80, 320);  // szlMillimeters
    put32(emf, 84, 240);
    put32(emf, 108, 14);  // EMR_EOF
    put32(emf, 112, 20);  // nSize
    put32(emf, 120, 16);  // offPalEntries
    put32(emf, 124, 20);  // nSizeLast

    const IconImage defaultIcon = defaultApplicationIcon();
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {{"type0.ico", {0, 0, 0, 0, 0, 0}},
                          {"type0_with_entries.ico", {0, 0, 0, 0, 5, 0, 9, 9}},
                          {"picture.emf", emf}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WrittenBitmap bitmap = convert(c.bytes, c.name);
        expectPixels(bitmap, overWhite(defaultIcon));
        EXPECT_EQ(bitmap.at(0, 0), kWhite);                   // transparent corner
        EXPECT_EQ(bitmap.at(1, 3), (Rgb{0x33, 0x33, 0x33}));  // frame
        EXPECT_EQ(bitmap.at(5, 5), (Rgb{0x1F, 0x5F, 0xBF}));  // title bar
    }
}

// ---- Failures ----

TEST_F(IconToBitmap, ACursorNamedIcoIsNotValidAndAFiveByteIcoCannotBeRead) {
    std::vector<std::uint8_t> cursor = iconFile({iconEntry(solidImage(32, 32, 0))}, 2);
    expectRefusal(writeSource("pointer.ico", cursor), msg::IconNotValid, Refusal::IconType);

    expectFailure<EReadError>(writeSource("x.ico", {0, 0, 1, 0, 1}), msg::ReadError);
}

TEST_F(IconToBitmap, UnregisteredExtensionsAreRefusedBeforeTheFileIsOpened) {
    // The sources do not exist: had they been opened, the message would be "Cannot open file".
    expectFailure<EInvalidGraphic>(pathOf("missing.icon"), "Unknown picture file extension (.icon)");
    expectFailure<EInvalidGraphic>(pathOf("missing.PNG"), "Unknown picture file extension (.PNG)");
    expectFailure<EInvalidGraphic>(pathOf("no_extension"), "Unknown picture file extension (.)");
}

TEST_F(IconToBitmap, IconsTheDecoderCannotServeWriteNothing) {
    using Edit = std::function<void(std::vector<std::uint8_t>&)>;
    const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A,
                                           0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    const struct {
        const char* name;
        Edit edit;
        Refusal refusal;
    } cases[] = {
        {"count_0", [](auto& f) { put16(f, 4, 0); }, Refusal::IconNoEntries},
        {"directory_past_end", [](auto& f) { put16(f, 4, 400); }, Refusal::IconDirectory},
        {"data_past_end", [](auto& f) { put32(f, 6 + 8, static_cast<std::uint32_t>(f.size())); },
         Refusal::IconEntryData},
        {"data_short_of_the_mask", [](auto& f) { put32(f, 6 + 8, 40 + 4096 + 127); }, Refusal::IconPixels},
        {"width_byte_0", [](auto& f) { f[6] = 0; }, Refusal::IconEntrySize},
        {"height_byte_0", [](auto& f) { f[7] = 0; }, Refusal::IconEntrySize},
        {"png_image", [&](auto& f) { std::copy(png.begin(), png.end(), f.begin() + 22); }, Refusal::IconPng},
        {"bit_count_7", [](auto& f) { put16(f, 22 + 14, 7); }, Refusal::IconBitCount},
    };
    for (const auto& [name, edit, refusal] : cases) {
        SCOPED_TRACE(name);
        std::vector<std::uint8_t> file = iconFile({iconEntry(solidImage(32, 32, 0x336699))});
        edit(file);
        const std::string source = writeSource(std::string(name) + ".ico", file);
        expectRefusal(source, msg::IconNotValid, refusal);

        fs::remove(target());
        EXPECT_THROW(IcoToBmpFile(source, target()), EInvalidGraphic);
        EXPECT_FALSE(fs::exists(target()));
    }
}

// A BMP file as it begins: "BM", then bfSize, whose low half the icon load reads as its type word.
std::vector<std::uint8_t> oneByOneBmp(std::uint32_t bfSize) {
    std::vector<std::uint8_t> bmp(58, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(bmp, 2, bfSize);
    put32(bmp, 10, 54);  // bfOffBits
    put32(bmp, 14, 40);  // biSize
    put32(bmp, 18, 1);   // biWidth
    put32(bmp, 22, 1);   // biHeight
    put16(bmp, 26, 1);   // biPlanes
    put16(bmp, 28, 24);  // biBitCount
    return bmp;
}

TEST_F(IconToBitmap, OtherPicturesPassTheFirstLoadAndMeetTheIconCheck) {
    // A BMP file loads as a bitmap, then fails the icon check on its type word (58).
    expectRefusal(writeSource("photo.bmp", oneByOneBmp(58)), msg::IconNotValid, Refusal::IconType);

    // One whose type word happens to read 0 shows the default application icon.
    const WrittenBitmap bitmap = convert(oneByOneBmp(0x10000), "photo.bmp");
    expectPixels(bitmap, overWhite(defaultApplicationIcon()));

    // A bitmap file the bitmap class refuses stops at the first load with its own message.
    std::vector<std::uint8_t> notBmp = oneByOneBmp(58);
    notBmp[0] = 'M';
    notBmp[1] = 'B';
    expectRefusal(writeSource("bad.bmp", notBmp), msg::BitmapNotValid, Refusal::BmpFileType);
}

TEST_F(IconToBitmap, AMissingSourceOrTargetFolderFailsWithTheFileMessages) {
    EXPECT_THAT(
        [&] { IcoToBmpFile(pathOf("absent.ico"), target()); },
        ThrowsMessage<EFOpenError>(StartsWith("Cannot open file \"" + pathOf("absent.ico") + "\". ")));
    EXPECT_FALSE(fs::exists(target()));

    const std::string source = writeSource("good.ico", iconFile({iconEntry(solidImage(32, 32, 0))}));
    const std::string nowhere = pathOf("no_such_folder/target.bmp");
    EXPECT_THAT([&] { IcoToBmpFile(source, nowhere); },
                ThrowsMessage<EFCreateError>(StartsWith("Cannot create file \"" + nowhere + "\". ")));
}

// The load by extension and the icon are one reading of the file: an icon is taken as the picture loaded it,
// and a file of another kind is read as an icon from what that load read, each byte read from the file once.
TEST_F(IconToBitmap, ReadsItsSourceOnce) {
    std::vector<std::uint8_t> bmp = oneByOneBmp(0x10000);  // a type word of 0: the default icon
    bmp.resize(300, 0x5A);  // bytes past the pixels, which only the icon's reading reaches
    const std::pair<std::string, std::vector<std::uint8_t>> sources[] = {
        {"good.ico", iconFile({iconEntry(solidImage(32, 32, 0x336699))})},
        {"photo.bmp", bmp},
    };
    for (const auto& [name, bytes] : sources) {
        SCOPED_TRACE(name);
        const std::string source = writeSource(name, bytes);
        const ConversionLog log;
        IcoToBmpFile(source, target());
        EXPECT_EQ(log.bytesRead(), bytes.size());
    }
}

}  // namespace
}  // namespace tarnvell
