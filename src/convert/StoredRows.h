#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>

#include "imaging/BmpRows.h"

// A bitmap's stored rows as the writers take them: one image row at a time, from the top row down. They come
// from memory, or straight from a BMP file a block of rows at a time, so that a conversion need not load the
// whole bitmap first.
namespace tarnvell {

class TStream;

class StoredRows {
public:
    virtual ~StoredRows() = default;
    // The stored row that shows image row `imageRow` (0 is the top row). Rows are asked for from the top row
    // down, each once; the caller may rewrite the row in place, and it stays valid until the next is asked
    // for.
    virtual std::uint8_t* row(std::uint32_t imageRow) = 0;
    // A hint that image row `imageRow` comes next and, with `forWrite`, is rewritten in place.
    virtual void prefetch(std::uint32_t /*imageRow*/, bool /*forWrite*/) {}
};

// Rows read from a BMP file as they are asked for, a block of neighbouring rows at a time into a buffer that
// stays in the processor's cache. A bottom-up file is read from its end back. Bytes the file does not hold
// read as 0, as they load. The stream must outlive the rows.
class RowsFromFile final : public StoredRows {
public:
    RowsFromFile(TStream& file, const BmpRows& layout);

    std::uint8_t* row(std::uint32_t imageRow) override;

private:
    void load();

    TStream& file_;
    BmpRows layout_;
    std::uint64_t blockRows_;
    std::unique_ptr<std::uint8_t[]> block_;
    std::uint64_t first_ = 0;  // the stored rows the block holds
    std::uint64_t count_ = 0;
};

// The row layout of the BMP file at the stream's start, read and checked as its load checks them (raising
// what the load raises), when its rows are worth reading block by block instead of loading the file: stored
// without bit fields or run-length codes at one of `bitCounts` bits a pixel, and quick to read that way. A
// bottom-up file is read from its end back, and the system's read-ahead follows forward reads only: from a
// disk a file read whole at once comes in faster, so a bottom-up file qualifies only when the file cache
// holds all of it. Nullopt otherwise, an empty file included: the caller then loads the file as usual.
std::optional<BmpRows> rowsWorthReadingInBlocks(TStream& file,
                                                std::initializer_list<std::uint16_t> bitCounts);

}  // namespace tarnvell
