/*
 * Checks how icon images are painted onto bitmaps, first through drawIconImage with images packed
 * by hand, then through TIcon with whole icon files. The helpers build a background and an image,
 * the draw changes the bitmap in place, and pixelAt reads the result back in blue, green, red
 * order. The TIcon tests depend on decoding being put off until the first Draw: a load alone
 * accepts files that a draw refuses, and the size reported changes only once a draw has succeeded.
 */
#include "imaging/graphics/IconDraw.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <string>

#include "imaging/bitmap/Bitmap.h"
#include "imaging/graphics/Icon.h"
#include "imaging/graphics/IconDecoder.h"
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

using Bgr = std::array<int, 3>;

constexpr Bgr kWhite{255, 255, 255};
constexpr Bgr kBlack{0, 0, 0};

// Nothing is painted here: the white is what a bitmap holds once it has been given a size. Tests
// that expect kWhite outside the image rely on that.
TBitmap whiteBitmap(int width, int height) {
    TBitmap bitmap;
    bitmap.SetHeight(height);
    bitmap.SetWidth(width);
    return bitmap;
}

// A device-dependent bitmap of one colour.
TBitmap filledBitmap(int width, int height, Bgr colour) {
    // Four bytes a pixel, the last one zero, so rows need no padding: a 2 x 1 bitmap takes 8
    // bytes.
    std::vector<std::uint8_t> pixels;
    for (int n = 0; n < width * height; ++n)
        pixels.insert(pixels.end(),
                      {static_cast<std::uint8_t>(colour[0]), static_cast<std::uint8_t>(colour[1]),
                       static_cast<std::uint8_t>(colour[2]), 0});
    return TBitmap::fromDevicePixels(width, height, std::move(pixels));
}

// Blue, green and red of pixel (x, y), y counted from the top.
Bgr pixelAt(const TBitmap& bitmap, int x, int y) {
    const std::uint8_t* row = bitmap.ScanLine(y);
    // Formats other than pf24bit are read as four bytes a pixel, so a palette bitmap must not be
    // passed in. The 8-bit case below is read only after drawing has turned it into 24 bits.
    const std::size_t size = bitmap.PixelFormat() == TPixelFormat::pf24bit ? 3 : 4;
    const std::uint8_t* p = row + static_cast<std::size_t>(x) * size;
    return {p[0], p[1], p[2]};
}

// A mask of 1 keeps the background under the pixel and 0 clears it before the colour is XORed in.
// The alpha counts only when the image is built with hasAlpha.
struct Pixel {
    Bgr colour;
    int alpha = 0;
    int mask = 0;
};

// Colour gets four bytes a pixel and the mask one, so `pixels` needs width x height entries, as
// every caller here passes.
IconImage imageOf(int width, int height, const std::vector<Pixel>& pixels, bool hasAlpha = false) {
    IconImage image;
    image.width = width;
    image.height = height;
    image.hasAlpha = hasAlpha;
    for (const Pixel& p : pixels) {
        image.colour.insert(image.colour.end(),
                            {static_cast<std::uint8_t>(p.colour[0]), static_cast<std::uint8_t>(p.colour[1]),
                             static_cast<std::uint8_t>(p.colour[2]), static_cast<std::uint8_t>(p.alpha)});
        image.mask.push_back(static_cast<std::uint8_t>(p.mask));
    }
    return image;
}

// ---- The mask rule ----

