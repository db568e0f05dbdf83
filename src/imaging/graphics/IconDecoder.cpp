#include "imaging/graphics/IconDecoder.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "imaging/bitmap/Display.h"
#include "imaging/dib/BmpFormat.h"
#include "imaging/dib/DibTypes.h"
#include "imaging/io/ByteOrder.h"
#include "imaging/io/Errors.h"

namespace tarnvell {

namespace {

[[noreturn]] void iconNotValid(Refusal refusal) {
    throw EInvalidGraphic(refusal);
}

// Callers have checked that the bytes lie inside the span.
std::int32_t i32le(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::int32_t>(get32le(bytes.data(), at));
}

// A colour value of 0 stands for an unlimited number of colours.
std::int32_t coloursOf(const IconDirEntry& entry) {
    return entry.colourValue == 0 ? display::kUnlimitedColours : entry.colourValue;
}

// Whether `candidate` is at least as close to the target along one axis as `best`: never farther off,
// and when larger than the target, no larger than the best.
bool atLeastAsClose(int candidateDelta, int bestDelta) {
    return std::abs(candidateDelta) <= std::abs(bestDelta) &&
           (candidateDelta <= 0 || candidateDelta <= bestDelta);
}

// BITMAPINFOHEADER fields the decoder uses; the header is taken to be 40 bytes whatever biSize says.
constexpr std::size_t kBiWidth = 4;
constexpr std::size_t kBiHeight = 8;
constexpr std::size_t kBiBitCount = 14;

constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// The checked layout of one image inside its data: where each part starts and how its rows are laid out.
struct ImageLayout {
    std::int64_t width = 0;   // biWidth
    std::int64_t height = 0;  // biHeight / 2: colour image and mask each
    int bitCount = 0;
    std::size_t colourTableEntries = 0;
    std::size_t colourTableAt = 0;
    std::size_t colourBitsAt = 0;
    std::size_t colourStride = 0;
    std::size_t maskAt = 0;
    std::size_t maskStride = 0;
};

std::size_t colourTableEntriesFor(int bitCount) {
    switch (bitCount) {
    case 1:
        return 2;
    case 4:
        return 16;
    case 8:
        return 256;
    case 16:
    case 24:
    case 32:
        return 0;
    default:
        iconNotValid(Refusal::IconBitCount);
    }
}

// Judges the header against the data it came with; every part must lie inside the data.
ImageLayout checkImageData(std::span<const std::uint8_t> data) {
    if (data.size() >= kPngSignature.size() &&
        std::equal(kPngSignature.begin(), kPngSignature.end(), data.begin()))
        iconNotValid(Refusal::IconPng);
    if (data.size() < kInfoHeaderSize) iconNotValid(Refusal::IconInfoHeader);

    ImageLayout layout;
    layout.width = i32le(data, kBiWidth);
    layout.height = i32le(data, kBiHeight) / 2;
    layout.bitCount = get16le(data.data(), kBiBitCount);
    layout.colourTableEntries = colourTableEntriesFor(layout.bitCount);
    if (layout.width <= 0 || layout.height <= 0) iconNotValid(Refusal::IconSides);

    // width < 2^31 and bitCount <= 32, so both strides stay below 2^37; each is checked against the data
    // length (< 2^32) before it is multiplied by a height below 2^30.
    const std::uint64_t size = data.size();
    const std::uint64_t colourStride = dibStride(layout.width, layout.bitCount);
    const std::uint64_t maskStride = dibStride(layout.width, 1);
    if (colourStride > size || maskStride > size) iconNotValid(Refusal::IconPixels);
    const std::uint64_t rows = static_cast<std::uint64_t>(layout.height);
    const std::uint64_t needed =
        kInfoHeaderSize + 4 * layout.colourTableEntries + colourStride * rows + maskStride * rows;
    if (needed > size) iconNotValid(Refusal::IconPixels);

    layout.colourTableAt = kInfoHeaderSize;
    layout.colourBitsAt = layout.colourTableAt + 4 * layout.colourTableEntries;
    layout.colourStride = static_cast<std::size_t>(colourStride);
    layout.maskAt = layout.colourBitsAt + static_cast<std::size_t>(colourStride * rows);
    layout.maskStride = static_cast<std::size_t>(maskStride);
    return layout;
}

// 5-bit fields widen to 8 bits with their high bits repeated below, so 31 becomes 255.
std::uint8_t widen5(unsigned value) {
    return static_cast<std::uint8_t>(value << 3 | value >> 2);
}

// Writes the blue, green, red and fourth byte of source pixel x of one stored colour row to `out`.
void readColourPixel(const ImageLayout& layout, std::span<const std::uint8_t> data, const std::uint8_t* row,
                     std::size_t x, std::uint8_t* out) {
    auto fromTable = [&](std::size_t index) {
        const std::size_t at = layout.colourTableAt + 4 * index;
        out[0] = data[at];
        out[1] = data[at + 1];
        out[2] = data[at + 2];
        out[3] = 0;
    };
    switch (layout.bitCount) {
    case 1:
        fromTable(row[x / 8] >> (7 - x % 8) & 1);
        break;
    case 4:
        fromTable(x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F);
        break;
    case 8:
        fromTable(row[x]);
        break;
    case 16: {
        // 5 bits each of red, green and blue from bit 14 down.
        const unsigned value = get16le(row, 2 * x);
        out[0] = widen5(value & 0x1F);
        out[1] = widen5(value >> 5 & 0x1F);
        out[2] = widen5(value >> 10 & 0x1F);
        out[3] = 0;
        break;
    }
    case 24:
        out[0] = row[3 * x];
        out[1] = row[3 * x + 1];
        out[2] = row[3 * x + 2];
        out[3] = 0;
        break;
    default:
        out[0] = row[4 * x];
        out[1] = row[4 * x + 1];
        out[2] = row[4 * x + 2];
        out[3] = row[4 * x + 3];
        break;
    }
}

// A 32-bit image carries alpha when any of its pixels has a non-zero fourth byte.
bool carriesAlpha(const ImageLayout& layout, std::span<const std::uint8_t> data) {
    if (layout.bitCount != 32) return false;
    for (std::int64_t y = 0; y < layout.height; ++y) {
        const std::uint8_t* row =
            data.data() + layout.colourBitsAt + static_cast<std::size_t>(y) * layout.colourStride;
        for (std::int64_t x = 0; x < layout.width; ++x)
            if (row[4 * x + 3] != 0) return true;
    }
    return false;
}

}  // namespace

std::uint16_t iconFileType(std::span<const std::uint8_t> file) {
    if (file.size() < kIconHeaderSize) iconNotValid(Refusal::IconHeader);
    return get16le(file.data(), 2);
}

std::vector<IconDirEntry> readIconDirectory(std::span<const std::uint8_t> file) {
    if (file.size() < kIconHeaderSize) iconNotValid(Refusal::IconHeader);
    const std::size_t count = get16le(file.data(), 4);
    if (count == 0) iconNotValid(Refusal::IconNoEntries);
    // count < 2^16: the directory's end stays far below 2^32.
    if (kIconHeaderSize + kIconDirEntrySize * count > file.size()) iconNotValid(Refusal::IconDirectory);

    std::vector<IconDirEntry> entries(count);
    for (std::size_t n = 0; n < count; ++n) {
        const std::size_t at = kIconHeaderSize + kIconDirEntrySize * n;
        IconDirEntry& entry = entries[n];
        entry.width = file[at];
        entry.height = file[at + 1];
        entry.colourValue = get16le(file.data(), at + 2);
        entry.byteCount = get32le(file.data(), at + 8);
        entry.offset = get32le(file.data(), at + 12);
    }
    return entries;
}

std::size_t chooseIconEntry(std::span<const IconDirEntry> entries, int targetWidth, int targetHeight,
                            std::int32_t displayColours) {
    std::size_t best = 0;
    std::int32_t bestColours = coloursOf(entries[0]);
    for (std::size_t n = 1; n < entries.size(); ++n) {
        const std::int32_t colours = coloursOf(entries[n]);
        if (colours <= displayColours && colours >= bestColours &&
            atLeastAsClose(entries[n].width - targetWidth, entries[best].width - targetWidth) &&
            atLeastAsClose(entries[n].height - targetHeight, entries[best].height - targetHeight)) {
            best = n;
            bestColours = colours;
        }
    }
    return best;
}

IconImage decodeIconEntry(std::span<const std::uint8_t> file, const IconDirEntry& entry) {
    if (entry.width == 0 || entry.height == 0) iconNotValid(Refusal::IconEntrySize);
    if (static_cast<std::uint64_t>(entry.offset) + entry.byteCount > file.size())
        iconNotValid(Refusal::IconEntryData);
    const std::span<const std::uint8_t> data = file.subspan(entry.offset, entry.byteCount);
    const ImageLayout layout = checkImageData(data);

    IconImage image;
    image.width = entry.width;
    image.height = entry.height;
    image.hasAlpha = carriesAlpha(layout, data);
    const std::size_t pixels = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    image.colour.resize(4 * pixels);
    image.mask.resize(pixels);

    // Nearest neighbour: target pixel (x, y) shows source pixel (x * w / W, y * h / H); with equal sizes that
    // is the pixel itself. Products stay below 2^8 * 2^31.
    for (int y = 0; y < image.height; ++y) {
        const std::int64_t sourceY = static_cast<std::int64_t>(y) * layout.height / image.height;
        const std::size_t storedRow =
            static_cast<std::size_t>(layout.height - 1 - sourceY);  // bottom row first
        const std::uint8_t* colourRow = data.data() + layout.colourBitsAt + storedRow * layout.colourStride;
        const std::uint8_t* maskRow = data.data() + layout.maskAt + storedRow * layout.maskStride;
        for (int x = 0; x < image.width; ++x) {
            const auto sourceX =
                static_cast<std::size_t>(static_cast<std::int64_t>(x) * layout.width / image.width);
            const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                                   static_cast<std::size_t>(x);
            readColourPixel(layout, data, colourRow, sourceX, &image.colour[4 * at]);
            image.mask[at] = maskRow[sourceX / 8] >> (7 - sourceX % 8) & 1;
        }
    }
    return image;
}

IconImage decodeIcon(std::span<const std::uint8_t> file) {
    switch (iconFileType(file)) {
    case 0:
        return defaultApplicationIcon();
    case 1:
        break;
    default:
        iconNotValid(Refusal::IconType);
    }
    const std::vector<IconDirEntry> entries = readIconDirectory(file);
    const std::size_t chosen = chooseIconEntry(entries, display::kLargeIconWidth, display::kLargeIconHeight,
                                               display::colourCapacity());
    return decodeIconEntry(file, entries[chosen]);
}

}  // namespace tarnvell
