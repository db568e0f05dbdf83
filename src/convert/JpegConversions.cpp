#include "convert/JpegConversions.h"

#include <vector>

#include "convert/JpegCompressor.h"
#include "convert/JpegImage.h"
#include "imaging/Bitmap.h"
#include "imaging/Errors.h"
#include "imaging/Picture.h"
#include "imaging/Streams.h"

namespace tarnvell {

namespace {

// The JPEG data of a 24-bit bitmap, its rows handed over from the top image row down.
std::vector<std::uint8_t> compressBitmap(const TBitmap& bitmap, int quality) {
    const std::uint8_t* top = bitmap.ScanLine(0);
    const std::ptrdiff_t step = bitmap.Height() > 1 ? bitmap.ScanLine(1) - top : 0;
    return jpeg::compressJpeg({top, step, bitmap.Width(), bitmap.Height()}, quality);
}

}  // namespace

void BitmapToJpegFile(TPicture& scratch, const std::string& source, const std::string& target,
                      const std::string& qualityText) {
    scratch.Clear();
    TBitmap bitmap;
    bitmap.LoadFromFile(source);
    const int quality = strToInt(qualityText);

    // A bitmap of zero width or height gives empty JPEG data, and so an empty target file.
    std::vector<std::uint8_t> data;
    if (bitmap.Width() != 0 && bitmap.Height() != 0) {
        if (bitmap.PixelFormat() == TPixelFormat::pf24bit) {
            data = compressBitmap(bitmap, quality);  // converting would change nothing: no copy needed
        } else {
            TBitmap rgb = bitmap;
            rgb.SetPixelFormat(TPixelFormat::pf24bit);
            data = compressBitmap(rgb, quality);
        }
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
