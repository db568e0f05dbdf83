// Decompression: pixels equal libjpeg-turbo's own float-DCT output (djpeg, run on this machine in this
// run), gray and quantised output use libjpeg's 236-colour palettes, damaged files decode as libjpeg
// recovers them, and refused files give "JPEG error #%d" with libjpeg's code.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <jerror.h>
#include <jpeglib.h>

#include <cerrno>
#include <set>

#include "JpegToolsSupport.h"
#include "convert/JpegDecompressor.h"
#include "convert/JpegImage.h"
#include "imaging/bitmap/Bitmap.h"
#include "imaging/io/Errors.h"
#include "imaging/io/Messages.h"
#include "imaging/io/Streams.h"

namespace tarnvell {
namespace {

using jpegtest::RgbImage;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// What a decoding gave, read back from the bitmap: its colour table when 8-bit, and its pixels as stored
// rows from the top image row down (indices, or blue, green, red), padding left out.
struct Decoded {
    int width = 0;
    int height = 0;
    bool quantised = false;
    std::vector<RGBQuad> table;
    std::vector<std::uint8_t> pixels;

    // The colour of every pixel, for comparison with djpeg's output.
    RgbImage colours() const {
        RgbImage image{width, height,
                       std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height) * 3)};
        for (std::size_t i = 0; i < std::size_t(width) * std::size_t(height); ++i) {
            std::uint8_t* rgb = image.rgb.data() + i * 3;
            if (quantised) {
                const RGBQuad& c = table.at(pixels[i]);
                rgb[0] = c.rgbRed, rgb[1] = c.rgbGreen, rgb[2] = c.rgbBlue;
            } else {
                rgb[0] = pixels[i * 3 + 2], rgb[1] = pixels[i * 3 + 1], rgb[2] = pixels[i * 3];
            }
        }
        return image;
    }
    // The number of colour-table entries before the zero entries that follow libjpeg's palette.
    std::size_t paletteSize() const {
        std::size_t size = table.size();
        while (size > 0 && table[size - 1] == RGBQuad{})
            --size;
        return size;
    }
};

// The JPEG loading stage, then the decoding stage, with the decoding depth flag as given.
Decoded decode(const std::vector<std::uint8_t>& data, bool to8Bit) {
    setJpegDecodeTo8Bit(to8Bit);
    TJPEGImage jpeg;
    TMemoryStream stream(data);
    jpeg.LoadFromStream(stream);
    const TBitmap bitmap = jpeg.decode();
    setJpegDecodeTo8Bit(false);

    Decoded out;
    out.width = bitmap.Width();
    out.height = bitmap.Height();
    out.quantised = bitmap.PixelFormat() == TPixelFormat::pf8bit;
    EXPECT_TRUE(out.quantised || bitmap.PixelFormat() == TPixelFormat::pf24bit);
    if (out.quantised) out.table = bitmap.ColourTable();
    const std::size_t rowBytes = std::size_t(out.width) * (out.quantised ? 1 : 3);
    for (int y = 0; y < out.height; ++y)
        out.pixels.insert(out.pixels.end(), bitmap.ScanLine(y), bitmap.ScanLine(y) + rowBytes);
    return out;
}

const RgbImage& photo() {
    static const RgbImage image = jpegtest::makeNaturalImage(203, 157, 3);
    return image;
}

struct Variant {
    const char* name;
    const char* cjpegSwitches;
};

// Every kind of file that libjpeg-turbo writes and reads: sampling, progression, restart intervals,
// arithmetic coding, optimised tables, and an RGB-coded file (Adobe marker with transform 0).
const Variant kColourVariants[] = {
    {"baseline_420", "-quality 85"},
    {"sampling_444", "-sample 1x1 -quality 90"},
    {"sampling_422", "-sample 2x1"},
    {"progressive", "-progressive"},
    {"restart_every_row", "-restart 1"},
    {"restart_every_3_blocks", "-restart 3B"},
    {"arithmetic", "-arithmetic"},
    {"arithmetic_progressive", "-arithmetic -progressive"},
    {"optimised_huffman", "-optimize -quality 60"},
    {"rgb_coded", "-rgb"},
};

