#include "imaging/bitmap/Bitmap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "imaging/bitmap/BmpReader.h"
#include "imaging/bitmap/BmpWriter.h"
#include "imaging/bitmap/Display.h"
#include "imaging/dib/DibInfo.h"
#include "imaging/dib/DibRowReader.h"
#include "imaging/dib/HalftonePalette.h"
#include "imaging/dib/PixelStore.h"
#include "imaging/io/Errors.h"
#include "imaging/io/Messages.h"
#include "imaging/io/Streams.h"

namespace tarnvell {

namespace {

constexpr int kDeviceBitCount = display::kPlanes * display::kBitsPerPixel;

// The headers a DIB can be made from: a known form of rows (isKnownDibForm), one plane, a colour table of
// at most 256 entries. Run-length images are decoded by the reader into device-dependent bitmaps and never
// come here.
void checkDibFormat(const BitmapInfoHeader& header) {
    if (header.biPlanes != 1 || isRunLength(header) || !isKnownDibForm(header) || header.biClrUsed > 256)
        throw EInvalidGraphic(Refusal::DibForm);
}

std::size_t colourCount(const BitmapInfoHeader& header) {
    if (header.biBitCount <= 8 && header.biClrUsed == 0) return std::size_t{1} << header.biBitCount;
    return header.biClrUsed;
}

// White is every bit set, for every depth, except the display's fourth byte, which stays 0. Bits past
// the last pixel of a row stay 0 as well.
void fillWhite(std::vector<std::uint8_t>& store, std::size_t stride, int width, int bitCount, bool device) {
    const std::size_t rows = store.size() / stride;
    const std::size_t bits = std::size_t(width) * std::size_t(bitCount);
    for (std::size_t y = 0; y < rows; ++y) {
        std::uint8_t* row = store.data() + y * stride;
        std::memset(row, 0xFF, bits / 8);
        if (bits % 8 != 0) row[bits / 8] = static_cast<std::uint8_t>(0xFF << (8 - bits % 8));
        if (device)
            for (int x = 0; x < width; ++x)
                row[4 * std::size_t(x) + 3] = 0;
    }
}

// Copies the first `bits` bits of a row, leaving the rest of the target byte as it was.
void copyBits(std::uint8_t* to, const std::uint8_t* from, std::size_t bits) {
    std::memcpy(to, from, bits / 8);
    if (bits % 8 != 0) {
        const auto keep = static_cast<std::uint8_t>(0xFF >> (bits % 8));
        to[bits / 8] = static_cast<std::uint8_t>((to[bits / 8] & keep) | (from[bits / 8] & ~keep));
    }
}

}  // namespace

BitmapInfoHeader deviceDibHeader(int width, int height) {
    BitmapInfoHeader header;
    header.biWidth = width;
    header.biHeight = height;
    header.biBitCount = static_cast<std::uint16_t>(kDeviceBitCount);
    header.biSizeImage = static_cast<std::uint32_t>(dibStride(width, kDeviceBitCount) * std::size_t(height));
    return header;
}

// ---- Construction, copies ----

TBitmap::TBitmap() : header_(deviceDibHeader(0, 0)) {}

TBitmap::TBitmap(const TBitmap& other)
    : TGraphic(other), deviceDependent_(other.deviceDependent_), header_(other.header_), masks_(other.masks_),
      colourTable_(other.colourTable_), pixels_(copyPixelStore(other.pixels_)) {}

TBitmap& TBitmap::operator=(const TBitmap& other) {
    if (this != &other) {
        TBitmap copy(other);  // a copy that fails leaves this bitmap as it was
        *this = std::move(copy);
    }
    return *this;
}

TBitmap::TBitmap(TBitmap&& other) noexcept
    : TGraphic(std::move(other)), deviceDependent_(other.deviceDependent_), header_(other.header_),
      masks_(other.masks_), colourTable_(std::move(other.colourTable_)), pixels_(std::move(other.pixels_)) {
    other.clear();
}

TBitmap& TBitmap::operator=(TBitmap&& other) noexcept {
    if (this != &other) {
        deviceDependent_ = other.deviceDependent_;
        header_ = other.header_;
        masks_ = other.masks_;
        colourTable_ = std::move(other.colourTable_);
        pixels_ = std::move(other.pixels_);
        other.clear();
    }
    return *this;
}

TBitmap::~TBitmap() = default;

void TBitmap::clear() noexcept {
    deviceDependent_ = true;
    header_ = deviceDibHeader(0, 0);
    masks_ = {};
    colourTable_.clear();
    pixels_.clear();
}

void TBitmap::setColourTable(std::vector<RGBQuad> table) {
    colourTable_ = std::move(table);
}

TBitmap TBitmap::fromDib(const BitmapInfoHeader& header, const ColourMasks& masks,
                         std::vector<RGBQuad> colourTable, std::vector<std::uint8_t> pixels) {
    checkDibFormat(header);
    // |biHeight| in 64 bits: the height may be -2^31.
    const std::size_t bytes =
        checkedPixelStoreSize(header.biWidth, std::abs(std::int64_t{header.biHeight}), header.biBitCount);
    colourTable.resize(colourCount(header));  // at most 256 entries, zero past those handed in
    fitPixelStore(pixels, bytes);

    TBitmap bitmap;
    bitmap.deviceDependent_ = false;
    bitmap.header_ = header;
    bitmap.header_.biSize = kInfoHeaderSize;
    bitmap.header_.biSizeImage = static_cast<std::uint32_t>(bytes);  // bytes <= kMaxPixelBytes
    if (header.biCompression == BI_BITFIELDS) bitmap.masks_ = masks;
    bitmap.setColourTable(std::move(colourTable));
    bitmap.pixels_ = std::move(pixels);
    return bitmap;
}

TBitmap TBitmap::fromDevicePixels(int width, int height, std::vector<std::uint8_t> pixels) {
    const std::size_t bytes = checkedPixelStoreSize(width, height, kDeviceBitCount);
    fitPixelStore(pixels, bytes);
    for (std::size_t i = 3; i < bytes; i += 4)
        pixels[i] = 0;  // the display's fourth byte is 0

    TBitmap bitmap;
    bitmap.header_ = deviceDibHeader(width, height);
    bitmap.pixels_ = std::move(pixels);
    return bitmap;
}

// ---- Files ----

void TBitmap::LoadFromStream(TStream& stream) {
    *this = BmpReader(stream).bitmap();  // the bitmap changes only once the whole file has been read
}

void TBitmap::SaveToFile(const std::string& path) const {
    TFileStream stream(path, TFileStream::Mode::Create);
    SaveToStream(stream);
}

void TBitmap::SaveToStream(TStream& stream) const {
    if (!HasImage()) return;  // an empty bitmap writes nothing
    // A device-dependent bitmap is written as the DIB of its own depth that its layout describes.
    writeBmpHeaders(stream, Layout());
    stream.writeBuffer(Pixels());  // the pixel array exactly as stored, in one write
}

// ---- Size and format ----

bool TBitmap::Empty() const {
    return pixels_.empty();
}

int TBitmap::Width() const {
    return header_.biWidth;
}

int TBitmap::Height() const {
    return std::abs(header_.biHeight);  // every header we keep has |biHeight| <= kMaxBitmapSide
}

void TBitmap::SetWidth(int width) {
    SetSize(width, Height());
}

void TBitmap::SetHeight(int height) {
    SetSize(Width(), height);
}

void TBitmap::SetSize(int width, int height) {
    if (width == Width() && height == Height()) return;
    const int bitCount = header_.biBitCount;
    std::vector<std::uint8_t> store = allocatePixelStore(width, height, bitCount);
    const std::size_t stride = dibStride(width, bitCount);
    if (!store.empty()) {
        fillWhite(store, stride, width, bitCount, deviceDependent_);
        // The old image goes into the top-left corner; the new store is bottom-up.
        const int rows = std::min(height, Height());
        const std::size_t bits = std::size_t(std::min(width, Width())) * std::size_t(bitCount);
        for (int y = 0; y < rows && !pixels_.empty(); ++y)
            copyBits(store.data() + std::size_t(height - 1 - y) * stride,
                     pixels_.data() + storedRow(y) * Stride(), bits);
    }
    header_.biWidth = width;
    header_.biHeight = height;
    header_.biSizeImage = static_cast<std::uint32_t>(store.size());
    pixels_ = std::move(store);
}

TPixelFormat TBitmap::PixelFormat() const {
    return pixelFormatOf(deviceDependent_, header_, masks_);
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
    if (format == PixelFormat()) return;
    if (format != TPixelFormat::pf8bit && format != TPixelFormat::pf24bit)
        throw EInvalidGraphic(msg::InvalidPixelFormat);
    const int bitCount = format == TPixelFormat::pf8bit ? 8 : 24;
    const int width = Width();
    const int height = Height();

    BitmapInfoHeader header;
    header.biWidth = width;
    header.biHeight = height;
    header.biBitCount = static_cast<std::uint16_t>(bitCount);
    std::vector<RGBQuad> table = bitCount == 8 ? halftonePalette() : std::vector<RGBQuad>{};
    std::vector<std::uint8_t> store = allocatePixelStore(width, height, bitCount);
    header.biSizeImage = static_cast<std::uint32_t>(store.size());

    if (!store.empty()) {
        const DibRowReader reader(Layout(), ChannelOrder::BlueFirst);
        const std::size_t stride = dibStride(width, bitCount);
        std::vector<std::uint8_t> bgr(bitCount == 8 ? 3 * std::size_t(width) : 0);
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* from = pixels_.data() + storedRow(y) * Stride();
            std::uint8_t* to = store.data() + std::size_t(height - 1 - y) * stride;
            if (bitCount == 24) {
                reader.read(from, to);
                continue;
            }
            reader.read(from, bgr.data());
            for (std::size_t x = 0; x < std::size_t(width); ++x)
                to[x] = nearestHalftoneIndex(bgr[3 * x], bgr[3 * x + 1], bgr[3 * x + 2]);
        }
    }

