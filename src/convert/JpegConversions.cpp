#include "convert/JpegConversions.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "convert/JpegCompressor.h"
#include "convert/JpegDecompressor.h"
#include "convert/JpegImage.h"
#include "imaging/bitmap/Bitmap.h"
#include "imaging/bitmap/BmpReader.h"
#include "imaging/bitmap/BmpWriter.h"
#include "imaging/bitmap/RowSource.h"
#include "imaging/io/Errors.h"
#include "imaging/io/Streams.h"

namespace tarnvell {

void BmpToJpegFile(const std::string& source, const TargetFile& target, int quality) {
    std::vector<std::uint8_t> data;
    {
        // The rows are read from the file as libjpeg takes them (BmpReader); the headers are read and
        // checked first, as the load checks them. An empty file has no rows: it is refused, as 0 bytes named
        // .jpg are no picture, before the target exists.
        TFileStream file(source, TFileStream::Mode::OpenRead);
        const std::unique_ptr<RowSource> rows = BmpReader(file).rows();
        if (!rows) throw EInvalidGraphic(Refusal::BmpEmpty);
        data = jpeg::compressJpeg(*rows, quality);
    }

    // Only now, with the whole JPEG in memory and the source closed, is the target created, and written in
    // one write.
    target.write([&](TStream& out) { out.writeBuffer(data); });
}

namespace {

// About as many bytes of the BMP file's rows as a band holds: large writes, and a buffer that stays small
// however large the picture.
constexpr std::uint64_t kBandBytes = std::uint64_t{1} << 20;

// Decodes the started decompression a band of rows at a time, from the top image row down, and writes each
// band at its place in the bottom-up pixel array that starts at `pixelsAt`: the top rows go last in the file.
void writeBands(jpeg::JpegDecompressor& decompressor, const DibLayout& layout, TStream& out,
                std::int64_t pixelsAt) {
    const std::uint64_t stride = layout.stride();
    const std::uint64_t height = layout.height();
    const std::uint64_t bandRows = std::clamp<std::uint64_t>(kBandBytes / stride, 1, height);
    // Zeroed once: the decoder writes the pixels of every row, never its padding.
    std::vector<std::uint8_t> band(static_cast<std::size_t>(bandRows * stride));
    for (std::uint64_t top = 0; top < height; top += bandRows) {
        const std::uint64_t rows = std::min(bandRows, height - top);
        // Image row `top` is the last stored row of the band, the rows below it come before it.
        std::uint8_t* const topRow = band.data() + (rows - 1) * stride;
        decompressor.readRows({topRow, -static_cast<std::ptrdiff_t>(stride)}, static_cast<int>(rows));
        out.seek(pixelsAt + static_cast<std::int64_t>((height - top - rows) * stride));
        out.writeBuffer(band.data(), static_cast<std::size_t>(rows * stride));
    }
}

}  // namespace

void JpegToBmpFile(const std::string& source, const TargetFile& target) {
    // The source is read as libjpeg asks for it. Its header is read and checked, and the decompression
    // started (a progressive file is read whole there), before the target is created.
    TFileStream file(source, TFileStream::Mode::OpenRead);
    jpeg::JpegDecompressor decompressor(file);
    decompressor.readHeader();
    decompressor.applySettings(jpegDecodeTo8Bit());
    decompressor.start();
    const DibLayout layout = jpeg::decodedLayout(decompressor);
    target.write([&](TStream& out) {
        writeBmpHeaders(out, layout);
        writeBands(decompressor, layout, out, out.position());
        decompressor.finish();
    });
}

}  // namespace tarnvell
