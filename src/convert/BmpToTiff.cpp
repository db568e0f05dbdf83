#include "convert/BmpToTiff.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "convert/GatheredWrites.h"
#include "imaging/bitmap/Bitmap.h"
#include "imaging/bitmap/BmpReader.h"
#include "imaging/bitmap/RowSource.h"
#include "imaging/dib/DibRowReader.h"
#include "imaging/graphics/Picture.h"
#include "imaging/io/ByteOrder.h"
#include "imaging/io/Errors.h"
#include "imaging/io/Streams.h"

// The TIFF writer: one uncompressed little-endian image in one strip, in one of two kinds.
//   palette kind (1-, 4- and 8-bit DIBs): one sample per pixel, a ColorMap from the colour table, the
//     stored rows copied byte for byte;
//   RGB kind (16-, 24- and 32-bit DIBs): red, green and blue bytes per pixel.
// Blocks are written in file order, each at the stream position it lands on; the directory comes last,
// right after the pixels (at an odd offset if that is where they end), and the header is pointed at it.
namespace tarnvell {
namespace {

// ---- File constants ----

// TIFF field types.
constexpr std::uint16_t kAscii = 2;
constexpr std::uint16_t kShort = 3;
constexpr std::uint16_t kLong = 4;
constexpr std::uint16_t kRational = 5;

// "II", 42, and the directory's offset: 8 until the real one is patched in at the end.
constexpr std::array<std::uint8_t, 8> kFileHeader{0x49, 0x49, 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00};
constexpr std::int64_t kDirectoryOffsetField = 4;
// XResolution and YResolution: the RATIONAL 877/10 (numerator, then denominator), 87.7 pixels per inch.
constexpr std::array<std::uint8_t, 8> kResolution{0x6D, 0x03, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00};
// Software: 10 characters, no terminating NUL.
constexpr std::array<std::uint8_t, 10> kSoftware{'D', 'o', 'v', 'r', 'e', 'k', ' ', 'i', 'm', 'g'};
// BitsPerSample of the RGB kind: three SHORT values 8, 8, 8.
constexpr std::array<std::uint8_t, 6> kRgbBitsPerSample{8, 0, 8, 0, 8, 0};

// A directory entry: tag, field type, count, and the value (left-justified in its 4 bytes) or an offset.
struct Entry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::uint32_t value;
};

// Both kinds have exactly 15 entries, in ascending tag order.
constexpr std::size_t kEntryCount = 15;
using Directory = std::array<Entry, kEntryCount>;
// Entry count, the entries, the next directory's offset (0: there is none).
constexpr std::size_t kDirectoryBytes = 2 + kEntryCount * 12 + 4;

// ImageWidth and ImageLength are SHORT as long as the value fits, LONG above 65535.
Entry sideEntry(std::uint16_t tag, std::uint32_t side) {
    return {tag, side > 0xFFFF ? kLong : kShort, 1, side};
}

// Where the writer put the out-of-line values, and what the image's entries say.
struct Placement {
    std::uint32_t width = 0;
    std::uint32_t height = 0;  // |biHeight|
    std::uint32_t stripOffset = 0;
    std::uint32_t stripBytes = 0;
    std::uint32_t xResolution = 0;
    std::uint32_t yResolution = 0;
    std::uint32_t software = 0;
    std::uint32_t bitsPerSample = 0;  // palette kind: the value; RGB kind: the offset of 8, 8, 8
    std::uint32_t colourMap = 0;      // palette kind only
    std::uint32_t colours = 0;        // palette kind only
};

Directory paletteDirectory(const Placement& p) {
    return {{
        {254, kLong, 1, 0},                           // NewSubfileType
        sideEntry(256, p.width),                      // ImageWidth
        sideEntry(257, p.height),                     // ImageLength
        {258, kShort, 1, p.bitsPerSample},            // BitsPerSample
        {259, kShort, 1, 1},                          // Compression: none
        {262, kShort, 1, 3},                          // PhotometricInterpretation: palette colour
        {273, kLong, 1, p.stripOffset},               // StripOffsets
        {277, kShort, 1, 1},                          // SamplesPerPixel
        {278, kLong, 1, p.height},                    // RowsPerStrip
        {279, kLong, 1, p.stripBytes},                // StripByteCounts
        {282, kRational, 1, p.xResolution},           // XResolution
        {283, kRational, 1, p.yResolution},           // YResolution
        {296, kShort, 1, 2},                          // ResolutionUnit: inch
        {305, kAscii, kSoftware.size(), p.software},  // Software
        {320, kShort, 3 * p.colours, p.colourMap},    // ColorMap
    }};
}

Directory rgbDirectory(const Placement& p) {
    return {{
        {254, kLong, 1, 0},                           // NewSubfileType
        sideEntry(256, p.width),                      // ImageWidth
        sideEntry(257, p.height),                     // ImageLength
        {258, kShort, 3, p.bitsPerSample},            // BitsPerSample
        {259, kShort, 1, 1},                          // Compression: none
        {262, kShort, 1, 2},                          // PhotometricInterpretation: RGB
        {273, kLong, 1, p.stripOffset},               // StripOffsets
        {277, kShort, 1, 3},                          // SamplesPerPixel
        {278, kLong, 1, p.height},                    // RowsPerStrip
        {279, kLong, 1, p.stripBytes},                // StripByteCounts
        {282, kRational, 1, p.xResolution},           // XResolution
        {283, kRational, 1, p.yResolution},           // YResolution
        {284, kShort, 1, 1},                          // PlanarConfiguration: chunky
        {296, kShort, 1, 2},                          // ResolutionUnit: inch
        {305, kAscii, kSoftware.size(), p.software},  // Software
    }};
}

// ---- The output file ----

// Writes blocks and reports the offset each landed on; every write stores all its bytes or raises
// "Stream write error".
class TiffOutput {
public:
    explicit TiffOutput(TStream& stream) : stream_(stream), start_(stream.position()) {}

