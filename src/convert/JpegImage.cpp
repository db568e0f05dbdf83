#include "convert/JpegImage.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <utility>

#include "convert/JpegDecompressor.h"
#include "imaging/bitmap/Bitmap.h"
#include "imaging/dib/PixelStore.h"
#include "imaging/graphics/Picture.h"
#include "imaging/io/Errors.h"
#include "imaging/io/Streams.h"

namespace tarnvell {

namespace {

// The decoding depth, fixed at start-up; conversions on other threads only read it.
std::atomic<bool> decodeTo8Bit{false};

// The bitmap's rows from the top image row down, whichever order they are stored in.
jpeg::ImageRows rowsOf(TBitmap& bitmap) {
    std::uint8_t* top = bitmap.ScanLine(0);
    const std::ptrdiff_t step = bitmap.Height() > 1 ? bitmap.ScanLine(1) - top : 0;
    return {top, step};
}

}  // namespace

void setJpegDecodeTo8Bit(bool set) {
    decodeTo8Bit.store(set, std::memory_order_relaxed);
}

bool jpegDecodeTo8Bit() {
    return decodeTo8Bit.load(std::memory_order_relaxed);
}

void registerJpegPictureFormats() {
    const auto make = [] { return std::unique_ptr<TGraphic>(std::make_unique<TJPEGImage>()); };
    TPicture::RegisterFileFormat("jpeg", "JPEG Image File", make);
    TPicture::RegisterFileFormat("jpg", "JPEG Image File", make);
}

// The JPEG loading stage: the data is read whole, and a header pass reports a damaged header before any
// decoding. Empty data passes; decoding reports it.
void TJPEGImage::LoadFromStream(TStream& stream) {
    std::vector<std::uint8_t> bytes;
    try {
        bytes.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, stream.remaining())));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
    stream.readBuffer(bytes.data(), bytes.size());
    int width = 0;
    int height = 0;
    if (!bytes.empty()) {
        jpeg::JpegDecompressor header(bytes.data(), bytes.size());
        header.readHeader();
        width = header.imageWidth();
        height = header.imageHeight();
    }
    data_ = std::move(bytes);
    width_ = width;
    height_ = height;
}

int TJPEGImage::Width() const {
    return width_;
}

int TJPEGImage::Height() const {
    return height_;
}

namespace jpeg {

DibLayout decodedLayout(const JpegDecompressor& decompressor) {
    DibLayout layout;
    layout.header.biWidth = decompressor.outputWidth();
    layout.header.biHeight = decompressor.outputHeight();
    layout.header.biBitCount = static_cast<std::uint16_t>(decompressor.quantised() ? 8 : 24);
    // applySettings checked the output against the bitmap limits: the image size fits 32 bits.
    layout.header.biSizeImage = static_cast<std::uint32_t>(layout.stride() * layout.height());
    if (decompressor.quantised()) {
        layout.colourTable = decompressor.palette();
        layout.colourTable.resize(256);  // an 8-bit table without a declared count holds 256 entries
    }
    return layout;
}

}  // namespace jpeg

// The JPEG decoding stage.
TBitmap TJPEGImage::decode() const {
    jpeg::JpegDecompressor decompressor(data_.data(), data_.size());
    decompressor.readHeader();
    decompressor.applySettings(jpegDecodeTo8Bit());
    decompressor.start();

    // Made straight from its parts, as every pixel is written below: no white fill first.
    const DibLayout layout = jpeg::decodedLayout(decompressor);
    const BitmapInfoHeader& header = layout.header;
    TBitmap bitmap = TBitmap::fromDib(header, ColourMasks{}, layout.colourTable,
                                      allocatePixelStore(header.biWidth, header.biHeight, header.biBitCount));

    decompressor.readRows(rowsOf(bitmap));
    decompressor.finish();
    return bitmap;
}

}  // namespace tarnvell
