#include "imaging/graphics/IconDecoder.h"

#include <array>
#include <string_view>

namespace tarnvell {

namespace {

// Our default application icon: a window with a dark frame, a blue title bar with three buttons, a grey
// menu line, a white client area and a soft shadow. One letter a pixel, top row first; "." is transparent.
// clang-format off
constexpr std::array<std::string_view, 32> kDefaultIconArt{{
    "................................",
    "................................",
    "................................",
    ".KKKKKKKKKKKKKKKKKKKKKKKKKKKKK..",
    ".KBBBBBBBBBBBBBBBBBBBBBBBBBBBKS.",
    ".KBBBBBBBBBBBBBBBBBBWWBWWBWWBKS.",
    ".KBBBBBBBBBBBBBBBBBBWWBWWBWWBKS.",
    ".KBBBBBBBBBBBBBBBBBBBBBBBBBBBKS.",
    ".KGGGGGGGGGGGGGGGGGGGGGGGGGGGKS.",
    ".KWWWWWWWWWWWWWWWWWWWWWWWWWWWKS.",
    ".KWWWWWWWWWWWWWWWWWWWWWWWWWWWKS.",
    ".KWWWWWWWWWWWWWWWWWWWWWWWWWWWKS.",
    ".KWWWWWWWWWWWWWWWWWWWWWWWWWWWKS.",
    ".KWWWWWWWWWWWWWWWWWWWWWWWWWWWKS.",
    ".KWWWWWWWWWWWWWWWWWWWWWWWWWWWKS.",
    ".KWWWWWWWWWWWWWWWWWWWWWWWWWWWKS.",
    ".KWWWWWWWWWWWWWWWWWWWWWWWWWWWKS.",
    ".KWWWWWWWWWWWWWWWWWWWWWWWWWWWKS.",
    ".KWWWWWWWWWWWWWWWWWWWWWWWWWWWKS.",
    ".KWWWWWWWWWWWWWWWWWWWWWWWWWWWKS.",
    ".KWWWWWWWWWWWWWWWWWWWWWWWWWWWKS.",
    ".KWWWWWWWWWWWWWWWWWWWWWWWWWWWKS.",
    ".KWWWWWWWWWWWWWWWWWWWWWWWWWWWKS.",
    ".KWWWWWWWWWWWWWWWWWWWWWWWWWWWKS.",
    ".KWWWWWWWWWWWWWWWWWWWWWWWWWWWKS.",
    ".KWWWWWWWWWWWWWWWWWWWWWWWWWWWKS.",
    ".KWWWWWWWWWWWWWWWWWWWWWWWWWWWKS.",
    ".KKKKKKKKKKKKKKKKKKKKKKKKKKKKKS.",
    "..SSSSSSSSSSSSSSSSSSSSSSSSSSSSS.",
    "................................",
    "................................",
    "................................",
}};
// clang-format on

struct ArtColour {
    char letter;
    std::uint8_t red, green, blue;
};

constexpr std::array<ArtColour, 5> kDefaultIconColours{{
    {'K', 0x33, 0x33, 0x33},  // frame
    {'B', 0x1F, 0x5F, 0xBF},  // title bar
    {'G', 0xC8, 0xC8, 0xC8},  // menu line
    {'W', 0xFF, 0xFF, 0xFF},  // client area and title buttons
    {'S', 0x80, 0x80, 0x80},  // shadow
}};

}  // namespace

IconImage defaultApplicationIcon() {
    IconImage image;
    image.width = 32;
    image.height = 32;
    image.colour.assign(4 * 32 * 32, 0);
    image.mask.assign(32 * 32, 1);
    for (std::size_t y = 0; y < kDefaultIconArt.size(); ++y) {
        for (std::size_t x = 0; x < kDefaultIconArt[y].size(); ++x) {
            const std::size_t at = y * 32 + x;
            for (const ArtColour& colour : kDefaultIconColours) {
                if (colour.letter != kDefaultIconArt[y][x]) continue;
                image.colour[4 * at] = colour.blue;
                image.colour[4 * at + 1] = colour.green;
                image.colour[4 * at + 2] = colour.red;
                image.mask[at] = 0;
            }
        }
    }
    return image;
}

}  // namespace tarnvell
