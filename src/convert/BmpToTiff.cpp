#include "convert/BmpToTiff.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "convert/ChannelOrder.h"
#include "convert/RowPrefetch.h"
#include "convert/StoredRows.h"
#include "imaging/Bitmap.h"
#include "imaging/BmpRows.h"
#include "imaging/ByteOrder.h"
#include "imaging/Errors.h"
#include "imaging/HugePages.h"
#include "imaging/Messages.h"
#include "imaging/Paths.h"
#include "imaging/Picture.h"
#include "imaging/PixelFormats.h"
#include "imaging/Streams.h"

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

// Gathers the writer's writes and passes them on to the file in blocks of up to kGatherBytes. The writer
// writes every pixel row on its own, and a system call per row of a few kilobytes costs more than copying the
// row once more; gathered, a 12-megapixel picture reaches the file in about 280 writes. Blocks end at
// multiples of kGatherBytes in the file, rows split between them where they fall: the page cache then takes
// each block in large pages of its own, which makes writing, and later replacing, the file cheaper by a
// quarter than blocks of whole rows at odd offsets. A block that the file stores short raises "Stream write
// error" (TStream::writeBuffer); the file then holds the blocks passed on before it.
class GatheredWrites final : public TStream {
public:
    explicit GatheredWrites(TStream& file) : file_(file), filePosition_(file.position()) {
        pending_.reserve(kGatherBytes);
    }

    std::size_t read(void* buffer, std::size_t count) override {
        flush();
        return file_.read(buffer, count);
    }
    std::size_t write(const void* buffer, std::size_t count) override {
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        std::size_t left = count;
        while (left > 0) {
            const std::size_t room = kGatherBytes - static_cast<std::size_t>(position() % kGatherBytes);
            const std::size_t taken = std::min(room, left);
            pending_.insert(pending_.end(), bytes, bytes + taken);
            bytes += taken;
            left -= taken;
            if (taken == room) flush();
        }
        return count;
    }
    std::int64_t position() const override {
        return filePosition_ + static_cast<std::int64_t>(pending_.size());
    }
    void seek(std::int64_t offset) override {
        flush();
        file_.seek(offset);
        filePosition_ = offset;
    }
    std::int64_t size() const override { return std::max(file_.size(), position()); }

    // Passes on what is still gathered; the caller's last step.
    void flush() {
        if (pending_.empty()) return;
        file_.writeBuffer(pending_);
        filePosition_ += static_cast<std::int64_t>(pending_.size());
        pending_.clear();
    }

private:
    // Large enough that the system calls no longer count, small enough to stay in the processor's cache.
    static constexpr std::size_t kGatherBytes = std::size_t{128} << 10;

    TStream& file_;
    std::int64_t filePosition_;
    std::vector<std::uint8_t> pending_;
};

// ---- Rows in memory ----

// Rows in one block of memory, which the writer owns: fetched into a buffer of its own (GetDIB) or, when the
// caller is done with the bitmap, handed over (TakeDIB).
class RowsInMemory final : public StoredRows {
public:
    RowsInMemory(std::unique_ptr<std::uint8_t[]> fetched, std::uint64_t stride, std::uint32_t height,
                 bool topDown)
        : fetched_(std::move(fetched)), rows_(fetched_.get()), stride_(stride), height_(height),
          topDown_(topDown) {}
    RowsInMemory(std::vector<std::uint8_t> taken, std::uint64_t stride, std::uint32_t height, bool topDown)
        : taken_(std::move(taken)), rows_(taken_.data()), stride_(stride), height_(height),
          topDown_(topDown) {}

    std::uint8_t* row(std::uint32_t imageRow) override { return rows_ + storedIndex(imageRow) * stride_; }
    void prefetch(std::uint32_t imageRow, bool forWrite) override {
        prefetchRow(row(imageRow), stride_, forWrite);
    }

private:
    std::uint64_t storedIndex(std::uint32_t imageRow) const {
        return topDown_ ? imageRow : height_ - 1 - imageRow;
    }

    std::unique_ptr<std::uint8_t[]> fetched_;  // the buffer that holds the rows, of whichever kind it came in
    std::vector<std::uint8_t> taken_;
    std::uint8_t* rows_;
    std::uint64_t stride_;
    std::uint32_t height_;
    bool topDown_;
};

// ---- The DIB ----

// The bitmap's DIB: header and colour table (or masks), and its stored rows.
struct Dib {
    std::vector<std::uint8_t> infoBlock;  // empty: no image
    std::unique_ptr<StoredRows> rows;
    std::uint32_t width = 0;
    std::uint32_t height = 0;  // |biHeight|
    bool topDown = false;
    std::uint16_t bitCount = 0;
    std::uint32_t compression = BI_RGB;
    std::uint64_t stride = 0;