TEST(JpegDecompression, ColourFilesGiveLibjpegsFloatDctPixels) {
    for (const Variant& v : kColourVariants) {
        SCOPED_TRACE(v.name);
        const std::vector<std::uint8_t> jpeg = jpegtest::cjpeg(photo(), v.cjpegSwitches);
        const Decoded decoded = decode(jpeg, false);
        EXPECT_FALSE(decoded.quantised);
        EXPECT_EQ(decoded.colours(), jpegtest::djpeg(jpeg, "-dct float"));
    }
}

TEST(JpegDecompression, RgbFileKnownByItsComponentIdsAloneGivesLibjpegsPixels) {
    // cjpeg -rgb names the components "R", "G", "B" and writes an Adobe marker with transform 0; without
    // that marker (and with no JFIF marker) libjpeg still takes the file as RGB by the identifiers.
    const std::vector<std::uint8_t> withAdobe = jpegtest::cjpeg(photo(), "-rgb");
    std::vector<std::uint8_t> jpeg;
    std::size_t copied = 0;
    for (const jpegtest::Segment& s : jpegtest::headerSegments(withAdobe)) {
        ASSERT_NE(s.marker, 0xE0);  // no JFIF marker either
        if (s.marker != 0xEE) continue;
        jpeg.insert(jpeg.end(), withAdobe.begin() + std::ptrdiff_t(copied),
                    withAdobe.begin() + std::ptrdiff_t(s.offset));
        copied = s.offset + 4 + s.payload.size();
    }
    ASSERT_NE(copied, 0u);
    jpeg.insert(jpeg.end(), withAdobe.begin() + std::ptrdiff_t(copied), withAdobe.end());
    EXPECT_EQ(decode(jpeg, false).colours(), jpegtest::djpeg(withAdobe, "-dct float"));
}

TEST(JpegDecompression, ColourFilesQuantisedGiveLibjpegsTwoPassPalette) {
    for (const char* switches : {"-quality 85", "-progressive -sample 1x1"}) {
        SCOPED_TRACE(switches);
        const std::vector<std::uint8_t> jpeg = jpegtest::cjpeg(photo(), switches);
        const Decoded decoded = decode(jpeg, true);
        ASSERT_TRUE(decoded.quantised);
        EXPECT_LE(decoded.paletteSize(), 236u);
        EXPECT_GT(decoded.paletteSize(), 100u);  // a photograph uses most of them
        EXPECT_EQ(decoded.colours(), jpegtest::djpeg(jpeg, "-dct float -colors 236"));
    }
}

TEST(JpegDecompression, GrayFilesGiveThe236GraysWithDitheredIndicesWhateverTheFlag) {
    std::vector<RGBQuad> grays;
    for (int j = 0; j < 236; ++j) {
        const auto level = static_cast<std::uint8_t>((j * 255 + 117) / 235);
        grays.push_back({level, level, level, 0});
    }
    const std::vector<std::uint8_t> jpeg = jpegtest::cjpeg(jpegtest::toGray(photo()), "-quality 90", true);
    for (const bool to8Bit : {false, true}) {
        SCOPED_TRACE(to8Bit);
        const Decoded decoded = decode(jpeg, to8Bit);
        ASSERT_TRUE(decoded.quantised);
        ASSERT_EQ(decoded.table.size(), 256u);
        EXPECT_EQ(std::vector<RGBQuad>(decoded.table.begin(), decoded.table.begin() + 236), grays);
        EXPECT_EQ(decoded.colours(), jpegtest::djpeg(jpeg, "-dct float -colors 236"));
        // Dithering mixes neighbouring grays: a smooth gradient uses many indices, none past the palette.
        const std::set<std::uint8_t> used(decoded.pixels.begin(), decoded.pixels.end());
        EXPECT_LT(*used.rbegin(), 236);
        EXPECT_GT(used.size(), 50u);
    }
}

