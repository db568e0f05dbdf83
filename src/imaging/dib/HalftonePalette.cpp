#include "imaging/dib/HalftonePalette.h"

#include <array>

namespace tarnvell {

// The table: the 20 static colours of a palette display (entries 0 to 9 and 246 to 255, where such a
// display keeps them), a 6 x 6 x 6 colour cube with the levels 0, 51, 102, 153, 204 and 255 in entries
// 10 to 225 (index 10 + 36 r + 6 g + b), and 20 grays in entries 226 to 245 that split each step of the
// cube's gray axis into five, so gray images keep a smooth ramp.
namespace {

constexpr int kCubeStart = 10;
constexpr int kGrayStart = 226;
constexpr int kUpperStaticStart = 246;
constexpr int kLevelStep = 51;

constexpr RGBQuad rgb(int red, int green, int blue) {
    return RGBQuad{static_cast<std::uint8_t>(blue), static_cast<std::uint8_t>(green),
                   static_cast<std::uint8_t>(red), 0};
}

constexpr std::array<RGBQuad, 10> kLowerStatic = {
    rgb(0, 0, 0),     rgb(128, 0, 0),   rgb(0, 128, 0),     rgb(128, 128, 0),   rgb(0, 0, 128),
    rgb(128, 0, 128), rgb(0, 128, 128), rgb(192, 192, 192), rgb(192, 220, 192), rgb(166, 202, 240)};
constexpr std::array<RGBQuad, 10> kUpperStatic = {
    rgb(255, 251, 240), rgb(160, 160, 164), rgb(128, 128, 128), rgb(255, 0, 0),   rgb(0, 255, 0),
    rgb(255, 255, 0),   rgb(0, 0, 255),     rgb(255, 0, 255),   rgb(0, 255, 255), rgb(255, 255, 255)};

std::vector<RGBQuad> makeHalftonePalette() {
    std::vector<RGBQuad> palette(256);
    for (std::size_t i = 0; i < kLowerStatic.size(); ++i)
        palette[i] = kLowerStatic[i];
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                palette[static_cast<std::size_t>(kCubeStart + 36 * r + 6 * g + b)] =
                    rgb(r * kLevelStep, g * kLevelStep, b * kLevelStep);
    for (int step = 0; step < 5; ++step)
        for (int part = 1; part <= 4; ++part) {
            const int level = step * kLevelStep + (kLevelStep * part * 2 + 5) / 10;  // rounded 51 x part / 5
            palette[static_cast<std::size_t>(kGrayStart + step * 4 + part - 1)] = rgb(level, level, level);
        }
    for (std::size_t i = 0; i < kUpperStatic.size(); ++i)
        palette[kUpperStaticStart + i] = kUpperStatic[i];
    return palette;
}

int distance(const RGBQuad& c, int blue, int green, int red) {
    const int db = c.rgbBlue - blue;
    const int dg = c.rgbGreen - green;
    const int dr = c.rgbRed - red;
    return db * db + dg * dg + dr * dr;
}

}  // namespace

const std::vector<RGBQuad>& halftonePalette() {
    static const std::vector<RGBQuad> palette = makeHalftonePalette();
    return palette;
}

std::uint8_t nearestHalftoneIndex(std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
    const std::vector<RGBQuad>& palette = halftonePalette();
    // Distances add up per channel, so the nearest cube entry is the nearest level in each channel
    // (no value lies halfway between two levels). Every other cube entry is farther, so only that
    // one and the 40 entries outside the cube can be nearest.
    const auto level = [](int value) { return (value + kLevelStep / 2) / kLevelStep; };
    int best = kCubeStart + 36 * level(red) + 6 * level(green) + level(blue);
    int bestDistance = distance(palette[static_cast<std::size_t>(best)], blue, green, red);
    const auto consider = [&](int index) {
        const int d = distance(palette[static_cast<std::size_t>(index)], blue, green, red);
        if (d < bestDistance || (d == bestDistance && index < best)) {
            best = index;
            bestDistance = d;
        }
    };
    for (int i = 0; i < kCubeStart; ++i)
        consider(i);
    for (int i = kGrayStart; i < 256; ++i)
        consider(i);
    return static_cast<std::uint8_t>(best);
}

}  // namespace tarnvell
