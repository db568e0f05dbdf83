// The words beside a row's thumbnail: its facts, and the size as a person reads it at a glance.
#include <gtest/gtest.h>

#include "main/PreviewText.h"

using namespace tarnvell;

TEST(PreviewText, TheSizeTakesTheLargestUnitThatLeavesAtLeastOne) {
    const struct {
        std::int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 字节"},
        {1023, "1023 字节"},
        {1024, "1.0 KB"},
        {1075, "1.0 KB"},       // 1.0498 KB
        {1076, "1.1 KB"},       // 1.0508 KB: rounds up
        {36000054, "34.3 MB"},  // a 4000 x 3000 BMP of 24 bits
        {1048575, "1.0 MB"},    // 1023.999 KB would read "1024.0 KB"
        {1048576 * 1024LL * 5 / 2, "2.5 GB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readableSizeText(c.bytes, "."), c.text) << c.bytes;
    EXPECT_EQ(readableSizeText(36000054, ","), "34,3 MB");
}

TEST(PreviewText, TheFactsNameKindDimensionsDepthAndSize) {
    SourcePreview preview;
    preview.kind = SourceKind::Bmp;
    preview.width = 4000;
    preview.height = 3000;
    preview.bitsPerPixel = 24;
    preview.fileSize = 36000054;
    EXPECT_EQ(previewFactsText(preview, "."), "BMP，4000 × 3000，24 位，34.3 MB");
    // A picture too large to reduce: the facts, and below them why there is no thumbnail.
    preview.tooLarge = true;
    EXPECT_EQ(previewFactsText(preview, "."), "BMP，4000 × 3000，24 位，34.3 MB\n图片过大，无法预览");
}