TEST(JpegDecompression, OnePixelHighAndOnePixelWideFiles) {
    for (const auto& [width, height] : {std::pair{1, 1}, {1, 29}, {33, 1}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const std::vector<std::uint8_t> jpeg = jpegtest::cjpeg(jpegtest::makeNaturalImage(width, height), "");
        EXPECT_EQ(decode(jpeg, false).colours(), jpegtest::djpeg(jpeg, "-dct float"));
    }
}

TEST(JpegDecompression, TruncatedSequentialFileDecodesWithAGrayTail) {
    const std::vector<std::uint8_t> whole = jpegtest::cjpeg(photo(), "-quality 85");
    const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() * 2 / 5));
    const RgbImage full = decode(whole, false).colours();
    const RgbImage part = decode(cut, false).colours();
    // The first MCU row came whole; the bottom quarter lies far past the end of the data.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < part.width; ++x)
            ASSERT_TRUE(std::equal(part.pixel(x, y), part.pixel(x, y) + 3, full.pixel(x, y)))
                << x << "," << y;
    for (int y = part.height * 3 / 4; y < part.height; ++y)
        for (int x = 0; x < part.width; ++x)
            ASSERT_THAT(std::vector<std::uint8_t>(part.pixel(x, y), part.pixel(x, y) + 3),
                        ::testing::ElementsAre(128, 128, 128))
                << x << "," << y;
}

TEST(JpegDecompression, EveryTruncationDecodesOrRaisesAJpegError) {
    for (const char* switches : {"-quality 75", "-progressive", "-arithmetic -restart 1"}) {
        const std::vector<std::uint8_t> whole = jpegtest::cjpeg(jpegtest::makeNaturalImage(24, 16), switches);
        for (std::size_t n = 0; n < whole.size(); ++n) {
            SCOPED_TRACE(std::string(switches) + " cut at " + std::to_string(n));
            const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + std::ptrdiff_t(n));
            for (const bool to8Bit : {false, true}) {
                try {
                    const Decoded decoded = decode(cut, to8Bit);
                    EXPECT_EQ(decoded.width, 24);
                } catch (const EJPEG&) {
                }
            }
        }
    }
}

// A stream of the data whose reads give the first `after` bytes, then fail as a failing disk does.
class FailingStream final : public TMemoryStream {
public:
    FailingStream(std::vector<std::uint8_t> bytes, std::int64_t after)
        : TMemoryStream(std::move(bytes)), after_(after) {}
    std::size_t read(void* buffer, std::size_t count) override {
        if (position() >= after_) throw EReadError(EIO);
        return TMemoryStream::read(buffer, std::min(count, static_cast<std::size_t>(after_ - position())));
    }

private:
    std::int64_t after_;
};

// A read of the source that fails, wherever in the file, is that read error with its cause: never libjpeg's
// end of data (a gray tail and a warning) nor one of its errors.
TEST(JpegDecompression, AReadOfTheSourceThatFailsIsTheStreamReadError) {
    for (const char* switches : {"-quality 95", "-quality 95 -progressive"}) {
        const std::vector<std::uint8_t> whole = jpegtest::cjpeg(photo(), switches);
        ASSERT_GT(whole.size(), jpeg::kBufferSize);  // failing in the second buffer as well as the first
        for (std::size_t after = 0; after < whole.size(); after += 331) {
            SCOPED_TRACE(std::string(switches) + ", failing after " + std::to_string(after));
            FailingStream stream(whole, static_cast<std::int64_t>(after));
            std::vector<std::uint8_t> pixels(static_cast<std::size_t>(photo().width * photo().height * 3));
            try {
                jpeg::JpegDecompressor decompressor(stream);
                decompressor.readHeader();
                decompressor.applySettings(false);
                decompressor.start();
                decompressor.readRows({pixels.data(), photo().width * 3});
                decompressor.finish();
                ADD_FAILURE() << "decoded without the bytes after the failed read";
            } catch (const EReadError& e) {
                EXPECT_EQ(e.errorNumber(), EIO);
            }
        }
    }
}

TEST(JpegDecompression, LongMarkerSegmentsAreSkippedAcrossBufferRefills) {
    // A 60000-byte comment after SOI: libjpeg skips it through skip_input_data, many buffers long.
    const std::vector<std::uint8_t> plain = jpegtest::cjpeg(photo(), "-quality 85");
    std::vector<std::uint8_t> commented(plain.begin(), plain.begin() + 2);
    const std::size_t length = 60000;
    commented.insert(commented.end(), {0xFF, 0xFE, std::uint8_t(length >> 8), std::uint8_t(length)});
    commented.insert(commented.end(), length - 2, 'c');
    commented.insert(commented.end(), plain.begin() + 2, plain.end());
    EXPECT_EQ(decode(commented, false).colours(), decode(plain, false).colours());
}

// ---- Files that are refused ----

std::vector<std::uint8_t> smallJpeg() {
    return jpegtest::cjpeg(jpegtest::makeNaturalImage(16, 16), "");
}

