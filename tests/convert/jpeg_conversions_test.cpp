// "bmp转jpg" and "jpg转bmp" from file to file: the files written equal what libjpeg-turbo's own tools
// write for the same pixels (made on this machine in this run), and a failure leaves no target behind.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>  // jpeglib.h uses FILE and size_t without including their headers

#include <jerror.h>
#include <jpeglib.h>

#include <cerrno>
#include <filesystem>
#include <thread>

#include "BmpFilesSupport.h"
#include "JpegToolsSupport.h"
#include "convert/JpegConversions.h"
#include "convert/JpegImage.h"
#include "imaging/bitmap/Bitmap.h"
#include "imaging/graphics/Picture.h"
#include "imaging/io/Errors.h"
#include "imaging/io/Messages.h"
#include "imaging/io/Streams.h"
#include "support/Refusals.h"

namespace tarnvell {
namespace {

using jpegtest::RgbImage;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Byte-for-byte comparison holds only if cjpeg runs with the settings the conversion uses. The
// float DCT rounds differently from cjpeg's default integer one. "-baseline" clamps quantiser
// steps to 255, which matters at the low end: quality 1 scales the standard tables by 50, so a
// step of 16 would become 800.
std::string cjpegSwitches(int quality) {
    return "-baseline -dct float -quality " + std::to_string(quality);
}

// What a target holds before a conversion that must fail. The bytes are neither a BMP nor a JPEG,
// so truncating, replacing or partly writing the target shows up when it is read back.
const std::vector<std::uint8_t> kKeep = {'k', 'e', 'e', 'p'};

// ---- bmp转jpg ----

struct BmpSource {
    const char* name;
    // The pixels that cjpeg is given directly, without going through the BMP. They must therefore
    // already fit the colour count of bitCount, or the expected JPEG would describe colours the
    // BMP cannot store.
    RgbImage image;
    int bitCount;
    bool topDown;
};

// The photo is reduced until its colours fit each palette: 6 levels a channel give 6 x 6 x 6 = 216
// colours for 8 bits, 2 levels give 8 for 4 bits, and a two-level gray picture gives the 2 that 1
// bit can hold.
std::vector<BmpSource> bmpSources() {
    const RgbImage photo = jpegtest::makeNaturalImage(203, 157, 11);
    return {
        {"24bit_bottom_up", photo, 24, false},
        {"24bit_top_down", photo, 24, true},
        {"8bit_216_colours", jpegtest::posterised(photo, 6), 8, false},
        {"8bit_top_down", jpegtest::posterised(photo, 6), 8, true},
        {"4bit_8_colours", jpegtest::posterised(photo, 2), 4, false},
        {"1bit_2_colours", jpegtest::toGray(jpegtest::posterised(jpegtest::toGray(photo), 2)), 1, false},
    };
}

TEST(BmpToJpegFile, WritesWhatCjpegWritesForTheSameColoursAtEveryQuality) {
    const jpegtest::ScratchFolder dir;
    for (const BmpSource& source : bmpSources()) {
        jpegtest::writeFile(dir.path("source.bmp"),
                            jpegtest::bmpFile(source.image, source.bitCount, source.topDown));
        // The target is reused across qualities and sources. After quality 100 the next source
        // starts again at quality 1, so a much shorter file replaces a longer one, and bytes left
        // over from the old file would break the comparison.
        for (const int quality : {1, 50, 80, 100}) {
            SCOPED_TRACE(std::string(source.name) + " at quality " + std::to_string(quality));
            BmpToJpegFile(dir.path("source.bmp"), dir.path("target.jpg"), quality);
            EXPECT_EQ(jpegtest::readFile(dir.path("target.jpg")),
                      jpegtest::cjpeg(source.image, cjpegSwitches(quality)));
        }
    }
}

TEST(BmpToJpegFile, EveryBmpVariantGivesTheJpegOfTheColoursItHolds) {
    // The BMP reader's fixtures, each with its pixels as another tool decodes them (13 x 7, RGB, top first).
    const jpegtest::ScratchFolder dir;
    int variants = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TARNVELL_FIXTURES_DIR "/bmp")) {
        // The expected pixels lie in the same folder as .rgb files, so anything but a BMP is
        // passed over.
        if (entry.path().extension() != ".bmp") continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++variants;
        // A copy, because replace_extension changes the path it is called on and the entry's own
        // path is still needed for the conversion. The .rgb file is raw samples with no header,
        // hence the size given by hand: 13 x 7 x 3 = 273 bytes.
        std::filesystem::path rgbPath = entry.path();
        const RgbImage colours{13, 7, jpegtest::readFile(rgbPath.replace_extension(".rgb").string())};
        BmpToJpegFile(entry.path().string(), dir.path("target.jpg"), 80);
        EXPECT_EQ(jpegtest::readFile(dir.path("target.jpg")), jpegtest::cjpeg(colours, cjpegSwitches(80)));
    }
    // With no BMP in the folder the loop would check nothing and the test would pass, so the count
    // guards against a wrong or emptied fixture folder.
    EXPECT_GT(variants, 10);
}