    bool hasImage() const { return !infoBlock.empty(); }
    const std::uint8_t* info() const { return infoBlock.data(); }
    std::uint8_t* row(std::uint32_t imageRow) const { return rows->row(imageRow); }
};

// The sizes of the bitmap's DIB, refused when no DIB has them.
TBitmap::DibSizes checkedDibSizes(const TBitmap& bitmap) {
    const TBitmap::DibSizes sizes = bitmap.GetDIBSizes();
    if (sizes.infoSize < 40 || sizes.infoSize + sizes.imageSize > std::numeric_limits<std::size_t>::max() / 2)
        throw EInvalidGraphic(msg::BitmapNotValid);
    return sizes;
}

// Reads the fields the writer needs from the DIB's header, and checks that every stored row lies inside
// the `imageSize` bytes of rows.
void describe(Dib& dib, std::uint64_t imageSize) {
    // BITMAPINFOHEADER fields as the fetch left them.
    const std::uint8_t* info = dib.info();
    const auto width = static_cast<std::int32_t>(get32le(info + 4));   // biWidth
    const auto height = static_cast<std::int32_t>(get32le(info + 8));  // biHeight: < 0 stored top-down
    dib.bitCount = get16le(info + 14);                                 // biBitCount
    dib.compression = get32le(info + 16);                              // biCompression
    if (width <= 0 || height == 0) throw EInvalidGraphic(msg::BitmapNotValid);
    dib.width = static_cast<std::uint32_t>(width);
    dib.height = static_cast<std::uint32_t>(height < 0 ? -std::int64_t{height} : height);
    dib.topDown = height < 0;
    // Rows are padded to 4 bytes. width < 2^31 and bitCount < 2^16: below 2^46.
    dib.stride = (std::uint64_t{dib.width} * dib.bitCount + 31) / 32 * 4;
    // Every stored row must lie inside the fetched pixels (stride x height <= image size, without overflow).
    if (dib.stride > imageSize / dib.height) throw EInvalidGraphic(msg::BitmapNotValid);
}