struct Refused {
    const char* name;
    std::vector<std::uint8_t> data;
    int code;
};

TEST(JpegDecompression, EmptyDataPassesLoadingAndFailsDecodingWithJpegError42) {
    TJPEGImage jpeg;
    TMemoryStream empty;
    ASSERT_NO_THROW(jpeg.LoadFromStream(empty));
    EXPECT_TRUE(jpeg.Empty());
    EXPECT_THAT([&] { jpeg.decode(); },
                ThrowsMessage<EJPEG>(StrEq(formatMessage(msg::JpegError, JERR_INPUT_EMPTY))));
}

TEST(JpegDecompression, RefusedFilesRaiseLibjpegsCodeWhileLoading) {
    const std::vector<std::uint8_t> good = smallJpeg();
    std::vector<std::uint8_t> tablesOnly(good.begin(), good.begin() + 2);  // SOI, the DQTs, EOI
    for (const jpegtest::Segment& s : jpegtest::headerSegments(good))
        if (s.marker == 0xDB) {
            tablesOnly.insert(tablesOnly.end(), good.begin() + std::ptrdiff_t(s.offset),
                              good.begin() + std::ptrdiff_t(s.offset + 4 + s.payload.size()));
        }
    tablesOnly.insert(tablesOnly.end(), {0xFF, 0xD9});

    std::vector<Refused> refused = {
        {"bmp_file", {'B', 'M', 0x46, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0, 40, 0}, JERR_NO_SOI},
        {"tables_only", tablesOnly, JERR_NO_IMAGE},
        {"precision_12", jpegtest::withFrameType(good, 0xC1, 12), JERR_BAD_PRECISION},
        {"wider_than_65500", jpegtest::withFrameSize(good, 65501, 16), JERR_IMAGE_TOO_BIG},
        {"higher_than_65500", jpegtest::withFrameSize(good, 16, 65535), JERR_IMAGE_TOO_BIG},
    };
    // Lossless, hierarchical and the reserved frame type.
    for (const int sof : {0xC3, 0xC5, 0xC6, 0xC7, 0xC8, 0xCB, 0xCD, 0xCE, 0xCF})
        refused.push_back({"unsupported_frame_type", jpegtest::withFrameType(good, std::uint8_t(sof), 8),
                           JERR_SOF_UNSUPPORTED});

    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        TJPEGImage jpeg;
        TMemoryStream stream(r.data);
        EXPECT_THAT([&] { jpeg.LoadFromStream(stream); },
                    ThrowsMessage<EJPEG>(StrEq(formatMessage(msg::JpegError, r.code))));
        EXPECT_TRUE(jpeg.Empty());  // a failed load leaves the image as it was
    }
}

TEST(JpegDecompression, TwoOrMoreThanFourComponentsAreRefused) {
    for (const int components : {2, 5, 10}) {
        SCOPED_TRACE(components);
        const std::vector<std::uint8_t> samples(std::size_t(8) * 8 * std::size_t(components), 100);
        const std::vector<std::uint8_t> jpeg =
            jpegtest::encodeWithLibjpeg(samples, 8, 8, components, JCS_UNKNOWN, JCS_UNKNOWN, false, 75);
        for (const bool to8Bit : {false, true}) {
            jpeg::JpegDecompressor decompressor(jpeg.data(), jpeg.size());
            decompressor.readHeader();
            EXPECT_THAT([&] { decompressor.applySettings(to8Bit); },
                        ThrowsMessage<EJPEG>(StrEq(formatMessage(msg::JpegError, JERR_CONVERSION_NOTIMPL))));
        }
    }
}

// ---- Four-component files ----

struct InkPatch {
    std::uint8_t c, m, y, k;
    std::uint8_t r, g, b;  // the colour the inks give: each channel (255 - ink)(255 - black) / 255
};

const InkPatch kInks[] = {
    {0, 0, 0, 0, 255, 255, 255},     {255, 0, 0, 0, 0, 255, 255}, {0, 255, 0, 0, 255, 0, 255},
    {0, 0, 255, 0, 255, 255, 0},     {0, 0, 0, 255, 0, 0, 0},     {0, 128, 255, 64, 191, 95, 0},
    {200, 30, 90, 20, 51, 207, 152},
};

