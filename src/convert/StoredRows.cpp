/*
 * Serves a BMP file's stored rows by image row out of one reusable block of about 128 KiB,
 * refilled by a seek and a read when the wanted row lies outside it. A returned pointer holds only
 * until a later call refills the block. A separate check decides whether a file suits this way of
 * reading.
 */
#include "convert/StoredRows.h"

#include <algorithm>
#include <new>

#include "imaging/Errors.h"
#include "imaging/Streams.h"

namespace tarnvell {
namespace {

// About as many bytes as the TIFF writer's gathered writes pass on at once: both stay in the cache.
constexpr std::uint64_t kBlockBytes = std::uint64_t{128} << 10;

std::unique_ptr<std::uint8_t[]> allocateBlock(std::uint64_t bytes) {
    try {
        return std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(bytes));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
}

}  // namespace

// A stride above 128 KiB still gets a block of one row.
RowsFromFile::RowsFromFile(TStream& file, const BmpRows& layout)
    : file_(file), layout_(layout), blockRows_(std::max<std::uint64_t>(1, kBlockBytes / layout.stride)),
      block_(allocateBlock(blockRows_ * layout.stride)) {}

std::uint8_t* RowsFromFile::row(std::uint32_t imageRow) {
    const std::uint64_t stored = layout_.topDown() ? imageRow : layout_.height - 1 - imageRow;
    if (stored < first_ || stored >= first_ + count_) {
        // The block that starts (top-down) or ends (bottom-up) at this row.
        first_ = layout_.topDown() ? stored : stored + 1 - std::min(stored + 1, blockRows_);
        // Needs the new first_. With 43 rows a block and 100 bottom-up rows, image row 0 is stored
        // row 99 and loads 57 to 99; image row 43 then loads 14 to 56.
        count_ = std::min(blockRows_, layout_.height - first_);
        load();
    }
    return block_.get() + (stored - first_) * layout_.stride;
}

void RowsFromFile::load() {
    const std::uint64_t start = first_ * layout_.stride;
    const std::uint64_t bytes = count_ * layout_.stride;
    const std::uint64_t inFile =
        start < layout_.bytesStored ? std::min(bytes, layout_.bytesStored - start) : 0;
    std::size_t got = 0;
    if (inFile > 0) {
        file_.seek(layout_.firstRowAt + static_cast<std::int64_t>(start));
        got = file_.read(block_.get(), static_cast<std::size_t>(inFile));
    }
    // Clears what a short read or the end of the stored bytes left over, so no rows of the
    // previous block show through.
    std::fill(block_.get() + got, block_.get() + bytes, std::uint8_t{0});
}

std::optional<BmpRows> rowsWorthReadingInBlocks(TStream& file,
                                                std::initializer_list<std::uint16_t> bitCounts) {
    std::optional<BmpRows> layout = readBmpRows(file);
    if (!layout || layout->header.biCompression != BI_RGB ||
        std::find(bitCounts.begin(), bitCounts.end(), layout->header.biBitCount) == bitCounts.end())
        return std::nullopt;
    // Bottom-up blocks run backwards through the file, so they are accepted only when the stream
    // reports the pixel bytes as in memory.
    if (!layout->topDown() &&
        !file.inMemory(layout->firstRowAt, static_cast<std::int64_t>(layout->bytesStored)))
        return std::nullopt;
    return layout;
}

}  // namespace tarnvell