TEST(IconDrawing, OnWhiteTransparentBlackStaysWhiteAndTransparentColourShowsInverted) {
    struct Case {
        const char* name;
        Pixel pixel;
        Bgr expected;
    };
    // Worked on a white background: mask 1 keeps 0xFF, and 0xFF ^ 0x10 = 0xEF, 0xFF ^ 0x80 = 0x7F,
    // 0xFF ^ 0xF0 = 0x0F. Mask 0 leaves 0 ^ colour, the colour itself. Transparent white turns
    // black because 0xFF ^ 0xFF = 0.
    const Case cases[] = {
        {"transparent_black", {kBlack, 0, 1}, kWhite},
        {"opaque_colour", {{0x10, 0x80, 0xF0}, 0, 0}, {0x10, 0x80, 0xF0}},
        {"transparent_colour", {{0x10, 0x80, 0xF0}, 0, 1}, {0xEF, 0x7F, 0x0F}},
        {"opaque_black", {kBlack, 0, 0}, kBlack},
        {"transparent_white", {kWhite, 0, 1}, kBlack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap bitmap = whiteBitmap(2, 2);
        drawIconImage(imageOf(1, 1, {c.pixel}), bitmap, 0, 0);
        EXPECT_EQ(pixelAt(bitmap, 0, 0), c.expected);
        // The image is 1 x 1, so the opposite corner shows that nothing outside it was touched.
        EXPECT_EQ(pixelAt(bitmap, 1, 1), kWhite);
    }
}

TEST(IconDrawing, EachPixelBecomesOldAndMaskXorColourOnAnyBackground) {
    const Bgr old{0x12, 0x34, 0x56};
    const Bgr colour{0xF0, 0x0F, 0xAA};
    TBitmap bitmap = filledBitmap(2, 1, old);
    drawIconImage(imageOf(2, 1, {{colour, 0, 1}, {colour, 0, 0}}), bitmap, 0, 0);
    // A background that is not white tells XOR apart from plain inversion: the blue byte must be
    // 0x12 ^ 0xF0 = 0xE2.
    EXPECT_EQ(pixelAt(bitmap, 0, 0), (Bgr{0x12 ^ 0xF0, 0x34 ^ 0x0F, 0x56 ^ 0xAA}));
    EXPECT_EQ(pixelAt(bitmap, 1, 0), colour);
}

TEST(IconDrawing, AlphaBlendsOverWhatIsThereAndTheMaskPlaysNoPart) {
    const Bgr old{0, 128, 255};
    const Bgr colour{200, 100, 0};
    TBitmap bitmap = filledBitmap(4, 1, old);
    // The masks contradict the alphas on purpose. Mask 0 under alpha 0 would paint the colour, and
    // mask 1 under alpha 255 would XOR it, if the mask were still consulted.
    drawIconImage(imageOf(4, 1, {{colour, 0, 0}, {colour, 255, 1}, {colour, 128, 1}, {colour, 1, 0}}, true),
                  bitmap, 0, 0);
    EXPECT_EQ(pixelAt(bitmap, 0, 0), old);
    EXPECT_EQ(pixelAt(bitmap, 1, 0), colour);
    // (colour x alpha + old x (255 - alpha)) / 255, rounded
    EXPECT_EQ(pixelAt(bitmap, 2, 0), (Bgr{100, 114, 127}));
    // Alpha 1 shows the rounding: blue is 200 / 255 = 0.78, giving 1, and green is (100 + 128 x
    // 254) / 255 = 127.89, giving 128. Cutting the fraction off would give 0 and 127.
    EXPECT_EQ(pixelAt(bitmap, 3, 0), (Bgr{1, 128, 254}));
}

// ---- Where the image lands ----

TEST(IconDrawing, TheImageIsDrawnAtItsOwnSizeAndCutAtTheBitmapsEdge) {
    // At 28 the 4 x 4 image just fits, at 30 half of it is cut, and at 32 or -4 it lies wholly
    // outside. The INT_MIN and INT_MAX places catch position arithmetic that overflows.
    const std::array<int, 2> places[] = {
        {0, 0},  {5, 7},  {-2, -2}, {30, -1},   {-1, 30},  {30, 30},           {28, 28},
        {32, 0}, {0, 32}, {-4, 0},  {100, 100}, {-100, 3}, {INT_MIN, INT_MIN}, {INT_MAX, 0}};
    const IconImage image = imageOf(4, 4, std::vector<Pixel>(16, Pixel{kBlack, 0, 0}));
    for (const auto& [x, y] : places) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        TBitmap bitmap = whiteBitmap(32, 32);
        drawIconImage(image, bitmap, x, y);
        for (int by = 0; by < 32; ++by)
            for (int bx = 0; bx < 32; ++bx) {
                // The sum is made in 64 bits because INT_MAX + 4 does not fit an int.
                const bool covered =
                    bx >= x && bx < std::int64_t{x} + 4 && by >= y && by < std::int64_t{y} + 4;
                // ASSERT ends the test at the first wrong pixel instead of reporting up to 1024 of
                // them for one place.
                ASSERT_EQ(pixelAt(bitmap, bx, by), covered ? kBlack : kWhite) << bx << "," << by;
            }
    }
}