// Uniform 16 x 16 patches side by side, as CMYK samples; `inverted` stores 255 minus each ink (Adobe).
std::vector<std::uint8_t> inkSamples(bool inverted) {
    const int width = 16 * int(std::size(kInks));
    std::vector<std::uint8_t> samples;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < width; ++x) {
            const InkPatch& p = kInks[x / 16];
            for (const std::uint8_t ink : {p.c, p.m, p.y, p.k})
                samples.push_back(inverted ? std::uint8_t(255 - ink) : ink);
        }
    return samples;
}

struct FourComponentFile {
    const char* name;
    int jpegColourSpace;
    bool adobeMarker;  // Adobe's files store inverted inks
};

const FourComponentFile kFourComponentFiles[] = {
    {"cmyk_adobe", JCS_CMYK, true},
    {"ycck_adobe", JCS_YCCK, true},
    {"cmyk_plain", JCS_CMYK, false},
};

TEST(JpegDecompression, FourComponentFilesAreConvertedToRedGreenBlue) {
    const int width = 16 * int(std::size(kInks));
    for (const FourComponentFile& f : kFourComponentFiles) {
        SCOPED_TRACE(f.name);
        const std::vector<std::uint8_t> jpeg = jpegtest::encodeWithLibjpeg(
            inkSamples(f.adobeMarker), width, 16, 4, JCS_CMYK, f.jpegColourSpace, f.adobeMarker, 100);
        const Decoded decoded = decode(jpeg, false);
        ASSERT_FALSE(decoded.quantised);
        const RgbImage colours = decoded.colours();
        for (std::size_t i = 0; i < std::size(kInks); ++i) {
            SCOPED_TRACE(i);
            const std::uint8_t* centre = colours.pixel(int(i) * 16 + 8, 8);
            EXPECT_NEAR(centre[0], kInks[i].r, 2);
            EXPECT_NEAR(centre[1], kInks[i].g, 2);
            EXPECT_NEAR(centre[2], kInks[i].b, 2);
        }
    }
}

TEST(JpegDecompression, FourComponentFilesQuantisedKeepTheirColoursOnAverage) {
    const int width = 16 * int(std::size(kInks));
    const std::vector<std::uint8_t> jpeg =
        jpegtest::encodeWithLibjpeg(inkSamples(true), width, 16, 4, JCS_CMYK, JCS_CMYK, true, 100);
    const Decoded decoded = decode(jpeg, true);
    ASSERT_TRUE(decoded.quantised);
    EXPECT_LE(decoded.paletteSize(), 236u);
    const RgbImage colours = decoded.colours();
    for (std::size_t i = 0; i < std::size(kInks); ++i) {
        SCOPED_TRACE(i);
        int sum[3] = {};
        for (int y = 4; y < 12; ++y)
            for (int x = int(i) * 16 + 4; x < int(i) * 16 + 12; ++x)
                for (int c = 0; c < 3; ++c)
                    sum[c] += colours.pixel(x, y)[c];
        EXPECT_NEAR(sum[0] / 64, kInks[i].r, 12);
        EXPECT_NEAR(sum[1] / 64, kInks[i].g, 12);
        EXPECT_NEAR(sum[2] / 64, kInks[i].b, 12);
    }
}

TEST(JpegDecompression, ImageMagicksCmykFileComesBackAsItsColours) {
    // ImageMagick writes CMYK the way Photoshop does; its RGB to CMYK conversion is undone exactly by ours,
    // so only JPEG's own loss remains.
    const RgbImage image = jpegtest::makeNaturalImage(64, 48, 5);
    const jpegtest::ScratchFolder dir;
    jpegtest::writeFile(dir.path("in.ppm"), jpegtest::toPpm(image));
    ASSERT_EQ(
        std::system(("convert '" + dir.path("in.ppm") +
                     "' -colorspace CMYK -quality 100 -sampling-factor 1x1 '" + dir.path("cmyk.jpg") + "'")
                        .c_str()),
        0);
    const std::vector<std::uint8_t> jpeg = jpegtest::readFile(dir.path("cmyk.jpg"));
    const RgbImage colours = decode(jpeg, false).colours();
    int worst = 0;
    long total = 0;
    for (std::size_t i = 0; i < image.rgb.size(); ++i) {
        const int difference = std::abs(int(colours.rgb[i]) - int(image.rgb[i]));
        worst = std::max(worst, difference);
        total += difference;
    }
    EXPECT_LT(double(total) / double(image.rgb.size()), 2.0);
    EXPECT_LT(worst, 40);
}