TEST(BmpToJpegFile, TopDownBmpGivesTheSameFileAsItsBottomUpTwin) {
    const jpegtest::ScratchFolder dir;
    const RgbImage photo = jpegtest::makeNaturalImage(64, 40, 2);
    jpegtest::writeFile(dir.path("up.bmp"), jpegtest::bmpFile(photo, 24, false));
    jpegtest::writeFile(dir.path("down.bmp"), jpegtest::bmpFile(photo, 24, true));
    BmpToJpegFile(dir.path("up.bmp"), dir.path("up.jpg"), 75);
    BmpToJpegFile(dir.path("down.bmp"), dir.path("down.jpg"), 75);
    EXPECT_EQ(jpegtest::readFile(dir.path("up.jpg")), jpegtest::readFile(dir.path("down.jpg")));
}

// The rows are read from the file a block at a time as libjpeg takes them: a picture of several blocks gives
// cjpeg's file in both row orders, and a file cut inside its pixels the file of the rows it holds, then
// black, as it loads.
TEST(BmpToJpegFile, TwentyFourBitFilesOfManyRowBlocksGiveCjpegsFile) {
    const jpegtest::ScratchFolder dir;
    // A width of 1201 also makes rows of 3603 bytes, so each stored row ends in one padding byte
    // that must not reach the encoder. The picture has to stay larger than one read block for this
    // test to mean anything.
    const RgbImage photo = jpegtest::makeNaturalImage(1201, 157, 5);  // 3604-byte rows: five blocks
    for (const bool topDown : {false, true}) {
        SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
        jpegtest::writeFile(dir.path("large.bmp"), jpegtest::bmpFile(photo, 24, topDown));
        BmpToJpegFile(dir.path("large.bmp"), dir.path("large.jpg"), 80);
        EXPECT_EQ(jpegtest::readFile(dir.path("large.jpg")), jpegtest::cjpeg(photo, cjpegSwitches(80)));
    }

    constexpr std::size_t kStride = 3604;
    // The cut falls inside a pixel: 1000 bytes are 333 whole pixels and one byte more, so pixel
    // 333 of the broken row keeps its blue and loses its green and red.
    constexpr std::size_t kPixelBytesKept = 100 * kStride + 1000;  // 100 stored rows and a third of one
    for (const bool topDown : {false, true}) {
        SCOPED_TRACE(topDown ? "cut, top-down" : "cut, bottom-up");
        std::vector<std::uint8_t> cut = jpegtest::bmpFile(photo, 24, topDown);
        // 54 is the 14-byte file header plus the 40-byte info header; a 24-bit file made here has
        // its pixels straight after them. The headers still declare all 157 rows.
        cut.resize(54 + kPixelBytesKept);
        jpegtest::writeFile(dir.path("cut.bmp"), cut);
        RgbImage held = photo;
        for (int y = 0; y < held.height; ++y) {
            // The row's place in the file, which decides whether it survives. Bottom-up, image row
            // 156 is stored row 0 and image row 56 is stored row 100, the broken one, so the black
            // part is at the top of the picture; top-down it is at the bottom.
            const std::size_t stored = topDown ? std::size_t(y) : std::size_t(held.height - 1 - y);
            for (int x = 0; x < held.width; ++x)
                for (int channel = 0; channel < 3; ++channel) {  // stored blue, green, red
                    // The byte offset of this sample among the stored pixels. Channel 0 is red,
                    // which is stored last, hence 2 - channel: for x = 333 in stored row 100, blue
                    // is at 999 within the row and is kept, while green at 1000 is lost.
                    if (stored * kStride + 3 * std::size_t(x) + 2 - std::size_t(channel) >= kPixelBytesKept)
                        held.pixel(x, y)[channel] = 0;
                }
        }
        BmpToJpegFile(dir.path("cut.bmp"), dir.path("cut.jpg"), 80);
        EXPECT_EQ(jpegtest::readFile(dir.path("cut.jpg")), jpegtest::cjpeg(held, cjpegSwitches(80)));
    }
}