    deviceDependent_ = false;
    header_ = header;
    masks_ = {};
    setColourTable(std::move(table));
    pixels_ = std::move(store);
}

void TBitmap::SetPalette(const std::vector<RGBQuad>& colours) {
    if (deviceDependent_ || header_.biBitCount > 8) return;  // only indexed DIBs have a colour table to set
    const std::size_t count = std::min(colours.size(), std::size_t{1} << header_.biBitCount);
    std::vector<RGBQuad> table(std::max(colourTable_.size(), count));  // entries past the palette are 0
    for (std::size_t i = 0; i < count; ++i)
        table[i] = {colours[i].rgbBlue, colours[i].rgbGreen, colours[i].rgbRed, 0};
    if (header_.biClrUsed != 0) header_.biClrUsed = static_cast<std::uint32_t>(table.size());
    setColourTable(std::move(table));
}

// ---- Pixels ----

void TBitmap::checkRow(int row) const {
    if (row < 0 || row >= Height() || pixels_.empty())
        throw EInvalidGraphicOperation(msg::ScanLineOutOfRange);
}

std::size_t TBitmap::storedRow(int row) const {
    return std::size_t(header_.biHeight < 0 ? row : Height() - 1 - row);
}

std::uint8_t* TBitmap::ScanLine(int row) {
    checkRow(row);
    deviceDependent_ = false;  // the store already has the layout of the DIB it turns into
    return pixels_.data() + storedRow(row) * Stride();
}

