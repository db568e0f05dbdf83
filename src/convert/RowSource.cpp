#include "convert/RowSource.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "imaging/Errors.h"
#include "imaging/Streams.h"

namespace tarnvell {
namespace {

// About as many bytes as the gathered writes of the TIFF writer pass on at once: a block and the writes stay
// in the processor's cache together.
constexpr std::uint64_t kBlockBytes = std::uint64_t{128} << 10;

std::unique_ptr<std::uint8_t[]> allocateBlock(std::uint64_t bytes) {
    try {
        return std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(bytes));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
}

}  // namespace

// ---- FileRows ----

FileRows::FileRows(TStream& file, BmpRows rows)
    : RowSource(std::move(rows.layout)), file_(file), firstRowAt_(rows.firstRowAt),
      bytesStored_(rows.bytesStored), blockRows_(std::max<std::uint64_t>(1, kBlockBytes / layout().stride())),
      block_(allocateBlock(blockRows_ * layout().stride())),
      readAhead_(file, firstRowAt_, firstRowAt_ + static_cast<std::int64_t>(bytesStored_)) {
    // Run-length data are no rows: such a file is decoded by the load (openBmpRows). The header is plain
    // data, still whole in `rows` after its layout moved on.
    if (!rows.storedAsRows())
        throw std::invalid_argument("FileRows: the file does not store its pixels as rows");
}

std::uint8_t* FileRows::row(std::uint32_t imageRow) {
    const DibLayout& l = layout();
    const std::uint64_t stored = l.storedRow(imageRow);
    if (stored < first_ || stored >= first_ + count_) {
        // The block that starts (top-down) or ends (bottom-up) at this row: the rows that come next.
        count_ = std::min(blockRows_, l.topDown() ? l.height() - stored : stored + 1);
        first_ = l.topDown() ? stored : stored + 1 - count_;
        load();
    }
    return block_.get() + (stored - first_) * l.stride();
}

void FileRows::load() {
    const std::uint64_t start = first_ * layout().stride();
    const std::uint64_t bytes = count_ * layout().stride();
    const std::uint64_t inFile = start < bytesStored_ ? std::min(bytes, bytesStored_ - start) : 0;
    std::size_t got = 0;
    if (inFile > 0) {
        if (!layout().topDown()) readAhead_.reading(firstRowAt_ + static_cast<std::int64_t>(start));
        file_.seek(firstRowAt_ + static_cast<std::int64_t>(start));
        got = file_.read(block_.get(), static_cast<std::size_t>(inFile));
    }
    std::fill(block_.get() + got, block_.get() + bytes, std::uint8_t{0});
}

// ---- BitmapRows ----

BitmapRows::BitmapRows(TBitmap bitmap) : RowSource(bitmap.Layout()), bitmap_(std::move(bitmap)) {}

std::uint8_t* BitmapRows::row(std::uint32_t imageRow) {
    std::uint8_t* row = bitmap_.ScanLine(static_cast<int>(imageRow));
    // Rows are asked for top row first; a bottom-up store is walked from its end back, which the processor's
    // own prefetcher does not follow.
    if (imageRow + 1 < layout().height())
        prefetchRow(bitmap_.ScanLine(static_cast<int>(imageRow + 1)), layout().stride());
    return row;
}

std::unique_ptr<RowSource> bitmapRows(TBitmap bitmap) {
    if (!bitmap.HasImage()) return nullptr;
    return std::make_unique<BitmapRows>(std::move(bitmap));
}

// ---- The rows of a file ----

std::unique_ptr<RowSource> openBmpRows(TStream& file) {
    const std::int64_t start = file.position();
    std::optional<BmpRows> rows = readBmpRows(file);
    if (!rows) return nullptr;
    if (rows->storedAsRows()) return std::make_unique<FileRows>(file, std::move(*rows));
    file.seek(start);
    TBitmap bitmap;
    bitmap.LoadFromStream(file);
    return bitmapRows(std::move(bitmap));
}

}  // namespace tarnvell
