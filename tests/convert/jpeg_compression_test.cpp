// Compression: the JPEG data equals what libjpeg-turbo's cjpeg writes with the same settings, made on this
// machine in this run (its floating-point DCT differs between SIMD and plain code, so no bytes are stored).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "JpegToolsSupport.h"
#include "convert/JpegCompressor.h"
#include "imaging/bitmap/Bitmap.h"
#include "imaging/bitmap/RowSource.h"
#include "imaging/io/Errors.h"
#include "imaging/io/Messages.h"

namespace tarnvell {
namespace {

using jpegtest::RgbImage;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// The image as a 24-bit DIB holds it: blue, green, red, rows padded to 4 bytes, stored bottom-up or top-down;
// compressed from the bitmap's rows.
std::vector<std::uint8_t> compress(const RgbImage& image, int quality, bool bottomUp) {
    const std::size_t stride = (std::size_t(image.width) * 3 + 3) / 4 * 4;
    std::vector<std::uint8_t> dib(stride * std::size_t(image.height), 0xEE);
    for (int y = 0; y < image.height; ++y) {
        std::uint8_t* row = dib.data() + stride * std::size_t(bottomUp ? image.height - 1 - y : y);
        for (int x = 0; x < image.width; ++x) {
            row[x * 3 + 0] = image.pixel(x, y)[2];
            row[x * 3 + 1] = image.pixel(x, y)[1];
            row[x * 3 + 2] = image.pixel(x, y)[0];
        }
    }
    BitmapInfoHeader header;
    header.biWidth = image.width;
    header.biHeight = bottomUp ? image.height : -image.height;
    header.biBitCount = 24;
    BitmapRows rows(TBitmap::fromDib(header, {}, {}, std::move(dib)));
    return jpeg::compressJpeg(rows, quality);
}

// Rows of a layout that no bitmap may have, each `width` blue, green, red pixels of one grey; image row
// `failAt` raises "Stream read error", as a failed file read could.
class MadeUpRows final : public RowSource {
public:
    MadeUpRows(std::int32_t width, std::int32_t height, std::uint32_t failAt = ~0u)
        : RowSource(layoutOf(width, height)), failAt_(failAt), row_(3 * std::size_t(width), 0x80) {}
    const std::uint8_t* row(std::uint32_t imageRow) override {
        if (imageRow == failAt_) throw EReadError();
        return row_.data();
    }

private:
    static DibLayout layoutOf(std::int32_t width, std::int32_t height) {
        DibLayout layout;
        layout.header.biWidth = width;
        layout.header.biHeight = height;
        layout.header.biBitCount = 24;
        return layout;
    }
    std::uint32_t failAt_;
    std::vector<std::uint8_t> row_;
};

std::string cjpegSwitches(int quality) {
    return "-baseline -dct float -quality " + std::to_string(quality);
}

TEST(JpegCompression, EqualsCjpegWithTheSameSettingsAtEveryQualityAndRowOrder) {
    // Odd sizes leave partial MCUs at the right and bottom edges; the output spans many 4096-byte buffers.
    const RgbImage image = jpegtest::makeNaturalImage(203, 157);
    for (const int quality : {1, 50, 80, 100}) {
        SCOPED_TRACE(quality);
        const std::vector<std::uint8_t> reference = jpegtest::cjpeg(image, cjpegSwitches(quality));
        EXPECT_EQ(compress(image, quality, true), reference);
        EXPECT_EQ(compress(image, quality, false), reference);
    }
}

TEST(JpegCompression, OnePixelHighAndOnePixelWideImages) {
    for (const auto& [width, height] : {std::pair{1, 1}, {1, 37}, {41, 1}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const RgbImage image = jpegtest::makeNaturalImage(width, height, 7);
        EXPECT_EQ(compress(image, 75, true), jpegtest::cjpeg(image, cjpegSwitches(75)));
    }
}

// The file libjpeg writes with these settings: SOI, JFIF 1.01 APP0, two quantisation tables, a baseline
// frame with Y at 2x2 and Cb, Cr at 1x1, the four standard Huffman tables, one scan, EOI. Nothing else.
TEST(JpegCompression, WritesABaselineJfifFileWithNoOtherMarkers) {
    const RgbImage image = jpegtest::makeNaturalImage(64, 48);
    for (const int quality : {1, 100}) {
        SCOPED_TRACE(quality);
        const std::vector<std::uint8_t> data = compress(image, quality, true);
        const std::vector<jpegtest::Segment> segments = jpegtest::segments(data);
        std::vector<int> markers;
        for (const auto& s : segments)
            markers.push_back(s.marker);
        EXPECT_THAT(markers,
                    ::testing::ElementsAre(0xD8, 0xE0, 0xDB, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA, 0xD9));
        EXPECT_EQ(segments.back().offset, data.size() - 2);

        const std::vector<std::uint8_t> jfif = {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
        EXPECT_EQ(segments[1].payload, jfif);

        for (int table = 0; table < 2; ++table) {
            const std::vector<std::uint8_t>& dqt = segments[std::size_t(2 + table)].payload;
            ASSERT_EQ(dqt.size(), 65u);
            EXPECT_EQ(dqt[0], table);  // 8-bit values, table number
            const auto [low, high] = std::minmax_element(dqt.begin() + 1, dqt.end());
            if (quality == 100) {
                EXPECT_EQ(*low, 1);
                EXPECT_EQ(*high, 1);
            } else {
                EXPECT_EQ(*high, 255);  // quality 1 scales past 255; baseline limits every value to it
            }
        }

        const std::vector<std::uint8_t> sof = {8, 0, 48, 0, 64, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1};
        EXPECT_EQ(segments[4].payload, sof);
        EXPECT_EQ(segments[9].payload[0], 3);  // all three components in the one scan
    }
}

TEST(JpegCompression, ImageAboveLibjpegsSizeLimitRaisesJpegError41) {
    // libjpeg refuses the size in jpeg_start_compress, before any row is read.
    for (const auto& [width, height] : {std::pair{65501, 1}, std::pair{1, 65501}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        MadeUpRows rows(width, height, 0);
        EXPECT_THAT([&] { jpeg::compressJpeg(rows, 75); },
                    ThrowsMessage<EJPEG>(StrEq(formatMessage(msg::JpegError, 41))));
    }
}

// A row source that fails part way, as a file read could: the exception reaches the caller, and libjpeg's
// compressor is freed on the way (the sanitizer build reports a leak or a second free).
TEST(JpegCompression, RowSourceThatFailsPartWayLeavesNothingBehind) {
    for (const std::uint32_t failAt : {0u, 5u, 16u, 39u}) {
        SCOPED_TRACE(failAt);
        MadeUpRows rows(40, 40, failAt);
        EXPECT_THAT([&] { jpeg::compressJpeg(rows, 75); }, ThrowsMessage<EReadError>(StrEq(msg::ReadError)));
    }
}

}  // namespace
}  // namespace tarnvell
