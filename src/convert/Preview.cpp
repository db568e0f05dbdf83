// The facts and a thumbnail of a source, read in the steps its conversion reads it: the same checks raise the
// same exceptions, and only then is the picture reduced, a row at a time, into the thumbnail.

#include "convert/Preview.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "convert/JpegDecompressor.h"
#include "convert/JpegImage.h"
#include "imaging/bitmap/BmpReader.h"
#include "imaging/bitmap/Display.h"
#include "imaging/bitmap/RowSource.h"
#include "imaging/dib/DibRowReader.h"
#include "imaging/graphics/Icon.h"
#include "imaging/graphics/IconDecoder.h"
#include "imaging/graphics/Picture.h"
#include "imaging/io/ByteOrder.h"
#include "imaging/io/Errors.h"
#include "imaging/io/Messages.h"
#include "imaging/io/Streams.h"

namespace tarnvell {

const char* sourceKindText(SourceKind kind) {
    switch (kind) {
    case SourceKind::Jpeg:
        return "JPEG";
    case SourceKind::Icon:
        return "ICO";
    case SourceKind::Bmp:
        break;
    }
    return "BMP";
}

namespace {

// ---- Reducing rows into the thumbnail ----

// Averages the pixels of a picture's rows into a thumbnail whose longest side is at most `maxSide`: each
// thumbnail pixel is the mean of the picture's pixels that fall into it, of the rows handed in. A caller
// may hand in every row (a JPEG file's, decoded anyway) or only the one row sampleRow names for each
// thumbnail row (a BMP file's, read on their own). Holds nothing of the size of the picture but a table of
// its columns.
class Reducer {
public:
    Reducer(std::uint64_t width, std::uint64_t height, int maxSide) : height_(height) {
        const std::uint64_t longest = std::max(width, height);
        const auto side = static_cast<std::uint64_t>(maxSide);
        // Sides below 2^31 and maxSide below 2^31: the products stay below 2^62.
        outWidth_ =
            longest <= side ? width : std::max<std::uint64_t>(1, (width * side + longest / 2) / longest);
        outHeight_ =
            longest <= side ? height : std::max<std::uint64_t>(1, (height * side + longest / 2) / longest);
        columnOf_.resize(static_cast<std::size_t>(width));
        for (std::uint64_t x = 0; x < width; ++x)
            columnOf_[static_cast<std::size_t>(x)] = static_cast<std::uint32_t>(x * outWidth_ / width);
        sums_.assign(static_cast<std::size_t>(outWidth_ * outHeight_ * 3), 0);
        counts_.assign(static_cast<std::size_t>(outWidth_ * outHeight_), 0);
    }

    std::uint64_t outHeight() const { return outHeight_; }
    // The thumbnail row that picture row `row` falls into.
    std::uint64_t outRowOf(std::uint64_t row) const { return row * outHeight_ / height_; }
    // The picture row in the middle of thumbnail row `outRow`.
    std::uint64_t sampleRow(std::uint64_t outRow) const {
        return std::min(height_ - 1, ((2 * outRow + 1) * height_) / (2 * outHeight_));
    }

    // A row of blue, green, red pixels into thumbnail row `outRow`.
    void addBgr(std::uint64_t outRow, const std::uint8_t* bgr) { add<3>(outRow, bgr); }
    // A row of gray pixels, one byte each.
    void addGray(std::uint64_t outRow, const std::uint8_t* gray) { add<1>(outRow, gray); }