// 0 bytes named .jpg are no picture: an empty source is refused before the target is created.
TEST(BmpToJpegFile, ZeroByteBmpIsRefusedAndAnExistingTargetStays) {
    const jpegtest::ScratchFolder dir;
    jpegtest::writeFile(dir.path("empty.bmp"), {});
    jpegtest::writeFile(dir.path("target.jpg"), kKeep);
    EXPECT_THAT([&] { BmpToJpegFile(dir.path("empty.bmp"), dir.path("target.jpg"), 80); },
                test::RefusedWith(msg::BitmapNotValid, Refusal::BmpEmpty));
    EXPECT_EQ(jpegtest::readFile(dir.path("target.jpg")), kKeep);
}

TEST(BmpToJpegFile, ASourceThatCannotBeReadFailsWithItsOwnErrorAndNoTarget) {
    const jpegtest::ScratchFolder dir;
    EXPECT_THROW(BmpToJpegFile(dir.path("missing.bmp"), dir.path("target.jpg"), 80), EFOpenError);
    // A 24-bit file refused by its headers, or past the size limits.
    std::vector<std::uint8_t> refused = jpegtest::bmpFile(jpegtest::makeNaturalImage(8, 8), 24);
    // Offset 26 is the low byte of biPlanes (14 + 12), which must be 1 in a valid BMP.
    refused[26] = 2;  // two planes
    jpegtest::writeFile(dir.path("refused.bmp"), refused);
    EXPECT_THAT([&] { BmpToJpegFile(dir.path("refused.bmp"), dir.path("target.jpg"), 80); },
                test::RefusedWith(msg::BitmapNotValid, Refusal::BmpPlanes));
    std::vector<std::uint8_t> huge = jpegtest::bmpFile(jpegtest::makeNaturalImage(8, 8), 24);
    // biWidth is little-endian at offset 18: 0x00011170 = 65536 + 4464 = 70,000. The pixel data
    // stays that of an 8 x 8 picture, so the refusal has to come from the declared size.
    huge[18] = 0x70, huge[19] = 0x11, huge[20] = 0x01;  // 70,000 pixels wide
    jpegtest::writeFile(dir.path("huge.bmp"), huge);
    // Caught by hand because the error code is checked as well as the type; ADD_FAILURE covers the
    // case where nothing is thrown.
    try {
        BmpToJpegFile(dir.path("huge.bmp"), dir.path("target.jpg"), 80);
        ADD_FAILURE() << "a bitmap past the limits converted";
    } catch (const EOSError& error) {
        EXPECT_EQ(error.errorCode(), ENOMEM);
    }
}

TEST(BmpToJpegFile, FailureLeavesNoTargetAndAnExistingTargetAsItWas) {
    const jpegtest::ScratchFolder dir;
    std::vector<std::uint8_t> notBmp = jpegtest::bmpFile(jpegtest::makeNaturalImage(8, 8), 24);
    // Swapping the two signature letters spoils the file at its first bytes while the rest stays a
    // valid 24-bit BMP.
    notBmp[0] = 'M', notBmp[1] = 'B';
    jpegtest::writeFile(dir.path("bad.bmp"), notBmp);

    EXPECT_THROW(BmpToJpegFile(dir.path("bad.bmp"), dir.path("new.jpg"), 80), EInvalidGraphic);
    EXPECT_FALSE(jpegtest::fileExists(dir.path("new.jpg")));

    // The second half of the rule: cleaning up after a failure must not delete or empty a file
    // that was there before the call.
    jpegtest::writeFile(dir.path("old.jpg"), kKeep);
    EXPECT_THROW(BmpToJpegFile(dir.path("bad.bmp"), dir.path("old.jpg"), 80), EInvalidGraphic);
    EXPECT_EQ(jpegtest::readFile(dir.path("old.jpg")), kKeep);
}

TEST(BmpToJpegFile, ShortWriteRaisesStreamWriteError) {
    const jpegtest::ScratchFolder dir;
    jpegtest::writeFile(dir.path("source.bmp"), jpegtest::bmpFile(jpegtest::makeNaturalImage(16, 16), 24));
    // /dev/full is a Linux device that opens for writing but fails writes with "no space left", so
    // the error arises while writing and not while opening.
    EXPECT_THAT([&] { BmpToJpegFile(dir.path("source.bmp"), "/dev/full", 80); },
                ThrowsMessage<EWriteError>(StrEq(msg::WriteError)));
}