    // Writes a block and returns the offset it starts at.
    std::uint32_t put(const void* bytes, std::size_t count) {
        const std::uint32_t at = here();
        stream_.writeBuffer(bytes, count);
        return at;
    }
    // Writes a block whose offset nobody needs (a pixel row after the first).
    void append(const void* bytes, std::size_t count) { stream_.writeBuffer(bytes, count); }

    // The directory goes where the pixels ended; then the header's offset field is pointed at it.
    void finish(const Directory& directory) {
        std::array<std::uint8_t, kDirectoryBytes> bytes{};
        put16le(bytes.data(), 0, kEntryCount);
        for (std::size_t i = 0; i < kEntryCount; ++i) {
            std::uint8_t* entry = &bytes[2 + 12 * i];
            put16le(entry, 0, directory[i].tag);
            put16le(entry, 2, directory[i].type);
            put32le(entry, 4, directory[i].count);
            put32le(entry, 8, directory[i].value);
        }
        put32le(bytes.data(), 2 + 12 * kEntryCount, 0);  // next directory: none
        const std::uint32_t at = put(bytes.data(), bytes.size());

        std::array<std::uint8_t, 4> offset{};
        put32le(offset.data(), 0, at);
        stream_.seek(start_ + kDirectoryOffsetField);
        stream_.writeBuffer(offset.data(), offset.size());
    }

private:
    // Every file this writer makes stays below 4 GiB (see checkFitsClassicTiff), so a position fits.
    std::uint32_t here() const { return static_cast<std::uint32_t>(stream_.position()); }

