/*
 * Runs each conversion type on a generated source and checks the target file with a reader for
 * that kind, then tests the lookups and path rules that choose a conversion. A case goes from text
 * to type, from type to source sample and target path, through the conversion, and back through a
 * reader that yields a size or none. The JPEG picture formats have to be registered before a
 * conversion runs. The remaining tests write no files: they check text and alias matching,
 * extension matching and target path building.
 */
#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "JpegToolsSupport.h"
#include "convert/Conversions.h"
#include "convert/JpegImage.h"
#include "imaging/bitmap/Bitmap.h"
#include "imaging/graphics/Picture.h"
#include "support/SourceSamples.h"
#include "support/TestFiles.h"

using namespace tarnvell;

namespace {

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the same namespace
// as Size. Without it a failed size comparison would print raw bytes.
void PrintTo(const Size& size, std::ostream* out) {
    *out << size.width << " x " << size.height;
}

// What an independent reader of each target kind makes of a file: its size in pixels, or none when the
// file is not one of that kind that the reader can decode.
std::optional<Size> readBmp(const std::string& path) {
    const test::Bytes file = test::readFile(path);
    // The length test comes first so that an empty or one-byte file gives none instead of an
    // out-of-range index. Only the signature leads to none: an exception from the load below goes
    // on to the caller.
    if (file.size() < 2 || file[0] != 'B' || file[1] != 'M') return std::nullopt;
    TBitmap bitmap;
    bitmap.LoadFromFile(path);
    return Size{bitmap.Width(), bitmap.Height()};
}

std::optional<Size> readJpeg(const std::string& path) {
    // Only a std::runtime_error from the decoder counts as "not a readable JPEG"; any other
    // exception passes through and fails the test.
    try {
        const jpegtest::RgbImage image = jpegtest::djpeg(test::readFile(path), "");
        return Size{image.width, image.height};
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

// libtiff calls this with the pointer registered beside it, here one of readTiff's two vectors.
// Returning nonzero marks the message as handled, so libtiff's global handler does not print it as
// well. A message longer than 511 characters is cut.
int collectTiffMessage(TIFF*, void* user, const char*, const char* format, va_list args) {
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
    static_cast<std::vector<std::string>*>(user)->emplace_back(line);
    return 1;
}

std::optional<Size> readTiff(const std::string& path) {
    std::vector<std::string> errors;
    std::vector<std::string> warnings;  // of no concern here: the TIFF writer's tests judge the tags
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, collectTiffMessage, &errors);
    TIFFOpenOptionsSetWarningHandlerExtR(options, collectTiffMessage, &warnings);
    TIFF* tiff = TIFFOpenExt(path.c_str(), "r", options);
    // The open handle keeps its own copy of the handlers, so the options can go at once, even
    // after a failed open. The two vectors are still written to until TIFFClose and must outlive
    // the handle.
    TIFFOpenOptionsFree(options);
    if (tiff == nullptr) return std::nullopt;
    // libtiff stores these tags through untyped pointers as 32-bit values, so the variables need
    // exactly this width. A missing tag leaves its zero.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    // Widening before the multiplication keeps a large width times height from wrapping in 32 bits
    // and giving a buffer too small for the decoder.
    std::vector<std::uint32_t> pixels(std::size_t{width} * height);
    // With the last argument 0, libtiff carries on past damaged data and may still return 1. That
    // is why a file counts as decoded only if the error list is empty too.
    const bool decoded = TIFFReadRGBAImage(tiff, width, height, pixels.data(), 0) == 1;
    TIFFClose(tiff);
    if (!decoded || !errors.empty()) return std::nullopt;
    return Size{static_cast<int>(width), static_cast<int>(height)};
}

// The program's own conversion of one job, as the front ends run it.
void convert(ConversionType type, const std::string& source, const std::string& target) {
    runConversion(type, source, target, {80});
}

TEST(ConversionTypes, EachTypeConvertsASourceOfItsKindToAFileOfItsTargetKind) {
    registerJpegPictureFormats();  // as at start-up
    // The sides differ and neither is a multiple of 8, so swapped sides or a size rounded up to
    // whole JPEG blocks, 40 x 24, would fail the comparison.
    const Size sourceSize{37, 21};
    struct Case {
        const char* text;
        const char* targetName;  // "photo" with the type's extension
        std::optional<Size> (*read)(const std::string& path);
        Size size;
    };
    const Case cases[] = {
        {"ico转bmp", "photo.bmp", &readBmp, {32, 32}},  // the icon's best image
        {"bmp转jpg", "photo.jpg", &readJpeg, sourceSize},
        {"jpg转bmp", "photo.bmp", &readBmp, sourceSize},
        {"bmp转tiff", "photo.tif", &readTiff, sourceSize},
    };
    // Compares counts only: a type added to kConversionTypes stops the test here until it gets a
    // row, but a row repeated in place of another would pass.
    ASSERT_EQ(std::size(cases), kConversionTypes.size()) << "a type without its case here";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<ConversionType> type = conversionTypeFromText(c.text);
        ASSERT_TRUE(type.has_value());
        const test::SourceSample& sample = test::sourceSample(*type);
        // Two cases write photo.bmp, so each gets its own folder object rather than sharing one
        // across the loop.
        test::ScratchFolder folder;
        const std::string source = folder.write("photo" + std::string(sample.extension),
                                                sample.make(sourceSize.width, sourceSize.height, 1));
        const std::string target = targetPathFor(folder.path(), "photo", *type);

        convert(*type, source, target);

        EXPECT_EQ(target, folder / c.targetName);
        // A reader that returns none also fails here, since an empty optional never equals a size.
        EXPECT_EQ(c.read(target), c.size);
    }
}

TEST(ConversionTypes, TextsAreMatchedExactly) {
    struct Case {
        const char* text;
        std::optional<ConversionType> expected;
        std::optional<ConversionType> expectedWithAliases;
    };
    const Case cases[] = {
        {"ico转bmp", ConversionType::IcoToBmp, ConversionType::IcoToBmp},
        {"bmp转jpg", ConversionType::BmpToJpg, ConversionType::BmpToJpg},
        {"jpg转bmp", ConversionType::JpgToBmp, ConversionType::JpgToBmp},
        {"bmp转tiff", ConversionType::BmpToTiff, ConversionType::BmpToTiff},
        {"BMP转TIFF", std::nullopt, std::nullopt},
        {"bmp转tiff ", std::nullopt, std::nullopt},
        {" bmp转tiff", std::nullopt, std::nullopt},
        {"bmp转tif", std::nullopt, std::nullopt},
        // An alias is for the command line and the list file only.
        {"ico2bmp", std::nullopt, ConversionType::IcoToBmp},
        {"bmp2jpg", std::nullopt, ConversionType::BmpToJpg},
        {"jpg2bmp", std::nullopt, ConversionType::JpgToBmp},
        {"bmp2tiff", std::nullopt, ConversionType::BmpToTiff},
        {"BMP2TIFF", std::nullopt, std::nullopt},
        {"bmp2tif", std::nullopt, std::nullopt},
        {"jpeg转bmp", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(conversionTypeFromText(c.text), c.expected);
        EXPECT_EQ(conversionTypeFromTextOrAlias(c.text), c.expectedWithAliases);
    }
}

// Every type is found again by its own text, and by no other type's.
TEST(ConversionTypes, EachTypesTextNamesItAndNoOther) {
    // If two types shared a text, the lookup could return only one of them and the other's row
    // would fail.
    for (const ConversionTypeInfo& row : kConversionTypes) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(conversionTypeFromText(row.text), row.type);
        EXPECT_STREQ(conversionTypeInfo(row.type).text, row.text);
    }
}

TEST(ConversionTypes, ExtensionsFitByTheLastExtensionInAnyCase) {
    struct Case {
        const char* path;
        ConversionType type;
        bool fits;
    };
    // Only what follows the last dot of the file name counts: "a.bmp.txt" ends in .txt and does
    // not fit, while "a.txt.bmp" does.
    const Case cases[] = {
        {"a.ico", ConversionType::IcoToBmp, true},
        {"a.ICO", ConversionType::IcoToBmp, true},
        {"a.bmp", ConversionType::IcoToBmp, false},
        {"a.bmp", ConversionType::BmpToJpg, true},
        {"a.Bmp", ConversionType::BmpToTiff, true},
        {"a.jpg", ConversionType::JpgToBmp, true},
        {"a.JPEG", ConversionType::JpgToBmp, true},
        {"a.jpe", ConversionType::JpgToBmp, false},
        {"a.jpg", ConversionType::BmpToJpg, false},
        {"a.tif", ConversionType::BmpToTiff, false},
        {"a.bmp.txt", ConversionType::BmpToJpg, false},
        {"a.txt.bmp", ConversionType::BmpToJpg, true},
        {"/photos/2019.bmp/a", ConversionType::BmpToJpg, false},  // a folder's extension is not the file's
        {"/photos/x/a.bmp", ConversionType::BmpToJpg, true},
        {"a", ConversionType::BmpToJpg, false},
        {"a.", ConversionType::BmpToJpg, false},
        {"bmp", ConversionType::BmpToJpg, false},
        {".bmp", ConversionType::BmpToJpg, false},  // a hidden file's leading dot starts no extension
        {"..bmp", ConversionType::BmpToJpg, false},
        {"/photos/.bmp", ConversionType::BmpToJpg, false},
        {".hidden.bmp", ConversionType::BmpToJpg, true},
        {"", ConversionType::BmpToJpg, false},
    };
    for (const Case& c : cases) {
        // The quotes keep the empty path visible in a failure message.
        SCOPED_TRACE(std::string("\"") + c.path + "\" for " + conversionTypeInfo(c.type).text);
        EXPECT_EQ(extensionFits(c.type, c.path), c.fits);
    }
}

// The result is folder, "/", name and extension, with nothing normalised: the root folder gives a
// double slash, a dot in the name stays, and two empty parts still give "/.bmp".
TEST(ConversionTypes, TargetPathIsPlainConcatenation) {
    EXPECT_EQ(targetPathFor("/tmp/out", "photo", ConversionType::BmpToTiff), "/tmp/out/photo.tif");
    EXPECT_EQ(targetPathFor("/", "a", ConversionType::BmpToJpg), "//a.jpg");
    EXPECT_EQ(targetPathFor("rel", "x.y", ConversionType::IcoToBmp), "rel/x.y.bmp");
    EXPECT_EQ(targetPathFor("", "", ConversionType::JpgToBmp), "/.bmp");
}

}  // namespace