TEST(IconDrawing, ADeviceDependentBitmapStaysDeviceDependentWithAFourthByteOfZero) {
    TBitmap bitmap = whiteBitmap(3, 3);
    drawIconImage(imageOf(2, 2, std::vector<Pixel>(4, Pixel{{1, 2, 3}, 0, 1})), bitmap, 1, 1);
    EXPECT_TRUE(bitmap.IsDeviceDependent());
    EXPECT_EQ(pixelAt(bitmap, 2, 2), (Bgr{254, 253, 252}));
    // Starts at the fourth byte of the first pixel and steps a pixel at a time, so the untouched
    // pixels are checked as well as the drawn ones.
    for (std::size_t n = 3; n < bitmap.Pixels().size(); n += 4)
        EXPECT_EQ(bitmap.Pixels()[n], 0) << n;
}

TEST(IconDrawing, DibsAreDrawnOnInTheirOwnFormatOrAs24Bits) {
    const IconImage image = imageOf(1, 1, {{{9, 8, 7}, 0, 0}});
    struct Case {
        TPixelFormat format;
        TPixelFormat after;
    };
    for (const Case& c : {Case{TPixelFormat::pf24bit, TPixelFormat::pf24bit},
                          Case{TPixelFormat::pf8bit, TPixelFormat::pf24bit}}) {
        TBitmap bitmap;
        bitmap.SetPixelFormat(c.format);
        bitmap.SetSize(2, 2);
        drawIconImage(image, bitmap, 1, 0);
        EXPECT_EQ(bitmap.PixelFormat(), c.after);
        EXPECT_EQ(pixelAt(bitmap, 1, 0), (Bgr{9, 8, 7}));
    }
    // A bitmap without a size offers nothing to draw on. The draw must neither throw nor give it
    // an image.
    TBitmap empty;
    drawIconImage(image, empty, 0, 0);
    EXPECT_FALSE(empty.HasImage());
}

// ---- TIcon ----

TIcon loadedIcon(const std::vector<std::uint8_t>& bytes) {
    // The stream ends with this function while the icon is drawn later, so the icon has to hold
    // its own copy of the bytes.
    TMemoryStream stream(bytes);
    TIcon icon;
    icon.LoadFromStream(stream);
    return icon;
}

TEST(IconDrawing, AnIconReportsTheLargeIconSizeUntilDrawnThenItsChosenEntrysSize) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        int width;
        int height;
    };
    // With several entries the 32 x 32 one is chosen, though it is neither first nor largest. Six
    // zero bytes hold no entry at all, yet drawing them succeeds and the size stays 32 x 32.
    const Case cases[] = {
        {"16x16", iconFile({iconEntry(solidImage(16, 16, 0x123456))}), 16, 16},
        {"48x40", iconFile({iconEntry(solidImage(48, 40, 0x123456))}), 48, 40},
        {"32x32_among_others",
         iconFile({iconEntry(solidImage(16, 16, 1)), iconEntry(solidImage(32, 32, 2)),
                   iconEntry(solidImage(64, 64, 3))}),
         32, 32},
        {"type_0", {0, 0, 0, 0, 0, 0}, 32, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIcon icon = loadedIcon(c.file);
        EXPECT_EQ(icon.Width(), 32);
        EXPECT_EQ(icon.Height(), 32);
        TBitmap bitmap = whiteBitmap(32, 32);
        icon.Draw(bitmap, 0, 0);
        EXPECT_EQ(icon.Width(), c.width);
        EXPECT_EQ(icon.Height(), c.height);
    }
}

