/*
 * Builds BMP test files in memory from an RGB image, packing rows and colour table here and
 * leaving the headers to test::bmpFile. Depths up to 8 bits number the image's colours first and
 * then store each pixel as its number, while 24 bits stores the channels directly with an empty
 * table. posterised can first cut an image down to few enough colours for a small table.
 */
#include "BmpFilesSupport.h"

#include <map>
#include <stdexcept>

#include "support/BmpFileBuilder.h"
#include "support/ByteFields.h"

namespace tarnvell::jpegtest {

using tarnvell::testing::put32;

std::vector<std::uint8_t> bmpFile(const RgbImage& image, int bitCount, bool topDown) {
    std::map<std::uint32_t, int> indexOf;
    std::vector<std::uint32_t> colours;
    if (bitCount <= 8) {
        for (std::size_t i = 0; i < image.rgb.size(); i += 3) {
            const std::uint32_t rgb =
                std::uint32_t(image.rgb[i]) << 16 | std::uint32_t(image.rgb[i + 1]) << 8 | image.rgb[i + 2];
            if (indexOf.emplace(rgb, int(colours.size())).second) colours.push_back(rgb);
        }
        if (colours.size() > (std::size_t{1} << bitCount)) throw std::runtime_error("too many colours");
        colours.resize(std::size_t{1} << bitCount);
    }
    // Rows are padded to whole groups of 4 bytes: 5 pixels at 24 bits are 120 bits, so 151 / 32 *
    // 4 gives 16.
    const std::size_t stride = (std::size_t(image.width) * std::size_t(bitCount) + 31) / 32 * 4;
    std::vector<std::uint8_t> table(colours.size() * 4);
    for (std::size_t i = 0; i < colours.size(); ++i)
        put32(table, i * 4, colours[i]);  // blue, green, red, 0
    std::vector<std::uint8_t> pixels(stride * std::size_t(image.height));
    for (int y = 0; y < image.height; ++y) {
        std::uint8_t* row = pixels.data() + stride * std::size_t(topDown ? y : image.height - 1 - y);
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* p = image.pixel(x, y);
            if (bitCount == 24) {
                row[x * 3] = p[2], row[x * 3 + 1] = p[1], row[x * 3 + 2] = p[0];
                continue;
            }
            const auto index =
                std::uint32_t(indexOf.at(std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]));
            const std::size_t bit = std::size_t(x) * std::size_t(bitCount);
            // At 4 bits, x = 3 is bit 12, the low half of byte 1, so the shift is 0. The OR needs
            // rows that start as zeros.
            row[bit / 8] |= std::uint8_t(index << (8 - std::size_t(bitCount) - bit % 8));  // high bits first
        }
    }
    return test::bmpFile(image.width, topDown ? -image.height : image.height, std::uint16_t(bitCount), 0,
                         table, pixels, std::uint32_t(colours.size()));
}

RgbImage posterised(const RgbImage& image, int levels) {
    RgbImage out = image;
    // With 4 levels, 200 falls in step 800 / 256 = 3 and becomes 3 * 255 / 3 = 255. levels must be
    // at least 2, as levels - 1 divides.
    for (std::uint8_t& v : out.rgb)
        v = std::uint8_t((v * levels / 256) * 255 / (levels - 1));
    return out;
}

}  // namespace tarnvell::jpegtest