TEST(BmpToJpegFile, TargetNamingTheSourceReplacesIt) {
    const jpegtest::ScratchFolder dir;
    const RgbImage photo = jpegtest::makeNaturalImage(40, 30);
    jpegtest::writeFile(dir.path("same"), jpegtest::bmpFile(photo, 24));
    // With one path for both, opening the target for writing too early would empty the source
    // before its pixels were read. The result must still be the JPEG of the original photo.
    BmpToJpegFile(dir.path("same"), dir.path("same"), 80);
    EXPECT_EQ(jpegtest::readFile(dir.path("same")), jpegtest::cjpeg(photo, cjpegSwitches(80)));
}

// ---- jpg转bmp ----

// djpeg's BMP file for the same JPEG, with the one header field it leaves 0 filled in: biSizeImage.
std::vector<std::uint8_t> djpegBmp(const std::vector<std::uint8_t>& jpeg, const std::string& switches) {
    std::vector<std::uint8_t> bmp = jpegtest::runTool("djpeg", "-dct float -bmp " + switches, jpeg);
    // bfOffBits, little-endian at offset 10. The top byte is converted to unsigned before its
    // shift, since shifting it by 24 as an int could run into the sign bit.
    const std::uint32_t offBits =
        std::uint32_t(bmp[10] | bmp[11] << 8 | bmp[12] << 16) | std::uint32_t(bmp[13]) << 24;
    // The bytes after the headers and any colour table. For the 203 x 157 colour picture: rows of
    // 609 bytes padded to 612, times 157, gives 96,084.
    const std::uint32_t sizeImage = std::uint32_t(bmp.size()) - offBits;
    // biSizeImage is at offset 34 (14 + 20) and is written low byte first.
    for (std::size_t i = 0; i < 4; ++i)
        bmp[34 + i] = std::uint8_t(sizeImage >> (8 * i));
    return bmp;
}

struct JpegSource {
    const char* name;
    const char* cjpegSwitches;
    // Makes the test reduce the photo to gray and ask cjpeg for a one-component file; it also
    // decides the expected depth, as gray output is 8-bit whatever the flag says.
    bool gray;
};

const JpegSource kJpegSources[] = {
    {"colour_420", "-quality 85", false},
    {"colour_444_progressive", "-sample 1x1 -progressive", false},
    {"gray", "-quality 90", true},
};

TEST(JpegToBmpFile, WritesTheBmpThatDjpegWritesWithTheSameSettings) {
    const jpegtest::ScratchFolder dir;
    const RgbImage photo = jpegtest::makeNaturalImage(203, 157, 4);
    for (const JpegSource& source : kJpegSources) {
        const std::vector<std::uint8_t> jpeg =
            jpegtest::cjpeg(source.gray ? jpegtest::toGray(photo) : photo, source.cjpegSwitches, source.gray);
        jpegtest::writeFile(dir.path("source.jpg"), jpeg);
        for (const bool to8Bit : {false, true}) {
            SCOPED_TRACE(std::string(source.name) + (to8Bit ? " decoded to 8 bits" : ""));
            setJpegDecodeTo8Bit(to8Bit);
            JpegToBmpFile(dir.path("source.jpg"), dir.path("target.bmp"));
            // The flag outlasts the call, so it is put back here; later tests that expect 24-bit
            // output rely on it being off.
            setJpegDecodeTo8Bit(false);
            // Gray files are always quantised to 236 grays; colour files only with the flag set.
            const std::string quantise = source.gray || to8Bit ? "-colors 236" : "";
            const std::vector<std::uint8_t> written = jpegtest::readFile(dir.path("target.bmp"));
            EXPECT_EQ(written, djpegBmp(jpeg, quantise));
            EXPECT_EQ(written[28], source.gray || to8Bit ? 8 : 24);  // biBitCount
        }
    }
}

struct BadJpeg {
    const char* name;
    std::vector<std::uint8_t> bytes;
    // The libjpeg message code expected in the error text, taken from jerror.h so that the number
    // follows the installed library.
    int code;
};

