#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "convert/Prefetch.h"
#include "imaging/Bitmap.h"
#include "imaging/BmpRows.h"

// A bitmap's stored rows as the TIFF writer and the JPEG compressor take them: one image row at a time, from
// the top row down, with the layout that says what the rows hold. Rows come straight from a BMP file, a block
// at a time, or from a bitmap in memory.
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
    // asked for from the top row down, each once; the caller may rewrite the row in place, and it stays valid
    // until the next is asked for.
    virtual std::uint8_t* row(std::uint32_t imageRow) = 0;

protected:
    explicit RowSource(DibLayout layout) : layout_(std::move(layout)) {}

private:
    DibLayout layout_;
};

// The stored rows of a BMP file, read as they are asked for, a block of neighbouring rows at a time into a
// buffer that stays in the processor's cache. A bottom-up file is read from its end back, with the file's
// bytes asked for ahead of the blocks (BackwardReadAhead). Bytes the file does not hold read as 0, as they
// load. The stream must outlive the rows.
class FileRows final : public RowSource {
public:
    // `rows` as readBmpRows gives them for a file stored as rows.
    FileRows(TStream& file, BmpRows rows);

    std::uint8_t* row(std::uint32_t imageRow) override;

private:
    void load();

    TStream& file_;
    std::int64_t firstRowAt_;
    std::uint64_t bytesStored_;
    std::uint64_t blockRows_;
    std::unique_ptr<std::uint8_t[]> block_;
    BackwardReadAhead readAhead_;
    std::uint64_t first_ = 0;  // the stored rows the block holds
    std::uint64_t count_ = 0;
};

// The rows of a bitmap in memory, which the source owns.
class BitmapRows final : public RowSource {
public:
    // A bitmap with an image (TBitmap::HasImage). A device-dependent bitmap gives the rows of the DIB it
    // turns into.
    explicit BitmapRows(TBitmap bitmap);

    std::uint8_t* row(std::uint32_t imageRow) override;

private:
    TBitmap bitmap_;
};

// The rows of the bitmap, which is moved in or copied; null for a bitmap without an image.
std::unique_ptr<RowSource> bitmapRows(TBitmap bitmap);

// The rows of the BMP file that the stream holds from its start. A file that stores its pixels as rows is
// read as the rows are asked for; a run-length file is loaded and decoded first. Either way the headers are
// read and checked as the load checks them, raising what the load raises, before this returns. Null for an
// empty file, which loads as an empty bitmap. The stream must outlive the rows.
std::unique_ptr<RowSource> openBmpRows(TStream& file);

}  // namespace tarnvell
