// Damaged sources convert, and the conversion says what it made up: pixel rows missing at the end of a BMP
// file, run-length data that end early, libjpeg's warnings for a JPEG file cut short. Sound files, and run-
// length data that end where their codes say, give no warning.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "convert/Conversions.h"
#include "convert/JpegImage.h"
#include "imaging/bitmap/Bitmap.h"
#include "imaging/io/ConversionLog.h"
#include "imaging/io/Errors.h"
#include "imaging/io/Messages.h"
#include "support/BmpFileBuilder.h"
#include "support/TestFiles.h"

namespace tarnvell {
namespace {

using test::Bytes;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A 24-bit picture `width` pixels wide (rows of 16 bytes for 5 pixels), stored bottom-up or top-down.
Bytes bmp24(std::int32_t width, std::int32_t height, bool topDown) {
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    Bytes pixels(stride * static_cast<std::size_t>(height));
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return test::bmpFile(width, topDown ? -height : height, 24, 0, {}, pixels);
}

Bytes cut(Bytes bytes, std::size_t length) {
    bytes.resize(length);
    return bytes;
}

std::string rowsMissing(int missing, int rows) {
    return formatMessage(msg::PixelRowsMissing, std::to_string(missing), std::to_string(rows));
}

// An 8-bit run-length file, 4 x 3 pixels, of the given codes; colour 1 is red.
Bytes rle8(const Bytes& codes) {
    Bytes colours(256 * 4, 0);
    colours[4 + 2] = 255;
    return test::bmpFile(4, 3, 8, 1, colours, codes);
}

class SourceDamage : public ::testing::Test {
protected:
    SourceDamage() { registerJpegPictureFormats(); }

    // Converts the source with a log open: its warnings; the target must be there afterwards.
    std::vector<std::string> convert(ConversionType type, const std::string& source) {
        const std::string target = dir / ("target" + std::string(conversionTypeInfo(type).targetExtension));
        const ConversionLog log;
        runConversion(type, source, target, {75});
        EXPECT_GT(test::readFile(target).size(), 0u);
        return log.warnings();
    }

    test::ScratchFolder dir;
};

TEST_F(SourceDamage, ABmpFileThatEndsInItsPixelsSaysHowManyRowsTakeColourZero) {
    const Bytes whole = bmp24(5, 6, false);  // 54 header bytes, then 6 rows of 16 bytes
    struct Case {
        const char* name;
        Bytes file;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"whole", whole, {}},
        {"whole, with bytes after the pixels",
         [&] {
             Bytes b = whole;
             b.resize(b.size() + 9, 0xAA);
             return b;
         }(),
         {}},
        {"one byte short", cut(whole, whole.size() - 1), {rowsMissing(1, 6)}},
        {"at a row's end", cut(whole, 54 + 2 * 16), {rowsMissing(4, 6)}},
        {"inside a row", cut(whole, 54 + 2 * 16 + 3), {rowsMissing(4, 6)}},
        {"no pixels at all", cut(whole, 54), {rowsMissing(6, 6)}},
        {"top-down, inside a row", cut(bmp24(5, 6, true), 54 + 5 * 16 + 1), {rowsMissing(1, 6)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = dir.write("photo.bmp", c.file);
        EXPECT_EQ(convert(ConversionType::BmpToJpg, source), c.warnings);
        EXPECT_EQ(convert(ConversionType::BmpToTiff, source), c.warnings);
        // The whole load says the same, once, however often the file's headers are read.
        const ConversionLog log;
        TBitmap bitmap;
        bitmap.LoadFromFile(source);
        EXPECT_EQ(log.warnings(), c.warnings);
    }
}

TEST_F(SourceDamage, RunLengthDataThatEndBeforeTheirEndSayThatThePixelsNotReachedAreBlack) {
    const std::vector<std::string> early = {msg::RunLengthEndsEarly};
    struct Case {
        const char* name;
        Bytes codes;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"three rows and the end code", {4, 1, 0, 0, 4, 1, 0, 0, 4, 1, 0, 1}, {}},
        {"the end code early: the codes skip the rest", {4, 1, 0, 1}, {}},
        {"every pixel, no end code", {4, 1, 0, 0, 4, 1, 0, 0, 4, 1}, {}},
        {"ends after the first row", {4, 1, 0, 0}, early},
        {"ends inside the last row", {4, 1, 0, 0, 4, 1, 0, 0, 3, 1}, early},
        {"ends inside an absolute run", {0, 4, 1, 1}, early},
        {"ends inside a delta", {0, 2, 1}, early},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = dir.write("drawing.bmp", rle8(c.codes));
        EXPECT_EQ(convert(ConversionType::BmpToJpg, source), c.warnings);
        EXPECT_EQ(convert(ConversionType::BmpToTiff, source), c.warnings);
    }
}

TEST_F(SourceDamage, AJpegFileCutShortGivesLibjpegsWarning) {
    const std::string bmp = dir.write("picture.bmp", bmp24(64, 48, false));
    const std::string jpeg = dir / "picture.jpg";
    runConversion(ConversionType::BmpToJpg, bmp, jpeg, {90});
    const Bytes whole = test::readFile(jpeg);

    EXPECT_THAT(convert(ConversionType::JpgToBmp, jpeg), IsEmpty());
    dir.write("picture.jpg", cut(whole, whole.size() / 2));
    EXPECT_THAT(convert(ConversionType::JpgToBmp, jpeg), Contains("Premature end of JPEG file"));
    // Without its end-of-image marker only: libjpeg takes the end of the data for it and says so.
    dir.write("picture.jpg", cut(whole, whole.size() - 2));
    EXPECT_THAT(convert(ConversionType::JpgToBmp, jpeg), ElementsAre("Premature end of JPEG file"));
}

// libjpeg meets the end of a file cut in its tables at every further read and says so each time; the log
// hears it once, whether the decoding then goes on or fails.
TEST_F(SourceDamage, AJpegFileCutInItsTablesSaysItsEndOnce) {
    const std::string bmp = dir.write("picture.bmp", bmp24(64, 48, false));
    const std::string jpeg = dir / "picture.jpg";
    runConversion(ConversionType::BmpToJpg, bmp, jpeg, {90});
    const Bytes whole = test::readFile(jpeg);
    for (const std::size_t size : {std::size_t{9}, std::size_t{30}, std::size_t{100}, std::size_t{250}}) {
        SCOPED_TRACE(size);
        dir.write("picture.jpg", cut(whole, size));
        const ConversionLog log;
        try {
            runConversion(ConversionType::JpgToBmp, jpeg, dir / "target.bmp", {});
        } catch (const Exception&) {
        }
        const std::vector<std::string> warnings = log.warnings();
        EXPECT_EQ(std::count(warnings.begin(), warnings.end(), "Premature end of JPEG file"), 1);
        EXPECT_EQ(std::set<std::string>(warnings.begin(), warnings.end()).size(), warnings.size());
    }
}

}  // namespace
}  // namespace tarnvell