// Fetches a copy of the DIB, or returns one without an image when the bitmap has none.
Dib fetchDib(const TBitmap& bitmap) {
    if (!bitmap.HasImage()) return {};
    const TBitmap::DibSizes sizes = checkedDibSizes(bitmap);
    Dib dib;
    dib.infoBlock.resize(static_cast<std::size_t>(sizes.infoSize));  // header, masks, colour table: small
    std::unique_ptr<std::uint8_t[]> rows;
    try {
        // On huge pages when large: GetDIB's copy is its first touch.
        rows = allocateOnHugePages(static_cast<std::size_t>(sizes.imageSize));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
    if (!bitmap.GetDIB(dib.infoBlock.data(), rows.get())) return {};
    describe(dib, sizes.imageSize);
    dib.rows = std::make_unique<RowsInMemory>(std::move(rows), dib.stride, dib.height, dib.topDown);
    return dib;
}

// Takes the DIB over from a bitmap the caller is done with, which is left empty.
Dib takeDib(TBitmap& bitmap) {
    if (!bitmap.HasImage()) return {};
    const TBitmap::DibSizes sizes = checkedDibSizes(bitmap);
    Dib dib;
    dib.infoBlock.resize(static_cast<std::size_t>(sizes.infoSize));
    std::vector<std::uint8_t> rows = bitmap.TakeDIB(dib.infoBlock.data());
    describe(dib, sizes.imageSize);
    dib.rows = std::make_unique<RowsInMemory>(std::move(rows), dib.stride, dib.height, dib.topDown);
    return dib;
}

// The DIB of a 24- or 32-bit BMP file without bit fields, whose rows the writer reads from the file as it
// comes to them; the header is the one the loaded bitmap would give.
Dib streamDib(TStream& file, const BmpRows& layout) {
    Dib dib;
    dib.infoBlock.resize(40);
    put32le(dib.infoBlock.data(), 0, 40);                                                  // biSize
    put32le(dib.infoBlock.data(), 4, static_cast<std::uint32_t>(layout.header.biWidth));   // biWidth
    put32le(dib.infoBlock.data(), 8, static_cast<std::uint32_t>(layout.header.biHeight));  // biHeight
    put16le(dib.infoBlock.data(), 12, 1);                                                  // biPlanes
    put16le(dib.infoBlock.data(), 14, layout.header.biBitCount);                           // biBitCount
    put32le(dib.infoBlock.data(), 16, layout.header.biCompression);                        // biCompression
    describe(dib, layout.stride * layout.height);
    dib.rows = std::make_unique<RowsFromFile>(file, layout);
    return dib;
}

// A classic TIFF addresses its bytes with 32-bit offsets.
void checkFitsClassicTiff(std::uint64_t outOfLineBytes, std::uint64_t pixelBytes) {
    const std::uint64_t fileSize = kFileHeader.size() + outOfLineBytes + pixelBytes + kDirectoryBytes;
    if (fileSize > std::numeric_limits<std::uint32_t>::max()) throw EOutOfResources();
}

// ---- Palette kind ----

void writePaletteKind(TiffOutput& out, const Dib& dib) {
    const std::uint32_t colours = 1u << dib.bitCount;  // 2, 16 or 256
    const std::uint64_t rowBytes = (std::uint64_t{dib.width} * dib.bitCount + 7) / 8;
    const std::uint64_t pixelBytes = rowBytes * dib.height;
    checkFitsClassicTiff(6 * colours + 2 * kResolution.size() + kSoftware.size(), pixelBytes);

    // ColorMap: all red values, then all green, then all blue; each the colour byte shifted left by 8.
    // Entries the DIB's (shorter) colour table does not declare stay 0.
    std::vector<std::uint8_t> colourMap(6 * colours, 0);
    const std::uint64_t tableEntries = std::min<std::uint64_t>(colours, (dib.infoBlock.size() - 40) / 4);
    for (std::uint32_t i = 0; i < tableEntries; ++i) {
        const std::uint8_t* quad = dib.info() + 40 + 4 * i;  // blue, green, red, reserved
        put16le(colourMap.data(), 2 * i, std::uint32_t{quad[2]} << 8);
        put16le(colourMap.data(), 2 * (colours + i), std::uint32_t{quad[1]} << 8);
        put16le(colourMap.data(), 2 * (2 * colours + i), std::uint32_t{quad[0]} << 8);
    }

    Placement p;
    p.width = dib.width;
    p.height = dib.height;
    p.bitsPerSample = dib.bitCount;
    p.colours = colours;
    p.stripBytes = static_cast<std::uint32_t>(pixelBytes);
    out.put(kFileHeader.data(), kFileHeader.size());
    p.colourMap = out.put(colourMap.data(), colourMap.size());
    p.xResolution = out.put(kResolution.data(), kResolution.size());
    p.yResolution = out.put(kResolution.data(), kResolution.size());
    p.software = out.put(kSoftware.data(), kSoftware.size());
    p.stripOffset = out.put(dib.row(0), rowBytes);
    for (std::uint32_t y = 1; y < dib.height; ++y)
        out.append(dib.row(y), rowBytes);
    out.finish(paletteDirectory(p));
}

// ---- RGB kind ----

// The red, green and blue masks of a 16- or 32-bit DIB: stored after the header for BI_BITFIELDS,
// otherwise the fixed layouts (5-5-5 for 16 bits, 8-8-8 for 32).
ColourMasks masksOf(const Dib& dib) {
    if (dib.compression == BI_BITFIELDS && dib.infoBlock.size() >= 52)
        return {get32le(dib.info() + 40), get32le(dib.info() + 44), get32le(dib.info() + 48)};
    if (dib.bitCount == 16) return {0x7C00, 0x03E0, 0x001F};
    return {0x00FF0000, 0x0000FF00, 0x000000FF};
}

// Packs a 32-bit blue, green, red, x row into red, green, blue triples from the row's start. Pixel x's
// three bytes land at 3x..3x+2, before the 4x+4 where the next pixel starts, so nothing unread is
// overwritten.
void packRow32(std::uint8_t* row, std::uint32_t width) {
    for (std::uint32_t x = 0; x < width; ++x) {
        const std::uint8_t blue = row[4 * x];
        const std::uint8_t green = row[4 * x + 1];
        const std::uint8_t red = row[4 * x + 2];
        row[3 * x] = red;
        row[3 * x + 1] = green;
        row[3 * x + 2] = blue;
    }
}

void writeRgbKind(TiffOutput& out, const Dib& dib) {
    const std::uint64_t rowBytes = 3 * std::uint64_t{dib.width};
    const std::uint64_t pixelBytes = rowBytes * dib.height;
    checkFitsClassicTiff(2 * kResolution.size() + kRgbBitsPerSample.size() + kSoftware.size(), pixelBytes);

    Placement p;
    p.width = dib.width;
    p.height = dib.height;
    p.stripBytes = static_cast<std::uint32_t>(pixelBytes);
    out.put(kFileHeader.data(), kFileHeader.size());
    p.xResolution = out.put(kResolution.data(), kResolution.size());
    p.yResolution = out.put(kResolution.data(), kResolution.size());
    p.bitsPerSample = out.put(kRgbBitsPerSample.data(), kRgbBitsPerSample.size());
    p.software = out.put(kSoftware.data(), kSoftware.size());

    // 24 bits and plain 32 bits are rewritten in place in the fetched rows; other masks need a row of their
    // own. A 16-bit DIB goes through its masks whatever they are, even the 32-bit layout's: its rows hold
    // two bytes a pixel.
    const ColourMasks masks = masksOf(dib);
    const bool plainBgr = dib.bitCount == 24 ||
                          (dib.bitCount == 32 && masks == ColourMasks{0x00FF0000, 0x0000FF00, 0x000000FF});
    std::vector<std::uint8_t> unpacked(plainBgr ? 0 : rowBytes);
    BitmapInfoHeader masked;
    masked.biBitCount = dib.bitCount;
    masked.biCompression = BI_BITFIELDS;                     // the masks above, whatever the DIB declares
    static constexpr std::array<RGBQuad, 256> kNoColours{};  // masked pixels index no table
    const BgrRowReader maskedRows(masked, masks, kNoColours);

    for (std::uint32_t y = 0; y < dib.height; ++y) {
        std::uint8_t* row = dib.row(y);
        if (y + 1 < dib.height) dib.rows->prefetch(y + 1, plainBgr);
        const std::uint8_t* rgb = row;
        if (dib.bitCount == 24) {
            swapRedAndBlue(row, row, dib.width);
        } else if (plainBgr) {
            packRow32(row, dib.width);
        } else {
            maskedRows.read(row, static_cast<int>(dib.width), unpacked.data());
            swapRedAndBlue(unpacked.data(), unpacked.data(), dib.width);
            rgb = unpacked.data();
        }
        if (y == 0)
            p.stripOffset = out.put(rgb, rowBytes);
        else
            out.append(rgb, rowBytes);
    }
    out.finish(rgbDirectory(p));
}

void writeTiff(TStream& stream, const Dib& dib) {
    if (!dib.hasImage()) return;  // no image, or none that could be fetched: nothing is written

    TiffOutput out(stream);
    switch (dib.bitCount) {
    case 1:
    case 4:
    case 8:
        writePaletteKind(out, dib);
        return;
    case 16:
    case 24:
    case 32:
        writeRgbKind(out, dib);
        return;
    default:
        throw EInvalidGraphic(msg::BitmapNotValid);
    }
}

// Creates (or replaces) the file, then takes the DIB from `dib` and writes it.
template <class GetDib> void writeTiffFile(const std::string& path, GetDib dib) {
    TFileStream file(path, TFileStream::Mode::Create);
    GatheredWrites gathered(file);
    writeTiff(gathered, dib());
    gathered.flush();
}

}  // namespace

