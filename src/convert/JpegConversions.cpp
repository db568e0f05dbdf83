#include "convert/JpegConversions.h"

#include <memory>
#include <vector>

#include "convert/JpegCompressor.h"
#include "convert/JpegImage.h"
#include "convert/RowSource.h"
#include "imaging/Bitmap.h"
#include "imaging/Errors.h"
#include "imaging/Messages.h"
#include "imaging/Picture.h"
#include "imaging/Streams.h"

namespace tarnvell {

void BitmapToJpegFile(TPicture& scratch, const std::string& source, const TargetFile& target,
                      const std::string& qualityText) {
    scratch.Clear();
    std::vector<std::uint8_t> data;
    {
        // The rows are read from the file as libjpeg takes them (openBmpRows); the headers are read and
        // checked first, as the load checks them, and the quality after them, as after a load. An empty file
        // has no rows: it is refused, as 0 bytes named .jpg are no picture, before the target exists.
        TFileStream file(source, TFileStream::Mode::OpenRead);
        const std::unique_ptr<RowSource> rows = openBmpRows(file);
        const int quality = strToInt(qualityText);
        if (!rows) throw EInvalidGraphic(msg::BitmapNotValid);
        data = jpeg::compressJpeg(*rows, quality);
    }

    // Only now, with the whole JPEG in memory and the source closed, is the target created, and written in
    // one write.
    target.write([&](TStream& out) { out.writeBuffer(data); });
}

void JpegToBitmapFile(const std::string& source, const TargetFile& target) {
    TJPEGImage jpeg;
    jpeg.LoadFromFile(source);
    const TBitmap bitmap = jpeg.decode();
    target.write([&](TStream& out) { bitmap.SaveToStream(out); });
}

}  // namespace tarnvell