    TStream& stream_;
    std::int64_t start_;
};

// A classic TIFF addresses its bytes with 32-bit offsets.
void checkFitsClassicTiff(std::uint64_t outOfLineBytes, std::uint64_t pixelBytes) {
    const std::uint64_t fileSize = kFileHeader.size() + outOfLineBytes + pixelBytes + kDirectoryBytes;
    if (fileSize > std::numeric_limits<std::uint32_t>::max()) throw EOutOfResources();
}

// The sides of the image the rows show; both are at most kMaxBitmapSide for any bitmap or file that has
// passed the bitmap layer's checks.
struct Sides {
    std::uint32_t width;
    std::uint32_t height;
};

Sides sidesOf(const DibLayout& layout) {
    return {layout.width(), static_cast<std::uint32_t>(layout.height())};
}

// ---- Palette kind ----

void writePaletteKind(TiffOutput& out, RowSource& rows) {
    const DibLayout& layout = rows.layout();
    const auto [width, height] = sidesOf(layout);
    const std::uint16_t bitCount = layout.header.biBitCount;
    const std::uint32_t colours = 1u << bitCount;  // 2, 16 or 256
    const std::uint64_t rowBytes = (std::uint64_t{width} * bitCount + 7) / 8;
    const std::uint64_t pixelBytes = rowBytes * height;
    checkFitsClassicTiff(6 * colours + 2 * kResolution.size() + kSoftware.size(), pixelBytes);

    // ColorMap: all red values, then all green, then all blue; each the colour byte shifted left by 8.
    // Entries the bitmap's (shorter) colour table does not declare stay 0.
    std::vector<std::uint8_t> colourMap(6 * colours, 0);
    const std::size_t tableEntries = std::min<std::size_t>(colours, layout.colourTable.size());
    for (std::uint32_t i = 0; i < tableEntries; ++i) {
        const RGBQuad& colour = layout.colourTable[i];
        put16le(colourMap.data(), 2 * i, std::uint32_t{colour.rgbRed} << 8);
        put16le(colourMap.data(), 2 * (colours + i), std::uint32_t{colour.rgbGreen} << 8);
        put16le(colourMap.data(), 2 * (2 * colours + i), std::uint32_t{colour.rgbBlue} << 8);
    }

    Placement p;
    p.width = width;
    p.height = height;
    p.bitsPerSample = bitCount;
    p.colours = colours;
    p.stripBytes = static_cast<std::uint32_t>(pixelBytes);
    out.put(kFileHeader.data(), kFileHeader.size());
    p.colourMap = out.put(colourMap.data(), colourMap.size());
    p.xResolution = out.put(kResolution.data(), kResolution.size());
    p.yResolution = out.put(kResolution.data(), kResolution.size());
    p.software = out.put(kSoftware.data(), kSoftware.size());
    p.stripOffset = out.put(rows.row(0), rowBytes);
    for (std::uint32_t y = 1; y < height; ++y)
        out.append(rows.row(y), rowBytes);
    out.finish(paletteDirectory(p));
}

// ---- RGB kind ----

void writeRgbKind(TiffOutput& out, RowSource& rows) {
    const DibLayout& layout = rows.layout();
    const auto [width, height] = sidesOf(layout);
    const std::uint64_t rowBytes = 3 * std::uint64_t{width};
    const std::uint64_t pixelBytes = rowBytes * height;
    checkFitsClassicTiff(2 * kResolution.size() + kRgbBitsPerSample.size() + kSoftware.size(), pixelBytes);

    Placement p;
    p.width = width;
    p.height = height;
    p.stripBytes = static_cast<std::uint32_t>(pixelBytes);
    out.put(kFileHeader.data(), kFileHeader.size());
    p.xResolution = out.put(kResolution.data(), kResolution.size());
    p.yResolution = out.put(kResolution.data(), kResolution.size());
    p.bitsPerSample = out.put(kRgbBitsPerSample.data(), kRgbBitsPerSample.size());
    p.software = out.put(kSoftware.data(), kSoftware.size());

    const DibRowReader toRgb(layout, ChannelOrder::RedFirst);
    std::vector<std::uint8_t> rgb(rowBytes);
    for (std::uint32_t y = 0; y < height; ++y) {
        toRgb.read(rows.row(y), rgb.data());
        if (y == 0)
            p.stripOffset = out.put(rgb.data(), rowBytes);
        else
            out.append(rgb.data(), rowBytes);
    }
    out.finish(rgbDirectory(p));
}

// Writes the file of the rows into the stream; no rows (an empty bitmap) write nothing.
void writeTiff(TStream& stream, RowSource* rows) {
    if (rows == nullptr) return;

    TiffOutput out(stream);
    switch (rows->layout().header.biBitCount) {
    case 1:
    case 4:
    case 8:
        writePaletteKind(out, *rows);
        return;
    case 16:
    case 24:
    case 32:
        writeRgbKind(out, *rows);
        return;
    default:
        throw EInvalidGraphic(Refusal::DibForm);
    }
}

// Creates the target and writes the rows into it, gathered into large writes.
void writeTiffFile(const TargetFile& target, RowSource* rows) {
    target.write([&](TStream& file) {
        GatheredWrites gathered(file);
        writeTiff(gathered, rows);
        gathered.flush();
    });
}

// The rows a conversion writes: an empty bitmap (an empty file) has none and is refused before the target
// is created, as a file of 0 bytes named .tif is no picture.
RowSource* rowsToWrite(RowSource* rows) {
    if (rows == nullptr) throw EInvalidGraphic(Refusal::BmpEmpty);
    return rows;
}

}  // namespace

// ---- Public interface ----

void BitmapToTiffStream(TStream& stream, const TBitmap& bitmap) {
    writeTiff(stream, rowsOfBitmap(bitmap).get());
}

void BitmapToTiffFile(const TargetFile& target, const TBitmap& bitmap) {
    writeTiffFile(target, rowsOfBitmap(bitmap).get());
}

void BmpToTiffFile(const std::string& source, const TargetFile& target) {
    if (!TPicture::LoadsAsBitmap(source)) {
        // Any other kind of source is loaded by its extension, raising what that load raises, and refused
        // before the target exists: only a bitmap can be written.
        TPicture picture;
        picture.LoadFromFile(source);
        throw EInvalidGraphic(Refusal::BmpOtherKind);
    }
    // The BMP file goes to the target without a bitmap held in memory: its headers are read and checked
    // first, so every error of reading them comes before the target exists, and its rows are read as the
    // writer comes to them.
    TFileStream file(source, TFileStream::Mode::OpenRead);
    const BmpReader reader(file);
    const std::unique_ptr<RowSource> rows = reader.rows();
    writeTiffFile(target, rowsToWrite(rows.get()));
}

}  // namespace tarnvell
