#include "imaging/bitmap/RowSource.h"

#include <algorithm>
#include <new>

#include "imaging/io/ConversionLog.h"
#include "imaging/io/Errors.h"
#include "imaging/io/Messages.h"
#include "imaging/io/Streams.h"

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

// ---- StoredPixels ----

void StoredPixels::read(std::uint64_t offset, std::uint64_t count, std::uint8_t* into) const {
    const std::uint64_t inFile = offset < bytesInFile ? std::min(count, bytesInFile - offset) : 0;
    std::size_t got = 0;
    if (inFile > 0) {
        file->seek(at + static_cast<std::int64_t>(offset));
        got = file->read(into, static_cast<std::size_t>(inFile));
        if (got < inFile) {
            // The file ended before the bytes it held when it was opened: another program cut it short. Where
            // it ends now is where this read stopped, or before `offset` when nothing came.
            const std::int64_t now = std::max<std::int64_t>(file->size() - at, 0);
            noteEnd(got > 0 ? offset + got : std::min(static_cast<std::uint64_t>(now), offset));
        }
    }
    // Rows the file is missing, from where it ends: the one place they become 0 bytes.
    std::fill(into + got, into + count, std::uint8_t{0});
}

void StoredPixels::noteEnd(std::uint64_t bytesHeld) const {
    if (stride == 0 || bytesHeld >= stride * rows) return;
    const std::uint64_t rowsMissing = rows - bytesHeld / stride;
    const std::string text =
        formatMessage(msg::PixelRowsMissing, std::to_string(rowsMissing), std::to_string(rows));
    if (std::find(noted.begin(), noted.end(), text) != noted.end()) return;
    if (noted.size() < ConversionLog::kMaxWarnings) noted.push_back(text);
    ConversionLog::warn(text);
}

// ---- FileRows ----

FileRows::FileRows(const StoredPixels& pixels, DibLayout layout)
    : RowSource(std::move(layout)), pixels_(pixels),
      blockRows_(std::max<std::uint64_t>(1, kBlockBytes / this->layout().stride())),
      block_(allocateBlock(blockRows_ * this->layout().stride())),
      readAhead_(*pixels.file, pixels.at, pixels.at + static_cast<std::int64_t>(pixels.bytesInFile)) {}

const std::uint8_t* FileRows::row(std::uint32_t imageRow) {
    const DibLayout& l = layout();
    const std::uint64_t stored = l.storedRow(imageRow);
    if (stored < first_ || stored >= first_ + count_) {
        // The block that starts (top-down) or ends (bottom-up) at this row: the rows that come next.
        count_ = std::min(blockRows_, l.topDown() ? l.height() - stored : stored + 1);
        first_ = l.topDown() ? stored : stored + 1 - count_;
        const std::uint64_t start = first_ * l.stride();
        if (!l.topDown() && start < pixels_.bytesInFile)
            readAhead_.reading(pixels_.at + static_cast<std::int64_t>(start));
        pixels_.read(start, count_ * l.stride(), block_.get());
    }
    return block_.get() + (stored - first_) * l.stride();
}

// ---- BitmapRows ----

BitmapRows::BitmapRows(TBitmap&& bitmap)
    : RowSource(bitmap.Layout()), owned_(std::move(bitmap)), bitmap_(owned_) {}

BitmapRows::BitmapRows(const TBitmap& bitmap) : RowSource(bitmap.Layout()), bitmap_(bitmap) {}

const std::uint8_t* BitmapRows::row(std::uint32_t imageRow) {
    const std::uint8_t* row = bitmap_.ScanLine(static_cast<int>(imageRow));
    // Rows are asked for top row first; a bottom-up store is walked from its end back, which the processor's
    // own prefetcher does not follow.
    if (imageRow + 1 < layout().height())
        prefetchRow(bitmap_.ScanLine(static_cast<int>(imageRow + 1)), layout().stride());
    return row;
}

std::unique_ptr<RowSource> rowsOfBitmap(const TBitmap& bitmap) {
    if (!bitmap.HasImage()) return nullptr;
    return std::make_unique<BitmapRows>(bitmap);
}

}  // namespace tarnvell