    Thumbnail finish() const {
        Thumbnail thumbnail;
        thumbnail.width = static_cast<int>(outWidth_);
        thumbnail.height = static_cast<int>(outHeight_);
        thumbnail.pixels.resize(counts_.size());
        for (std::size_t i = 0; i < counts_.size(); ++i) {
            const std::uint64_t n = std::max<std::uint32_t>(counts_[i], 1);
            const auto mean = [&](std::size_t channel) {
                return static_cast<std::uint32_t>((sums_[i * 3 + channel] + n / 2) / n);
            };
            thumbnail.pixels[i] = 0xFF000000u | mean(0) << 16 | mean(1) << 8 | mean(2);
        }
        return thumbnail;
    }

private:
    // Pixels of blue, green, red (Bytes 3) or of gray (Bytes 1).
    template <int Bytes> void add(std::uint64_t outRow, const std::uint8_t* pixels) {
        if (outRow >= outHeight_) return;
        const auto base = static_cast<std::size_t>(outRow * outWidth_);
        // A cell gathers fewer than 2^32 pixels (sides below 2^16), so 64-bit sums of bytes cannot overflow.
        for (std::size_t x = 0; x < columnOf_.size(); ++x, pixels += Bytes) {
            std::uint64_t* sum = sums_.data() + (base + columnOf_[x]) * 3;
            sum[0] += pixels[Bytes == 3 ? 2 : 0];
            sum[1] += pixels[Bytes == 3 ? 1 : 0];
            sum[2] += pixels[0];
            ++counts_[base + columnOf_[x]];
        }
    }

