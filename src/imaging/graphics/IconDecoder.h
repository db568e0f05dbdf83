#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The icon decoder: reads an icon file's directory, picks the image that suits the target size and the
// display's colours best, and decodes that one image into colour and mask, ready to be drawn. Pure functions
// on the file's bytes; everything a file could get wrong ends in "Icon image is not valid", with the Refusal
// of the check that found it.
namespace tarnvell {

// Icon file header, little-endian:
//   0  u16  reserved (not looked at)
//   2  u16  type: 1 icon with a directory, 0 the default application icon, anything else refused
//   4  u16  count of directory entries
//   6       count x 16 bytes of directory
inline constexpr std::size_t kIconHeaderSize = 6;
inline constexpr std::size_t kIconDirEntrySize = 16;

// One directory entry:
//   0  u8   width (0 stays 0)        1  u8   height (likewise)
//   2  u16  colour count byte and reserved byte read together; 0 means unlimited
//   4  u16  planes, 6 u16 bit count (neither looked at)
//   8  u32  byte count of the image data, 12 u32 offset of the image data from the start of the file
struct IconDirEntry {
    int width = 0;
    int height = 0;
    std::uint16_t colourValue = 0;
    std::uint32_t byteCount = 0;
    std::uint32_t offset = 0;
};

// A decoded image at its entry's size, top row first. Without alpha a pixel is drawn as
// (old AND mask) XOR colour; with alpha it is blended over what is there and the mask plays no part.
struct IconImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> colour;  // width x height x 4: blue, green, red, alpha (0 without alpha)
    std::vector<std::uint8_t> mask;    // width x height: 1 where the AND mask is set (transparent)
    bool hasAlpha = false;
};

// The type word of the icon header; the file must hold at least the 6-byte header.
std::uint16_t iconFileType(std::span<const std::uint8_t> file);

// The directory of a type-1 icon. A count of 0 or a directory running past the end is not valid.
std::vector<IconDirEntry> readIconDirectory(std::span<const std::uint8_t> file);

// The index of the entry that suits a target size and a display colour capacity best. Entry 0 is the first
// best; a later entry takes over when its colours are within the capacity, at least the best's colours, and
// it is at least as close in width and in height, where an entry larger than the target only replaces one
// larger still. So the last of equal entries wins. `entries` must not be empty.
std::size_t chooseIconEntry(std::span<const IconDirEntry> entries, int targetWidth, int targetHeight,
                            std::int32_t displayColours);

// Decodes one entry's image data: a BITMAPINFOHEADER (taken to be 40 bytes), a colour table of exactly
// 2, 16 or 256 entries for 1, 4 or 8 bits, the colour bits and the AND mask, rows bottom first. An image
// whose own size differs from its entry's is scaled to the entry's size by nearest neighbour.
IconImage decodeIconEntry(std::span<const std::uint8_t> file, const IconDirEntry& entry);

// The image a draw shows: the default application icon for type 0; for type 1 the entry chosen against the
// system large-icon size and the display's colour capacity, decoded.
IconImage decodeIcon(std::span<const std::uint8_t> file);

// Our own 32 x 32 default application icon, shown for icon files of type 0.
IconImage defaultApplicationIcon();

}  // namespace tarnvell
