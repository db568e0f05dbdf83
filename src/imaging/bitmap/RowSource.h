#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "imaging/bitmap/Bitmap.h"
#include "imaging/dib/DibTypes.h"
#include "imaging/io/Prefetch.h"

// A bitmap's stored rows as the TIFF writer and the JPEG compressor take them: one image row at a time, from
// the top row down, with the layout that says what the rows hold. Rows come straight from a BMP file, a block
// at a time, or from a bitmap in memory; BmpReader (BmpReader.h) hands out the rows of a file.
namespace tarnvell {

class TStream;

class RowSource {
public:
    virtual ~RowSource() = default;
    RowSource(const RowSource&) = delete;
    RowSource& operator=(const RowSource&) = delete;

    // Width, height, row order, depth, masks and colour table of the rows.
    const DibLayout& layout() const { return layout_; }
    // The stored row that shows image row `imageRow` (0 is the top row), layout().stride() bytes. Rows are
    // asked for from the top row down, each once; a row stays valid until the next is asked for.
    virtual const std::uint8_t* row(std::uint32_t imageRow) = 0;

protected:
    explicit RowSource(DibLayout layout) : layout_(std::move(layout)) {}

private:
    DibLayout layout_;
};

// Where a BMP file keeps its stored rows: the pixel bytes from `at` on, `rows` rows of `stride` bytes, of
// which the file holds `bytesInFile`, at most the stride x rows that the rows take. A file that ends early is
// missing the rest, which reads as 0 bytes, as the loaded bitmap holds them.
struct StoredPixels {
    TStream* file = nullptr;
    std::int64_t at = 0;
    std::uint64_t bytesInFile = 0;
    std::uint64_t stride = 0;
    std::uint64_t rows = 0;

    // Reads `count` pixel bytes from pixel byte `offset` on into `into`: those the file holds, then the
    // missing ones as 0. A file that holds fewer than `bytesInFile` when it is read (cut short since it was
    // opened) is missing the rest as well, and says so as noteEnd does. A read the system fails raises
    // "Stream read error".
    void read(std::uint64_t offset, std::uint64_t count, std::uint8_t* into) const;

    // Notes in the thread's ConversionLog that the rows the file does not hold in full, when it holds
    // `bytesHeld` pixel bytes, take colour 0; nothing when it holds them all. A file cut short while it is
    // read is found short again at every further block: a text the log lists is noted once, one past the
    // list each time it comes.
    void noteEnd(std::uint64_t bytesHeld) const;

    // The first texts noted, as many as a ConversionLog lists.
    mutable std::vector<std::string> noted{};
};

// The stored rows of a BMP file, read as they are asked for, a block of neighbouring rows at a time into a
// buffer that stays in the processor's cache. A bottom-up file is read from its end back, with the file's
// bytes asked for ahead of the blocks (BackwardReadAhead). The file must outlive the rows.
class FileRows final : public RowSource {
public:
    FileRows(const StoredPixels& pixels, DibLayout layout);

    const std::uint8_t* row(std::uint32_t imageRow) override;

private:
    StoredPixels pixels_;
    std::uint64_t blockRows_;
    std::unique_ptr<std::uint8_t[]> block_;
    BackwardReadAhead readAhead_;
    std::uint64_t first_ = 0;  // the stored rows the block holds
    std::uint64_t count_ = 0;
};

// The rows of a bitmap in memory: one the source owns (a bitmap moved in), or one the caller keeps alive
// while the rows are read.
class BitmapRows final : public RowSource {
public:
    // A bitmap with an image (TBitmap::HasImage). A device-dependent bitmap gives the rows of the DIB it
    // turns into.
    explicit BitmapRows(TBitmap&& bitmap);
    explicit BitmapRows(const TBitmap& bitmap);

    const std::uint8_t* row(std::uint32_t imageRow) override;

private:
    TBitmap owned_;
    const TBitmap& bitmap_;
};

// The rows of a bitmap that the caller keeps alive while they are read; null for a bitmap without an image.
std::unique_ptr<RowSource> rowsOfBitmap(const TBitmap& bitmap);

}  // namespace tarnvell
