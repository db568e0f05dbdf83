#include <gtest/gtest.h>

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
