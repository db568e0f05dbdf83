#include "convert/JpegConversions.h"

#include <memory>
#include <vector>

#include "convert/JpegCompressor.h"
#include "convert/JpegImage.h"
#include "imaging/Bitmap.h"
#include "imaging/BmpReader.h"
#include "imaging/Errors.h"
#include "imaging/Picture.h"
#include "imaging/RowSource.h"
#include "imaging/Streams.h"

namespace tarnvell {

void BmpToJpegFile(TPicture& scratch, const std::string& source, const TargetFile& target,
                   const std::string& qualityText) {
    scratch.Clear();
    std::vector<std::uint8_t> data;
    {
        // The rows are read from the file as libjpeg takes them (BmpReader); the headers are read and
        // checked first, as the load checks them, and the quality after them, as after a load. An empty file
        // has no rows and gives empty JPEG data, and so an empty target file.
        TFileStream file(source, TFileStream::Mode::OpenRead);
        const std::unique_ptr<RowSource> rows = BmpReader(file).rows();
        const int quality = strToInt(qualityText);
        if (rows) data = jpeg::compressJpeg(*rows, quality);
    }

    // Only now, with the whole JPEG in memory and the source closed, is the target created, and written in
    // one write.
    target.write([&](TStream& out) { out.writeBuffer(data); });
}

void JpegToBmpFile(const std::string& source, const TargetFile& target) {
    TJPEGImage jpeg;
    jpeg.LoadFromFile(source);
    const TBitmap bitmap = jpeg.decode();
    target.write([&](TStream& out) { bitmap.SaveToStream(out); });
}

}  // namespace tarnvell
