#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "convert/Conversions.h"

using namespace tarnvell;

TEST(ConversionTypes, TextsAreMatchedExactly) {
    struct Case {
        const char* text;
        std::optional<ConversionType> expected;
    };
    const Case cases[] = {
        {"ico转bmp", ConversionType::IcoToBmp},
        {"bmp转jpg", ConversionType::BmpToJpg},
        {"jpg转bmp", ConversionType::JpgToBmp},
        {"bmp转tiff", ConversionType::BmpToTiff},
        {"BMP转TIFF", std::nullopt},
        {"bmp转tiff ", std::nullopt},
        {"bmp2tiff", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(conversionTypeFromText(c.text), c.expected);
    }
}

TEST(ConversionTypes, EachTypeHasOneRowThatNamesIt) {
    for (const ConversionTypeInfo& row : kConversionTypes) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(&conversionTypeInfo(row.type), &row);
        EXPECT_EQ(conversionTypeFromText(row.text), row.type);
    }
}

TEST(ConversionTypes, TargetPathIsPlainConcatenation) {
    EXPECT_EQ(targetPathFor("/tmp/out", "photo", ConversionType::BmpToTiff), "/tmp/out/photo.tif");
    EXPECT_EQ(targetPathFor("/", "a", ConversionType::BmpToJpg), "//a.jpg");
    EXPECT_EQ(targetPathFor("rel", "x.y", ConversionType::IcoToBmp), "rel/x.y.bmp");
    EXPECT_EQ(targetPathFor("", "", ConversionType::JpgToBmp), "/.bmp");
}

TEST(ConversionTypes, EachRowHoldsWhatTellsItsTypeApart) {
    struct Expected {
        ConversionType type;
        const char* alias;
        std::vector<std::string> sourceExtensions;
        const char* targetExtension;
        bool takesQuality;
    };
    const Expected expected[] = {
        {ConversionType::IcoToBmp, "ico2bmp", {".ico"}, ".bmp", false},
        {ConversionType::BmpToJpg, "bmp2jpg", {".bmp"}, ".jpg", true},
        {ConversionType::JpgToBmp, "jpg2bmp", {".jpg", ".jpeg"}, ".bmp", false},
        {ConversionType::BmpToTiff, "bmp2tiff", {".bmp"}, ".tif", false},
    };
    ASSERT_EQ(std::size(expected), kConversionTypes.size());
    for (std::size_t i = 0; i < kConversionTypes.size(); ++i) {
        const ConversionTypeInfo& row = kConversionTypes[i];
        SCOPED_TRACE(row.text);
        EXPECT_EQ(row.type, expected[i].type);
        EXPECT_STREQ(row.alias, expected[i].alias);
        std::vector<std::string> extensions;
        for (const char* extension : row.sourceExtensions)
            if (extension != nullptr) extensions.emplace_back(extension);
        EXPECT_EQ(extensions, expected[i].sourceExtensions);
        EXPECT_STREQ(row.targetExtension, expected[i].targetExtension);
        EXPECT_EQ(row.takesQuality, expected[i].takesQuality);
        EXPECT_NE(row.convert, nullptr);
    }
}