const std::uint8_t* TBitmap::ScanLine(int row) const {
    checkRow(row);
    return pixels_.data() + storedRow(row) * Stride();
}

// ---- The DIB ----

bool TBitmap::IsDeviceDependent() const {
    return deviceDependent_;
}

bool TBitmap::HasImage() const {
    return !pixels_.empty();
}

BitmapInfoHeader TBitmap::Header() const {
    return header_;
}

const ColourMasks& TBitmap::Masks() const {
    return masks_;
}

const std::vector<RGBQuad>& TBitmap::ColourTable() const {
    return colourTable_;
}

DibLayout TBitmap::Layout() const {
    return {header_, masks_, colourTable_};
}

std::size_t TBitmap::Stride() const {
    return dibStride(header_.biWidth, header_.biBitCount);
}

const std::vector<std::uint8_t>& TBitmap::Pixels() const {
    return pixels_;
}

TBitmap::DibSizes TBitmap::GetDIBSizes() const {
    return {dibInfoSize(header_, colourTable_), std::uint64_t{Stride()} * std::uint64_t(Height())};
}

bool TBitmap::GetDIB(std::uint8_t* info, std::uint8_t* bits) const {
    if (!HasImage()) return false;
    putDibInfo(info, header_, masks_, colourTable_);
    std::memcpy(bits, pixels_.data(), pixels_.size());
    return true;
}

}  // namespace tarnvell