TEST(JpegToBmpFile, EmptyFileAndBmpNamedJpgFailWithNoTargetAndAnExistingTargetAsItWas) {
    const jpegtest::ScratchFolder dir;
    // The two cases fail at different points of libjpeg's start: with no bytes at all it reports
    // empty input, while a BMP has bytes but begins with "BM" instead of the FF D8 start marker.
    const BadJpeg cases[] = {
        {"empty_file", {}, JERR_INPUT_EMPTY},
        {"bmp_named_jpg", jpegtest::bmpFile(jpegtest::makeNaturalImage(8, 8), 24), JERR_NO_SOI},
    };
    for (const BadJpeg& c : cases) {
        SCOPED_TRACE(c.name);
        jpegtest::writeFile(dir.path("source.jpg"), c.bytes);
        const auto convert = [&](const std::string& target) {
            JpegToBmpFile(dir.path("source.jpg"), target);
        };
        EXPECT_THAT([&] { convert(dir.path("new.bmp")); },
                    ThrowsMessage<EJPEG>(StrEq(formatMessage(msg::JpegError, c.code))));
        EXPECT_FALSE(jpegtest::fileExists(dir.path("new.bmp")));

        jpegtest::writeFile(dir.path("old.bmp"), kKeep);
        EXPECT_THAT([&] { convert(dir.path("old.bmp")); },
                    ThrowsMessage<EJPEG>(StrEq(formatMessage(msg::JpegError, c.code))));
        EXPECT_EQ(jpegtest::readFile(dir.path("old.bmp")), kKeep);
    }
}

// The BMP file as the whole decoded bitmap gives it, saved in one piece.
std::vector<std::uint8_t> decodedAndSaved(const std::vector<std::uint8_t>& jpeg) {
    TMemoryStream source(jpeg);
    TJPEGImage image;
    image.LoadFromStream(source);
    TMemoryStream saved;
    // The depth is chosen by the decoding flag in force at this moment, so the caller must still
    // have it set as it was for the file conversion it compares with.
    image.decode().SaveToStream(saved);
    return saved.bytes();
}

// Decoded a band of rows at a time, each band written at its place in the bottom-up file, every kind of
// output gives the file of the whole decoded bitmap: pictures of one band, of several bands with a short last
// one, of one row and of one column; colour, gray, CMYK, progressive and cut short.
TEST(JpegToBmpFile, BandsGiveTheFileOfTheWholeDecodedBitmap) {
    const jpegtest::ScratchFolder dir;
    const RgbImage tall = jpegtest::makeNaturalImage(600, 1000, 7);  // 1800-byte rows: two bands
    std::vector<std::uint8_t> inks;
    for (int i = 0; i < 700 * 800; ++i)
        for (int ink = 0; ink < 4; ++ink)
            inks.push_back(static_cast<std::uint8_t>((i * (ink + 3) + i / 700 * 5) & 0xFF));
    std::vector<std::uint8_t> cut = jpegtest::cjpeg(tall, "-quality 85");
    // Half the file keeps the headers but ends inside the scan data. libjpeg treats that as a
    // warning and fills in the rest, so both ways of decoding must give the same full-size
    // picture.
    cut.resize(cut.size() / 2);
    // The band counts in the names follow from the picture sizes. If the band size changes, these
    // sizes must change with it, or the cases that should cross a band edge no longer do.
    const struct {
        const char* name;
        std::vector<std::uint8_t> jpeg;
    } cases[] = {
        {"colour, one band", jpegtest::cjpeg(jpegtest::makeNaturalImage(203, 157, 4), "-quality 85")},
        {"colour, two bands", jpegtest::cjpeg(tall, "-quality 85")},
        {"progressive, two bands", jpegtest::cjpeg(tall, "-progressive")},
        {"gray, two bands",
         jpegtest::cjpeg(jpegtest::toGray(jpegtest::makeNaturalImage(300, 4000, 2)), "", true)},
        {"cmyk, two bands", jpegtest::encodeWithLibjpeg(inks, 700, 800, 4, JCS_CMYK, JCS_CMYK, true, 90)},
        {"cut short", cut},
        {"one row", jpegtest::cjpeg(jpegtest::makeNaturalImage(301, 1, 3), "")},
        {"one column", jpegtest::cjpeg(jpegtest::makeNaturalImage(1, 3001, 3), "")},
    };
    for (const auto& c : cases)
        for (const bool to8Bit : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (to8Bit ? ", decoded to 8 bits" : ""));
            jpegtest::writeFile(dir.path("source.jpg"), c.jpeg);
            setJpegDecodeTo8Bit(to8Bit);
            JpegToBmpFile(dir.path("source.jpg"), dir.path("target.bmp"));
            // Decoded before the flag is reset on the next line; after it, the expected bitmap of
            // a colour file would be 24-bit while the file on disk is 8-bit.
            const std::vector<std::uint8_t> expected = decodedAndSaved(c.jpeg);
            setJpegDecodeTo8Bit(false);
            EXPECT_EQ(jpegtest::readFile(dir.path("target.bmp")), expected);
        }
}

