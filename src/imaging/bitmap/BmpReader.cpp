// Reading a BMP file, section by section: the file header, the info header, the masks and colour table, then
// the pixels. Reading only reads; each check judges what was read before the next section is touched, so a
// file fails at the first section that is wrong.

#include "imaging/bitmap/BmpReader.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <optional>
#include <vector>

#include "imaging/bitmap/Bitmap.h"
#include "imaging/bitmap/Display.h"
#include "imaging/dib/BmpFormat.h"
#include "imaging/dib/PixelStore.h"
#include "imaging/io/ByteOrder.h"
#include "imaging/io/ConversionLog.h"
#include "imaging/io/Errors.h"
#include "imaging/io/Messages.h"
#include "imaging/io/Streams.h"

namespace tarnvell {
namespace {

constexpr std::uint32_t kMaxColours = 256;

[[noreturn]] void refuse(Refusal refusal) {
    throw EInvalidGraphic(refusal);
}

// ---- File header ----

struct BmpFileHeader {
    std::int64_t start = 0;  // stream position of the file's first byte, which bfOffBits counts from
    std::uint16_t type = 0;
    std::uint32_t offBits = 0;  // bfOffBits: where the pixels start
};

BmpFileHeader readFileHeader(TStream& in) {
    BmpFileHeader file;
    file.start = in.position();
    std::uint8_t bytes[kFileHeaderSize];
    in.readBuffer(bytes, sizeof bytes);
    file.type = get16le(bytes + 0);      // bfType; bfSize (2) and the reserved words (6, 8) are not used
    file.offBits = get32le(bytes + 10);  // bfOffBits
    return file;
}

void checkFileHeader(const BmpFileHeader& file) {
    if (file.type != kBitmapFileType) refuse(Refusal::BmpFileType);
}

// ---- Info header ----

struct BmpInfo {
    std::uint32_t headerSize = 0;  // as the file gives it: 12 for OS/2, 40, 108, 124, ...
    BitmapInfoHeader header;       // 40 bytes, built from an OS/2 header, or the first 40 of a longer one
    ColourMasks masks{};
    std::vector<RGBQuad> colourTable;

    bool os2() const { return headerSize == kCoreHeaderSize; }
    std::uint64_t absHeight() const {
        return static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(header.biHeight)));
    }
    // Bytes per stored row (dibStride); 0 for a width below 1.
    std::uint64_t stride() const { return dibStride(std::max(header.biWidth, 0), header.biBitCount); }
};

BmpInfo readInfoHeader(TStream& in) {
    BmpInfo info;
    std::uint8_t sizeField[4];
    in.readBuffer(sizeField, sizeof sizeField);
    info.headerSize = get32le(sizeField);
    BitmapInfoHeader& h = info.header;

    if (info.headerSize == kCoreHeaderSize) {
        std::uint8_t core[8];
        in.readBuffer(core, sizeof core);
        h.biWidth = get16le(core + 0);     // bcWidth, unsigned
        h.biHeight = get16le(core + 2);    // bcHeight, unsigned: always bottom-up
        h.biPlanes = get16le(core + 4);    // bcPlanes
        h.biBitCount = get16le(core + 6);  // bcBitCount
    } else if (info.headerSize >= kInfoHeaderSize) {
        // The whole header must be there before any of it counts; only its first 52 bytes are kept.
        if (static_cast<std::int64_t>(info.headerSize) - 4 > in.remaining()) throw EReadError();
        std::uint8_t bytes[kMaskedHeaderSize] = {};
        const std::uint32_t kept = std::min(info.headerSize, kMaskedHeaderSize);
        in.readBuffer(bytes + 4, kept - 4);
        h.biWidth = static_cast<std::int32_t>(get32le(bytes + 4));
        h.biHeight = static_cast<std::int32_t>(get32le(bytes + 8));
        h.biPlanes = get16le(bytes + 12);
        h.biBitCount = get16le(bytes + 14);
        h.biCompression = get32le(bytes + 16);
        h.biSizeImage = get32le(bytes + 20);
        h.biXPelsPerMeter = static_cast<std::int32_t>(get32le(bytes + 24));
        h.biYPelsPerMeter = static_cast<std::int32_t>(get32le(bytes + 28));
        h.biClrUsed = get32le(bytes + 32);
        h.biClrImportant = get32le(bytes + 36);
        if (info.headerSize >= kMaskedHeaderSize) {
            // V2 and later headers carry the red, green and blue masks at 40, 44 and 48; a header of 41 to 51
            // bytes has no room for them, and its bit-field image has masks of 0.
            info.masks = {get32le(bytes + 40), get32le(bytes + 44), get32le(bytes + 48)};
        }
        if (info.headerSize > kept) in.seek(in.position() + (info.headerSize - kept));
    }
    // Other sizes are not a header we know; checkInfoHeader refuses them before anything else is read.

    h.biSize = kInfoHeaderSize;
    if (h.biClrUsed == 0 && (h.biBitCount == 1 || h.biBitCount == 4 || h.biBitCount == 8)) {
        h.biClrUsed = std::uint32_t{1} << h.biBitCount;  // 2, 16 or 256 colours
    }
    return info;
}