TEST(IconDrawing, AnIconTheDecoderCannotServeIsNotValidAndStaysUndecoded) {
    std::vector<std::uint8_t> file = iconFile({iconEntry(solidImage(16, 16, 0))});
    // The entry's bytes are still in the file, only the count denies them. Loading accepts this,
    // so the refusal has to come from Draw.
    put16(file, 4, 0);  // count 0
    TIcon icon = loadedIcon(file);
    TBitmap bitmap = whiteBitmap(32, 32);
    EXPECT_THAT([&] { icon.Draw(bitmap, 0, 0); },
                test::RefusedWith(msg::IconNotValid, Refusal::IconNoEntries));
    // The size is still the default and not 16, so a failed decode leaves no half-made result
    // behind.
    EXPECT_EQ(icon.Width(), 32);
    EXPECT_EQ(icon.Height(), 32);
    EXPECT_EQ(pixelAt(bitmap, 0, 0), kWhite);
}

TEST(IconDrawing, ALoadAfterADrawIsDecodedAfresh) {
    TIcon icon = loadedIcon(iconFile({iconEntry(solidImage(16, 16, 0x0000FF))}));
    TBitmap bitmap = whiteBitmap(32, 32);
    icon.Draw(bitmap, 0, 0);
    TMemoryStream stream(iconFile({iconEntry(solidImage(24, 24, 0x00FF00))}));
    icon.LoadFromStream(stream);
    // Back to 32 rather than 16: the second load must drop the image decoded from the first file.
    EXPECT_EQ(icon.Width(), 32);
    icon.Draw(bitmap, 0, 0);
    EXPECT_EQ(icon.Width(), 24);
    EXPECT_EQ(pixelAt(bitmap, 0, 0), (Bgr{0, 255, 0}));
}

TEST(IconDrawing, AnEmptyIconDrawsNothing) {
    TIcon icon;
    TBitmap bitmap = whiteBitmap(2, 2);
    icon.Draw(bitmap, 0, 0);
    EXPECT_EQ(pixelAt(bitmap, 0, 0), kWhite);
}

// ---- Any bytes at all ----

// Every prefix of a real icon, and the icon with each byte flipped, loads and draws or fails with the
// icon's own messages: nothing else, and never outside the file's bytes.
TEST(IconDrawing, TruncatedOrFlippedIconsLoadAndDrawOrFailWithTheirMessage) {
    const std::vector<std::uint8_t> whole =
        readWholeFile(TARNVELL_FIXTURES_DIR "/icons/imagemagick_palette.ico");
    auto loadsAndDrawsOrFails = [](std::vector<std::uint8_t> bytes) {
        // The icon header takes 6 bytes. A read error is accepted only for input shorter than
        // that; any longer damaged file must fail as an invalid icon. An ASSERT in this lambda
        // leaves only the lambda, so the loops below go on to the next input.
        const bool tooShort = bytes.size() < 6;
        try {
            TIcon icon = loadedIcon(bytes);
            // Before the draw the icon reports 32 x 32 whatever it contains, which is why the
            // bitmap's width can be checked against 32 afterwards.
            TBitmap bitmap = whiteBitmap(icon.Width(), icon.Height());
            icon.Draw(bitmap, 0, 0);
            ASSERT_GT(icon.Width(), 0);
            ASSERT_EQ(bitmap.Width(), 32);
        } catch (const EReadError& e) {
            ASSERT_TRUE(tooShort);
            ASSERT_STREQ(e.what(), msg::ReadError);
        } catch (const EInvalidGraphic& e) {
            ASSERT_STREQ(e.what(), msg::IconNotValid);
        }
    };
    for (std::size_t n = 0; n < whole.size(); ++n) {
        SCOPED_TRACE(n);
        loadsAndDrawsOrFails({whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)});
    }
    for (std::size_t n = 0; n < whole.size(); ++n) {
        // 0xFF turns over all eight bits for a large change, 0x01 only the lowest, which puts
        // sizes and offsets off by one.
        for (const std::uint8_t flip : {std::uint8_t{0xFF}, std::uint8_t{0x01}}) {
            SCOPED_TRACE(n);
            std::vector<std::uint8_t> changed = whole;
            changed[n] ^= flip;
            loadsAndDrawsOrFails(changed);
        }
    }
}

}  // namespace
}  // namespace tarnvell
