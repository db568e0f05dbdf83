#pragma once

#include <cstdint>
#include <optional>

#include "imaging/Bitmap.h"

// Where a BMP file keeps its stored rows, for a reader that takes a few rows at a time rather than loading
// the whole bitmap (TBitmap::LoadFromStream), and wants the same picture the load would give.
namespace tarnvell {

class TStream;

// For an image stored as rows (storedAsRows()); a run-length image has none, and the fields below the layout
// then mean nothing.
struct BmpRows {
    DibLayout layout;             // header, masks and colour table as the loaded bitmap would hold them
    std::int64_t firstRowAt = 0;  // stream offset of the first stored row: the bottom one unless top-down
    // Pixel bytes the stream holds from firstRowAt on, at most stride x height. The load fills the rest of
    // the rows with 0 bytes, and so must the reader.
    std::uint64_t bytesStored = 0;

    // Run-length images do not keep their pixels as rows.
    bool storedAsRows() const {
        return layout.header.biCompression == BI_RGB || layout.header.biCompression == BI_BITFIELDS;
    }
};

// Reads and checks a BMP file's headers, masks and colour table exactly as TBitmap::LoadFromStream does,
// refusing what it refuses with the same errors (the size limits of PixelStore.h included), and leaves the
// stream at the first stored row. A stream with nothing left loads as an empty bitmap: nullopt.
std::optional<BmpRows> readBmpRows(TStream& stream);

}  // namespace tarnvell