void checkInfoHeader(const BmpInfo& info) {
    if (info.headerSize != kCoreHeaderSize && info.headerSize < kInfoHeaderSize)
        refuse(Refusal::BmpHeaderSize);
    if (info.header.biPlanes != 1) refuse(Refusal::BmpPlanes);
    // The colour table holds at most 256 entries.
    if (info.header.biClrUsed > kMaxColours) refuse(Refusal::BmpColours);
}

// ---- Masks and colour table ----

void readMasksAndColours(BmpInfo& info, TStream& in) {
    const BitmapInfoHeader& h = info.header;
    if (info.headerSize == kInfoHeaderSize && (h.biBitCount == 16 || h.biBitCount == 32) &&
        h.biCompression == BI_BITFIELDS) {
        std::uint8_t masks[12];
        in.readBuffer(masks, sizeof masks);
        info.masks = {get32le(masks + 0), get32le(masks + 4), get32le(masks + 8)};
    }

    // The entries stand right after the header and masks; for images deeper than 8 bits a declared table is
    // read all the same and kept, though no pixel refers to it.
    const std::size_t entrySize = info.os2() ? 3 : 4;
    std::vector<std::uint8_t> entries(h.biClrUsed * entrySize);  // at most 256 x 4 bytes
    in.readBuffer(entries.data(), entries.size());
    info.colourTable.resize(h.biClrUsed);
    for (std::size_t i = 0; i < info.colourTable.size(); ++i) {
        const std::uint8_t* entry = entries.data() + i * entrySize;
        info.colourTable[i] = {entry[0], entry[1], entry[2], entrySize == 4 ? entry[3] : std::uint8_t{0}};
    }
}

// ---- Pixel layout ----

// The forms a bitmap is made from. Sizes are judged when the pixel store is allocated (PixelStore.h).
void checkPixelLayout(const BmpInfo& info) {
    const BitmapInfoHeader& h = info.header;
    if (!isKnownDibForm(h)) refuse(Refusal::BmpForm);
    if (h.biWidth <= 0 || h.biHeight == 0) refuse(Refusal::BmpSides);
}

// ---- Pixels ----

// Room for compressed data, at most the rest of the file.
std::vector<std::uint8_t> compressedBuffer(std::uint64_t count) {
    try {
        return std::vector<std::uint8_t>(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        throw EOSError(ENOMEM);
    }
}

static_assert(display::kBitsPerPixel == 32, "run-length images are decoded into the display's 32-bit pixels");

// Decodes BI_RLE8 or BI_RLE4 data, bottom row first, handing each pixel the codes give to `store(x, y,
// colour)` with x < width and y < height; rows come in order from the bottom up, and within a row x only
// grows, so each pixel is handed at most once. Pixels the codes skip (end of line, delta, end of bitmap, data
// that end early) are not handed: they stay black. Pixels that fall right of the row are dropped (some
// writers encode the row padding too); decoding ends at the end-of-bitmap code, at the end of the data, or
// once it has passed the top row.
template <class Store>
void decodeRunLength(const std::vector<std::uint8_t>& data, bool fourBit, const std::vector<RGBQuad>& colours,
                     std::uint64_t width, std::uint64_t height, Store&& store) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    const auto put = [&](std::uint8_t index) {
        if (x < width && y < height) store(x, y, index < colours.size() ? colours[index] : RGBQuad{});
        ++x;
    };

    // The data ran out before the end-of-bitmap code and before the last pixel.
    const auto endedEarly = [&] {
        if (y < height && !(y + 1 == height && x >= width)) ConversionLog::warn(msg::RunLengthEndsEarly);
    };
    std::size_t at = 0;
    while (at + 2 <= data.size() && y < height) {
        const std::uint8_t count = data[at];
        const std::uint8_t value = data[at + 1];
        at += 2;
        if (count != 0) {
            // Encoded run: `count` pixels of one index, or for RLE4 of the two nibbles in turn.
            for (unsigned i = 0; i < count; ++i) {
                put(fourBit ? ((i & 1) == 0 ? value >> 4 : value & 0x0F) : value);
            }
        } else if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of bitmap
            return;
        } else if (value == 2) {  // delta: right and up by the next two bytes
            if (at + 2 > data.size()) return endedEarly();
            x += data[at];
            y += data[at + 1];
            at += 2;
        } else {
            // Absolute run of `value` pixels, padded to a 16-bit boundary.
            const std::size_t bytes = fourBit ? (value + 1u) / 2 : value;
            const std::size_t available = std::min(bytes, data.size() - at);
            for (unsigned i = 0; i < value; ++i) {
                const std::size_t byte = fourBit ? i / 2 : i;
                if (byte >= available) return endedEarly();
                const std::uint8_t stored = data[at + byte];
                put(fourBit ? ((i & 1) == 0 ? stored >> 4 : stored & 0x0F) : stored);
            }
            at += bytes + (bytes & 1);
        }
    }
    endedEarly();
}

