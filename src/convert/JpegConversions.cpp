#include "convert/JpegConversions.h"

#include <optional>
#include <vector>

#include "convert/JpegCompressor.h"
#include "convert/JpegImage.h"
#include "convert/StoredRows.h"
#include "imaging/Bitmap.h"
#include "imaging/BmpRows.h"
#include "imaging/Errors.h"
#include "imaging/Picture.h"
#include "imaging/PixelFormats.h"
#include "imaging/Streams.h"

namespace tarnvell {

namespace {

// The JPEG data of a bitmap, its rows handed over from the top image row down. Rows of any format but 24
// bits are read as blue, green, red exactly as converting a copy of the bitmap to 24 bits reads them, but
// one at a time, as they are handed over, instead of into a copy of the whole picture.
std::vector<std::uint8_t> compressBitmap(const TBitmap& bitmap, int quality) {
    const std::uint8_t* top = bitmap.ScanLine(0);
    const std::ptrdiff_t step = bitmap.Height() > 1 ? bitmap.ScanLine(1) - top : 0;
    if (bitmap.PixelFormat() == TPixelFormat::pf24bit)
        return jpeg::compressJpeg({top, step, bitmap.Width(), bitmap.Height()}, quality);

    const BgrRowReader reader = bitmap.RowReader();
    return jpeg::compressJpeg({top, step, bitmap.Width(), bitmap.Height(), &reader}, quality);
}

// The JPEG data of a 24-bit BMP file, its rows read from the file a block at a time as libjpeg takes them
// instead of loaded into a bitmap first; nullopt for a file that is better loaded. The headers are read and
// checked as the load checks them, and the quality is read after them, as after a load.
std::optional<std::vector<std::uint8_t>> compressBmpFile(const std::string& source,
                                                         const std::string& qualityText) {
    TFileStream file(source, TFileStream::Mode::OpenRead);
    const std::optional<BmpRows> layout = rowsWorthReadingInBlocks(file, {24});
    if (!layout) return std::nullopt;
    const int quality = strToInt(qualityText);
    RowsFromFile rows(file, *layout);
    return jpeg::compressJpeg(
        {nullptr, 0, layout->header.biWidth, static_cast<int>(layout->height), nullptr, &rows}, quality);
}

}  // namespace

void BitmapToJpegFile(TPicture& scratch, const std::string& source, const std::string& target,
                      const std::string& qualityText) {
    scratch.Clear();
    // A 24-bit file goes from file to JPEG data without being loaded; any other is loaded.
    std::optional<std::vector<std::uint8_t>> streamed = compressBmpFile(source, qualityText);
    std::vector<std::uint8_t> data;
    if (streamed) {
        data = std::move(*streamed);
    } else {
        TBitmap bitmap;
        bitmap.LoadFromFile(source);
        const int quality = strToInt(qualityText);
        // A bitmap of zero width or height gives empty JPEG data, and so an empty target file.
        if (bitmap.Width() != 0 && bitmap.Height() != 0) data = compressBitmap(bitmap, quality);
    }

    // Only now, with the whole JPEG in memory, is the target created, and written in one write.
    TFileStream out(target, TFileStream::Mode::Create);
    out.writeBuffer(data);
}

void JpegToBitmapFile(const std::string& source, const std::string& target) {
    TJPEGImage jpeg;
    jpeg.LoadFromFile(source);
    const TBitmap bitmap = jpeg.decode();
    bitmap.SaveToFile(target);
}

}  // namespace tarnvell