    std::uint64_t height_;
    std::uint64_t outWidth_ = 0;
    std::uint64_t outHeight_ = 0;
    std::vector<std::uint32_t> columnOf_;  // the thumbnail column of each picture column
    std::vector<std::uint64_t> sums_;      // red, green, blue of each thumbnail pixel
    std::vector<std::uint32_t> counts_;
};

// The reducer's sums and counts, at most: a thumbnail of `maxSide` a side.
std::uint64_t reducerCellsBytes(int maxSide) {
    const auto side = static_cast<std::uint64_t>(maxSide);
    return side * side * (3 * sizeof(std::uint64_t) + sizeof(std::uint32_t));
}

// ---- BMP ----

// The bits per pixel the file stores: the info header's (biBitCount) or the OS/2 header's (bcBitCount). The
// reader has read and checked the headers already; its layout gives the depth of what the pixels are decoded
// into, which for run-length data is the display's rather than the file's.
int storedBitCount(TFileStream& file) {
    std::uint8_t bytes[4 + 12];
    file.seek(14);  // the info header follows the 14-byte file header
    file.readBuffer(bytes, sizeof bytes);
    const bool os2 = get32le(bytes) == 12;
    return get16le(bytes + (os2 ? 10 : 14));  // bcBitCount at 10, biBitCount at 14 of the info header
}

SourcePreview previewBmp(ConversionType type, const std::string& source, int maxSide) {
    TPicture scratch;
    if (type == ConversionType::BmpToTiff && !TPicture::LoadsAsBitmap(source)) {
        // As the TIFF conversion does: another kind is loaded by its extension and refused.
        scratch.LoadFromFile(source);
        throw EInvalidGraphic(msg::BitmapNotValid);
    }
    TFileStream file(source, TFileStream::Mode::OpenRead);
    const BmpReader reader(file);
    if (reader.empty()) throw EInvalidGraphic(msg::BitmapNotValid);  // both conversions refuse it so
    const std::int64_t pixelsAt = file.position();                   // the reader leaves it at the pixels

    SourcePreview preview;
    preview.kind = SourceKind::Bmp;
    preview.fileSize = file.size();
    const DibLayout& layout = reader.layout();
    preview.width = static_cast<int>(layout.width());
    preview.height = static_cast<int>(layout.height());
    preview.bitsPerPixel = storedBitCount(file);

    // What reducing takes: a row as read (stored, or decoded from the run-length data, which are read
    // whole), the row in blue, green, red and the reducer's table of columns. Width at most 65500, stride
    // below 2^19, compressed data below 2^32: no overflow.
    const std::uint64_t rowBytes = reader.runLength() ? layout.width() * 4 : layout.stride();
    if (reader.runLengthBytes() + rowBytes + layout.width() * (3 + 4) + reducerCellsBytes(maxSide) >
        kPreviewMemoryBudget) {
        preview.tooLarge = true;
        return preview;
    }

    Reducer reducer(layout.width(), layout.height(), maxSide);
    std::vector<std::uint8_t> bgr(static_cast<std::size_t>(layout.width()) * 3);
    if (reader.runLength()) {
        // Run-length data are decoded as the conversions decode them, keeping only the rows the thumbnail
        // shows, one at a time.
        std::vector<std::uint64_t> wanted(static_cast<std::size_t>(reducer.outHeight()));
        for (std::uint64_t y = 0; y < reducer.outHeight(); ++y)
            wanted[static_cast<std::size_t>(y)] = reducer.sampleRow(y);
        const DibRowReader convert(layout, ChannelOrder::BlueFirst);
        reader.decodeRunLengthRows(wanted, [&](std::size_t y, const std::uint8_t* row) {
            convert.read(row, bgr.data());
            reducer.addBgr(y, bgr.data());
        });
    } else {
        // Only the rows the thumbnail shows are read, each at its place in the file; rows the file does not
        // hold read as 0, as the conversions read them.
        const DibRowReader convert(layout, ChannelOrder::BlueFirst);
        const std::uint64_t stride = layout.stride();
        StoredPixels pixels;
        pixels.file = &file;
        pixels.at = pixelsAt;
        pixels.stride = stride;
        pixels.rows = layout.height();
        pixels.bytesInFile = std::min<std::uint64_t>(
            static_cast<std::uint64_t>(std::max<std::int64_t>(preview.fileSize - pixelsAt, 0)),
            stride * layout.height());  // at most kMaxPixelBytes: the reader has checked the store's size
        std::vector<std::uint8_t> row(static_cast<std::size_t>(stride));
        for (std::uint64_t y = 0; y < reducer.outHeight(); ++y) {
            pixels.read(layout.storedRow(reducer.sampleRow(y)) * stride, stride, row.data());
            convert.read(row.data(), bgr.data());
            reducer.addBgr(y, bgr.data());
        }
    }
    preview.thumbnail = reducer.finish();
    return preview;
}

// ---- JPEG ----

// The largest of libjpeg's reductions (1/8, 1/4, 1/2) that still leaves the longest side at least `maxSide`.
int jpegReduction(std::uint64_t longest, int maxSide) {
    for (const int denominator : {8, 4, 2})
        if ((longest + static_cast<std::uint64_t>(denominator) - 1) /
                static_cast<std::uint64_t>(denominator) >=
            static_cast<std::uint64_t>(maxSide))
            return denominator;
    return 1;
}

SourcePreview previewJpeg(const std::string& source, int maxSide) {
    // As "jpg转bmp" reads it: the header read and checked with the run's settings, then started.
    TFileStream file(source, TFileStream::Mode::OpenRead);
    jpeg::JpegDecompressor decompressor(file);
    decompressor.readHeader();
    decompressor.applySettings(jpegDecodeTo8Bit());

    SourcePreview preview;
    preview.kind = SourceKind::Jpeg;
    preview.fileSize = file.size();
    preview.width = decompressor.imageWidth();
    preview.height = decompressor.imageHeight();
    decompressor.reduceForPreview(
        jpegReduction(static_cast<std::uint64_t>(std::max(preview.width, preview.height)), maxSide));
    preview.bitsPerPixel = decompressor.grayOutput() ? 8 : 24;
    // A file of several scans (progressive) is decoded by libjpeg from the coefficients of the whole
    // image, held whatever the scale: judged before libjpeg allocates them. The rest is a few rows of
    // blocks at the reduced scale.
    if (decompressor.wholeImageCoefficientBytes() > kPreviewMemoryBudget) {
        preview.tooLarge = true;
        return preview;
    }
    decompressor.start();

    // One decoded row at a time, each averaged into the thumbnail.
    const auto width = static_cast<std::uint64_t>(decompressor.outputWidth());
    const auto height = static_cast<std::uint64_t>(decompressor.outputHeight());
    Reducer reducer(width, height, maxSide);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
    for (std::uint64_t y = 0; y < height; ++y) {
        decompressor.readRows({row.data(), 0}, 1);
        if (decompressor.grayOutput())
            reducer.addGray(reducer.outRowOf(y), row.data());
        else
            reducer.addBgr(reducer.outRowOf(y), row.data());
    }
    decompressor.finish();
    preview.thumbnail = reducer.finish();
    return preview;
}

// ---- Icons ----

// The bits per pixel of the image data the decoder decodes for the file (biBitCount of the chosen entry's
// header); our own default icon for a file of type 0 is 32-bit.
int iconBitCount(std::span<const std::uint8_t> file) {
    if (iconFileType(file) == 0) return 32;
    const std::vector<IconDirEntry> entries = readIconDirectory(file);
    const IconDirEntry& entry = entries[chooseIconEntry(
        entries, display::kLargeIconWidth, display::kLargeIconHeight, display::colourCapacity())];
    return get16le(file.data() + entry.offset + 14);  // decodeIconEntry has checked the header is there
}

SourcePreview previewIcon(const std::string& source, int maxSide) {
    // As "ico转bmp" reads it: the load by extension is the check and, for an icon, the read; a file of
    // another kind is then read as an icon.
    TPicture picture;
    picture.LoadFromFile(source);
    const TIcon* loaded = dynamic_cast<const TIcon*>(picture.Graphic());
    TIcon readAgain;
    if (loaded == nullptr) {
        picture.Clear();  // what it loaded is not looked at
        readAgain.LoadFromFile(source);
    }
    const TIcon& icon = loaded != nullptr ? *loaded : readAgain;
    const IconImage image = decodeIcon(icon.Bytes());

    SourcePreview preview;
    preview.kind = SourceKind::Icon;
    preview.fileSize = static_cast<std::int64_t>(icon.Bytes().size());
    preview.width = image.width;
    preview.height = image.height;
    preview.bitsPerPixel = iconBitCount(icon.Bytes());

    // An icon is small (at most 256 x 256): nearest neighbour where it is larger than the thumbnail, its
    // transparency kept: the alpha channel, or the AND mask where it has none.
    const int longest = std::max(image.width, image.height);
    const int scaleTo = std::min(longest, maxSide);
    Thumbnail& thumbnail = preview.thumbnail;
    thumbnail.width = std::max(1, image.width * scaleTo / longest);
    thumbnail.height = std::max(1, image.height * scaleTo / longest);
    thumbnail.pixels.resize(static_cast<std::size_t>(thumbnail.width) *
                            static_cast<std::size_t>(thumbnail.height));
    for (int y = 0; y < thumbnail.height; ++y)
        for (int x = 0; x < thumbnail.width; ++x) {
            const auto at = static_cast<std::size_t>(y * image.height / thumbnail.height) *
                                static_cast<std::size_t>(image.width) +
                            static_cast<std::size_t>(x * image.width / thumbnail.width);
            const std::uint8_t* bgra = image.colour.data() + at * 4;
            const std::uint32_t alpha = image.hasAlpha ? bgra[3] : (image.mask[at] != 0 ? 0u : 255u);
            thumbnail.pixels[static_cast<std::size_t>(y * thumbnail.width + x)] =
                alpha << 24 | std::uint32_t{bgra[2]} << 16 | std::uint32_t{bgra[1]} << 8 | bgra[0];
        }
    return preview;
}

}  // namespace

SourcePreview previewSource(ConversionType type, const std::string& source, int maxSide) {
    switch (type) {
    case ConversionType::IcoToBmp:
        return previewIcon(source, maxSide);
    case ConversionType::JpgToBmp:
        return previewJpeg(source, maxSide);
    case ConversionType::BmpToJpg:
    case ConversionType::BmpToTiff:
        break;
    }
    return previewBmp(type, source, maxSide);
}

}  // namespace tarnvell