// The stream offset bfOffBits points at, if it lies inside the file at or after `from`; nullopt for an
// offset that cannot be where the pixels start (0, inside what was already read, at or past the end).
std::optional<std::int64_t> offBitsAtOrAfter(const BmpFileHeader& file, std::int64_t from,
                                             const TStream& in) {
    const std::int64_t at = file.start + file.offBits;
    if (at < from || at >= in.size()) return std::nullopt;
    return at;
}

// An OS/2 header declares no colour count, so a 1-, 4- or 8-bit image has 2, 16 or 256 three-byte entries.
// Some writers store fewer and put the pixels right after them, with bfOffBits pointing there: when
// bfOffBits leaves room for fewer entries than that, the table holds the whole entries that fit (at least
// one), and pixels of the indices past it are black, as for any short colour table.
void fitOs2ColourCount(BmpInfo& info, const BmpFileHeader& file, const TStream& in) {
    BitmapInfoHeader& h = info.header;
    if (!info.os2() || !(h.biBitCount == 1 || h.biBitCount == 4 || h.biBitCount == 8)) return;
    const std::int64_t tableAt = file.start + kFileHeaderSize + kCoreHeaderSize;
    const std::optional<std::int64_t> pixelsAt = offBitsAtOrAfter(file, tableAt, in);
    if (!pixelsAt) return;
    const auto fits = static_cast<std::uint64_t>(*pixelsAt - tableAt) / 3;
    if (fits < h.biClrUsed) h.biClrUsed = static_cast<std::uint32_t>(std::max<std::uint64_t>(fits, 1));
}

// The headers, masks and colour table, each section checked before the next is read; the stream is left at
// the first pixel byte: where bfOffBits points if that is at or past the end of the colour table and
// inside the file, otherwise directly after the colour table.
BmpInfo readHeaders(TStream& in) {
    const BmpFileHeader file = readFileHeader(in);
    checkFileHeader(file);
    BmpInfo info = readInfoHeader(in);
    checkInfoHeader(info);
    fitOs2ColourCount(info, file, in);
    readMasksAndColours(info, in);
    checkPixelLayout(info);
    if (const std::optional<std::int64_t> pixelsAt = offBitsAtOrAfter(file, in.position(), in))
        in.seek(*pixelsAt);
    return info;
}

// The bits per pixel of the store the image loads into: run-length images are decoded to the display's.
int storeBitCount(const BitmapInfoHeader& h) {
    return isRunLength(h) ? display::kBitsPerPixel : h.biBitCount;
}

// How many of the image's pixel bytes (biSizeImage) the stream holds from its position on, the first pixel
// byte: a file that ends early supplies fewer of them. Fills in biSizeImage where the file need not
// give it.
std::uint64_t pixelBytesInStream(BitmapInfoHeader& h, std::uint64_t stride, std::uint64_t absHeight,
                                 const TStream& in) {
    // Stored only for compressed and bit-field images. The store's size has been checked first, so
    // stride x height is at most kMaxPixelBytes (1 GiB) and fits 32 bits.
    if (h.biSizeImage == 0 || h.biCompression == BI_RGB)
        h.biSizeImage = static_cast<std::uint32_t>(stride * absHeight);
    const auto remaining = static_cast<std::uint64_t>(std::max<std::int64_t>(in.remaining(), 0));
    return std::min<std::uint64_t>(remaining, h.biSizeImage);
}

}  // namespace