// ---- Public interface ----

void BitmapToTiffStream(TStream& stream, const TBitmap& bitmap) {
    writeTiff(stream, fetchDib(bitmap));
}

void BitmapToTiffFile(const std::string& path, const TBitmap& bitmap) {
    writeTiffFile(path, [&] { return fetchDib(bitmap); });
}

void BmpToTiffFile(TPicture& scratch, const std::string& source, const std::string& target) {
    scratch.Clear();
    // A 24- or 32-bit BMP file goes from file to file: its rows are read a block at a time as the writer
    // comes to them, so that reading the source, swapping red and blue and writing the target all work on
    // memory that stays in the processor's cache, and the whole bitmap is never loaded. Its headers are read
    // and checked as the load checks them, so every error still comes before the target exists. The scratch
    // picture is left as the other way leaves it, holding an empty bitmap.
    if (dynamic_cast<TBitmap*>(TPicture::NewGraphicFor(source).get()) != nullptr) {
        TFileStream file(source, TFileStream::Mode::OpenRead);
        // The writer takes these rows as they are stored, with no colour table or masks to look at. Emptying
        // the target must not empty the source under the reader.
        const std::optional<BmpRows> layout = rowsWorthReadingInBlocks(file, {24, 32});
        if (layout && !sameFile(source, target)) {
            scratch.Bitmap();
            writeTiffFile(target, [&] { return streamDib(file, *layout); });
            return;
        }
    }

    scratch.LoadFromFile(source);
    // Only a bitmap can be written; any other kind of picture is refused before the target exists.
    if (scratch.Graphic() != nullptr && dynamic_cast<const TBitmap*>(scratch.Graphic()) == nullptr)
        throw EInvalidGraphic(msg::BitmapNotValid);
    // The picture is not looked at again: its rows are handed to the writer, which swaps them in place,
    // instead of being copied into a buffer of the writer's own. The scratch picture is left empty.
    writeTiffFile(target, [&] { return takeDib(scratch.Bitmap()); });
}

}  // namespace tarnvell