// ---- Limits ----

TEST(JpegDecompression, ProgressiveFileStopsPast500Scans) {
    // The last scan of a progressive file, repeated: libjpeg warns about the bogus progression and goes on,
    // until the scan limit ends it.
    const std::vector<std::uint8_t> progressive =
        jpegtest::cjpeg(jpegtest::makeNaturalImage(16, 16), "-progressive");
    const std::vector<jpegtest::Segment> segments = jpegtest::segments(progressive);
    std::size_t lastScan = 0;
    int scans = 0;
    for (const jpegtest::Segment& s : segments)
        if (s.marker == 0xDA) lastScan = s.offset, ++scans;
    const std::size_t eoi = segments.back().offset;
    ASSERT_EQ(progressive[eoi + 1], 0xD9);
    const auto withScans = [&](int total) {
        std::vector<std::uint8_t> data(progressive.begin(), progressive.begin() + std::ptrdiff_t(eoi));
        for (int n = scans; n < total; ++n)
            data.insert(data.end(), progressive.begin() + std::ptrdiff_t(lastScan),
                        progressive.begin() + std::ptrdiff_t(eoi));
        data.insert(data.end(), {0xFF, 0xD9});
        return data;
    };
    EXPECT_EQ(decode(withScans(500), false).width, 16);
    EXPECT_THAT([&] { decode(withScans(501), false); },
                ThrowsMessage<EJPEG>(StrEq(formatMessage(msg::JpegError, jpeg::kErrTooManyScans))));
}

struct SizeCase {
    const char* name;
    bool gray;
    bool to8Bit;
    int width;
    int height;
    bool fits;
};

// The bitmap a decoding makes may hold at most 1 GiB of pixels (rows padded to 4 bytes).
const SizeCase kSizes[] = {
    {"gray_exactly_1GiB", true, false, 32768, 32768, true},
    {"gray_one_row_more", true, false, 32768, 32769, false},
    {"colour_24bit_at_limit", false, false, 16384, 21845, true},
    {"colour_24bit_one_row_more", false, false, 16384, 21846, false},
    {"colour_8bit_exactly_1GiB", false, true, 32768, 32768, true},
    {"colour_8bit_one_row_more", false, true, 32768, 32769, false},
};

TEST(JpegDecompression, OutputAboveTheBitmapLimitIsRefusedBeforeDecoding) {
    const std::vector<std::uint8_t> colour = smallJpeg();
    const std::vector<std::uint8_t> gray = jpegtest::cjpeg(jpegtest::makeNaturalImage(16, 16), "-grayscale");
    for (const SizeCase& s : kSizes) {
        SCOPED_TRACE(s.name);
        const std::vector<std::uint8_t> data =
            jpegtest::withFrameSize(s.gray ? gray : colour, s.width, s.height);
        jpeg::JpegDecompressor decompressor(data.data(), data.size());
        decompressor.readHeader();
        if (s.fits) {
            EXPECT_NO_THROW(decompressor.applySettings(s.to8Bit));
        } else {
            try {
                decompressor.applySettings(s.to8Bit);
                ADD_FAILURE() << "no error";
            } catch (const EOSError& e) {
                EXPECT_EQ(e.errorCode(), ENOMEM);
                EXPECT_EQ(e.message(), EOSError(ENOMEM).message());
            }
        }
    }
}

TEST(JpegDecompression, TinyProgressiveFileDeclaringAHugeImageFailsFast) {
    // 30000 x 30000 gray: the 8-bit bitmap (900 MB) may be made, but libjpeg's coefficient buffers for a
    // progressive file (1.8 GB) pass the memory bound, so decoding stops before allocating them.
    const std::vector<std::uint8_t> data = jpegtest::withFrameSize(
        jpegtest::cjpeg(jpegtest::makeNaturalImage(16, 16), "-grayscale -progressive"), 30000, 30000);
    jpeg::JpegDecompressor decompressor(data.data(), data.size());
    decompressor.readHeader();
    decompressor.applySettings(false);
    EXPECT_THAT([&] { decompressor.start(); },
                ThrowsMessage<EJPEG>(StrEq(formatMessage(msg::JpegError, JERR_NO_BACKING_STORE))));
}

}  // namespace
}  // namespace tarnvell