BmpReader::BmpReader(TStream& stream) : stream_(stream) {
    if (stream.remaining() <= 0) return;
    BmpInfo info = readHeaders(stream);
    BitmapInfoHeader& h = info.header;
    // The bitmap limits, judged before anything of that size is allocated.
    const std::uint64_t storeBytes =
        checkedPixelStoreSize(h.biWidth, static_cast<std::int64_t>(info.absHeight()), storeBitCount(h));
    pixels_.file = &stream;
    pixels_.at = stream.position();
    pixels_.bytesInFile = pixelBytesInStream(h, info.stride(), info.absHeight(), stream);
    empty_ = false;
    runLength_ = isRunLength(h);
    if (!runLength_) {
        // Rows the file does not hold in full take colour 0 (bytes of 0), from the end of the pixel data.
        pixels_.stride = info.stride();
        pixels_.rows = info.absHeight();
        pixels_.noteEnd(pixels_.bytesInFile);
    }

    if (runLength_) {
        // Decoded into the display's pixels, bottom-up, whatever the header says of colours.
        layout_.header = deviceDibHeader(h.biWidth, static_cast<int>(info.absHeight()));
        fourBitRuns_ = h.biCompression == BI_RLE4;
        runLengthColours_ = std::move(info.colourTable);
        return;
    }
    // Stored rows: the layout the bitmap made of them states (TBitmap::fromDib).
    pixels_.bytesInFile = std::min(pixels_.bytesInFile, storeBytes);
    layout_.header = h;
    layout_.header.biSizeImage = static_cast<std::uint32_t>(storeBytes);  // at most kMaxPixelBytes
    if (h.biCompression == BI_BITFIELDS) layout_.masks = info.masks;
    layout_.colourTable = std::move(info.colourTable);
}

std::unique_ptr<RowSource> BmpReader::rows() const {
    if (empty_) return nullptr;
    if (runLength_) return std::make_unique<BitmapRows>(runLengthBitmap());
    return std::make_unique<FileRows>(pixels_, layout_);
}

TBitmap BmpReader::bitmap() const {
    if (empty_) return TBitmap();
    if (runLength_) return runLengthBitmap();
    const BitmapInfoHeader& h = layout_.header;
    std::vector<std::uint8_t> pixels =
        allocatePixelStore(h.biWidth, static_cast<std::int64_t>(layout_.height()), h.biBitCount);
    pixels_.read(0, pixels.size(), pixels.data());  // one read, straight into the pixel array
    return TBitmap::fromDib(h, layout_.masks, layout_.colourTable, std::move(pixels));
}

TBitmap BmpReader::runLengthBitmap() const {
    // The store is allocated first: past the platform's memory it is refused before the compressed data are.
    const auto width = static_cast<std::int64_t>(layout_.width());
    const auto height = static_cast<std::int64_t>(layout_.height());
    std::vector<std::uint8_t> pixels = allocatePixelStore(width, height, display::kBitsPerPixel);
    const std::vector<std::uint8_t> data = runLengthData();
    // Into 32-bit blue, green, red, 0 pixels; nothing is ever written outside the store.
    decodeRunLength(data, fourBitRuns_, runLengthColours_, layout_.width(), layout_.height(),
                    [&](std::uint64_t x, std::uint64_t y, RGBQuad colour) {
                        std::uint8_t* pixel = pixels.data() + (y * layout_.width() + x) * 4;
                        pixel[0] = colour.rgbBlue;
                        pixel[1] = colour.rgbGreen;
                        pixel[2] = colour.rgbRed;
                        pixel[3] = 0;
                    });
    return TBitmap::fromDevicePixels(static_cast<int>(width), static_cast<int>(height), std::move(pixels));
}

std::vector<std::uint8_t> BmpReader::runLengthData() const {
    std::vector<std::uint8_t> data = compressedBuffer(pixels_.bytesInFile);  // no more than the file holds
    stream_.seek(pixels_.at);
    data.resize(stream_.read(data.data(), data.size()));
    return data;
}

std::uint64_t BmpReader::runLengthBytes() const {
    return runLength_ ? pixels_.bytesInFile : 0;
}

void BmpReader::decodeRunLengthRows(std::span<const std::uint64_t> wanted, const RowTaker& take) const {
    if (!runLength_) return;
    const std::uint64_t width = layout_.width();
    const std::uint64_t height = layout_.height();
    const std::vector<std::uint8_t> data = runLengthData();
    // The decoder goes from the bottom row up: the wanted rows are met from the last to the first. One row
    // is held, the next wanted one; every wanted row below the decoder's row is handed over as it stands.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 4);  // width x 4 <= kMaxPixelBytes
    // wanted[next - 1] is the row held.
    std::size_t next = wanted.size();
    const auto bottomUp = [&](std::size_t index) { return height - 1 - wanted[index - 1]; };
    const auto handBelow = [&](std::uint64_t y) {
        while (next > 0 && bottomUp(next) < y) {
            take(next - 1, row.data());
            std::fill(row.begin(), row.end(), std::uint8_t{0});
            --next;
        }
    };
    decodeRunLength(data, fourBitRuns_, runLengthColours_, width, height,
                    [&](std::uint64_t x, std::uint64_t y, RGBQuad colour) {
                        handBelow(y);
                        if (next == 0 || bottomUp(next) != y) return;
                        std::uint8_t* pixel = row.data() + x * 4;
                        pixel[0] = colour.rgbBlue;
                        pixel[1] = colour.rgbGreen;
                        pixel[2] = colour.rgbRed;
                    });
    handBelow(height);
}

}  // namespace tarnvell
