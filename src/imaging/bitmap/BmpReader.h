#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "imaging/bitmap/RowSource.h"
#include "imaging/dib/DibTypes.h"

// Reading a BMP file in stages, as a reader that takes the picture a few rows at a time and the bitmap's own
// load (TBitmap::LoadFromStream) both do it: the headers are read and checked once, then either the rows or
// the whole bitmap come from what was read.
namespace tarnvell {

class TBitmap;
class TStream;

class BmpReader {
public:
    // Reads the file header, the info header, the masks and the colour table from the stream's position,
    // where the file starts, checking each section before the next is read, and judges the picture's size
    // against the bitmap limits. Everything the file is refused for is raised here, before any pixel is
    // read: "Stream read error", "Bitmap image is not valid" (with the Refusal of the check that fired) or
    // EOSError (ENOMEM). A stream with nothing left is an empty file. The stream must outlive the reader and
    // the rows it hands out.
    explicit BmpReader(TStream& stream);

    // A file of no bytes, which loads as an empty bitmap and has no rows.
    bool empty() const { return empty_; }
    // Whether the pixels are run-length data rather than stored rows.
    bool runLength() const { return runLength_; }
    // The layout of the rows, as the loaded bitmap states it; for a run-length image that of the display's
    // 32-bit pixels it is decoded into. Meaningless for an empty file.
    const DibLayout& layout() const { return layout_; }

    // The rows from the top image row down: stored rows are read from the file as they are asked for; a
    // run-length image is decoded here first. Null for an empty file.
    std::unique_ptr<RowSource> rows() const;
    // The whole bitmap: a DIB of the stored rows, or a device-dependent bitmap of the decoded run-length
    // image; an empty bitmap for an empty file.
    TBitmap bitmap() const;

    // For a run-length image, the bytes of compressed data the file holds, which the decoding reads whole;
    // 0 for any other.
    std::uint64_t runLengthBytes() const;
    // Decodes a run-length image as rows() does, holding one row of it rather than the whole picture: hands
    // each of the `wanted` rows (image rows counted from the top, ascending, each below the height) to
    // `take`, with the index into `wanted` and the row's pixels in the layout's form, the last wanted row
    // first. Nothing for any other image.
    using RowTaker = std::function<void(std::size_t index, const std::uint8_t* pixels)>;
    void decodeRunLengthRows(std::span<const std::uint64_t> wanted, const RowTaker& take) const;

private:
    TBitmap runLengthBitmap() const;
    std::vector<std::uint8_t> runLengthData() const;

    TStream& stream_;
    bool empty_ = true;
    bool runLength_ = false;
    DibLayout layout_;
    StoredPixels pixels_;                    // where the stored rows or the run-length data are
    bool fourBitRuns_ = false;               // BI_RLE4 rather than BI_RLE8
    std::vector<RGBQuad> runLengthColours_;  // the colour table the run-length indices look up
};

}  // namespace tarnvell