// ---- Both, on several threads at once (the command-line tool converts in parallel) ----

TEST(JpegConversions, RunOnSeveralThreadsAtOnceGiveTheSameFiles) {
    const jpegtest::ScratchFolder dir;
    constexpr int kThreads = 4;
    std::vector<std::vector<std::uint8_t>> expectedJpeg, expectedBmp;
    for (int t = 0; t < kThreads; ++t) {
        // Width, picture and quality differ for each thread (160 to 184 pixels, quality 70 to 73),
        // so state leaking from one conversion into another would give a file that differs from
        // the expected one.
        const RgbImage photo = jpegtest::makeNaturalImage(160 + t * 8, 120, unsigned(t));
        const std::string n = std::to_string(t);
        jpegtest::writeFile(dir.path(n + ".bmp"), jpegtest::bmpFile(photo, 24));
        expectedJpeg.push_back(jpegtest::cjpeg(photo, cjpegSwitches(70 + t)));
        jpegtest::writeFile(dir.path(n + ".jpg"), expectedJpeg.back());
        expectedBmp.push_back(djpegBmp(expectedJpeg.back(), ""));
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            const std::string n = std::to_string(t);
            // Repeated so that the conversions overlap even if the threads start one after
            // another. Each thread writes its own .out files, and the comparison below sees those
            // of the last round.
            for (int round = 0; round < 5; ++round) {
                BmpToJpegFile(dir.path(n + ".bmp"), dir.path(n + ".out.jpg"), 70 + t);
                JpegToBmpFile(dir.path(n + ".jpg"), dir.path(n + ".out.bmp"));
            }
        });
    // Joining comes before the files are read, and before the vector is destroyed: destroying a
    // thread that is still joinable ends the program.
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t) {
        const std::string n = std::to_string(t);
        EXPECT_EQ(jpegtest::readFile(dir.path(n + ".out.jpg")), expectedJpeg[std::size_t(t)]);
        EXPECT_EQ(jpegtest::readFile(dir.path(n + ".out.bmp")), expectedBmp[std::size_t(t)]);
    }
}

// ---- The picture kinds "jpeg" and "jpg" ----

TEST(JpegPictureFormats, AreRegisteredAfterTheOthersAndLoadByTheJpegLoadingStage) {
    registerJpegPictureFormats();
    const std::vector<PictureFileFormat>& formats = TPicture::FileFormats();
    // ASSERT rather than EXPECT, because with fewer than two formats the unsigned size() - 2 would
    // wrap round and index far outside the vector.
    ASSERT_GE(formats.size(), 2u);
    EXPECT_EQ(formats[formats.size() - 2].extension, "jpeg");
    EXPECT_EQ(formats.back().extension, "jpg");
    EXPECT_EQ(formats[formats.size() - 2].description, "JPEG Image File");
    EXPECT_EQ(formats.back().description, "JPEG Image File");

    const jpegtest::ScratchFolder dir;
    // The extension is in capitals while the registered one is "jpg", so loading this file also
    // requires the lookup to ignore case.
    jpegtest::writeFile(dir.path("photo.JPG"), jpegtest::cjpeg(jpegtest::makeNaturalImage(37, 21), ""));
    TPicture picture;
    picture.LoadFromFile(dir.path("photo.JPG"));
    // A pointer into the picture, which keeps the graphic. It is used again at the end of the
    // test: the same address there shows that the failed load did not replace the graphic.
    const auto* jpeg = dynamic_cast<const TJPEGImage*>(picture.Graphic());
    ASSERT_NE(jpeg, nullptr);
    EXPECT_EQ(jpeg->Width(), 37);
    EXPECT_EQ(jpeg->Height(), 21);

    // A header that fails the loading stage: the picture keeps what it held.
    jpegtest::writeFile(dir.path("bitmap.jpeg"), jpegtest::bmpFile(jpegtest::makeNaturalImage(8, 8), 24));
    EXPECT_THAT([&] { picture.LoadFromFile(dir.path("bitmap.jpeg")); },
                ThrowsMessage<EJPEG>(StrEq(formatMessage(msg::JpegError, JERR_NO_SOI))));
    EXPECT_EQ(picture.Graphic(), jpeg);
}

}  // namespace
}  // namespace tarnvell
