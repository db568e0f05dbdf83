// BMP reading into a bitmap, then the 24-bit conversion of a copy and access to every row; and the rows read
// without loading the bitmap, which must agree with the load.
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "FuzzSupport.h"
#include "imaging/Bitmap.h"
#include "imaging/BmpRows.h"
#include "imaging/Streams.h"

namespace {

using namespace tarnvell;

// What a read ends in: nothing, or the type and message of our own exception.
template <typename Body> std::string raisedBy(Body body) {
    try {
        body();
    } catch (const tarnvell::Exception& error) {
        return std::string(typeid(error).name()) + ": " + error.what();
    }
    return {};
}

// readBmpRows refuses what the load refuses, with the same error; otherwise the stored rows it points at,
// padded with zeros where the file ends, are the loaded bitmap's pixels, and its masks and colour table are
// the bitmap's.
void expectRowsAsLoaded(const std::vector<std::uint8_t>& bytes) {
    TBitmap bitmap;
    const std::string loadError = raisedBy([&] {
        TMemoryStream stream(bytes);
        bitmap.LoadFromStream(stream);
    });
    std::optional<BmpRows> rows;
    const std::string rowsError = raisedBy([&] {
        TMemoryStream stream(bytes);
        rows = readBmpRows(stream);
    });
    if (loadError != rowsError) std::abort();
    if (!loadError.empty()) return;
    if (rows.has_value() != bitmap.HasImage()) std::abort();
    if (!rows || !rows->storedAsRows()) return;
    std::vector<std::uint8_t> stored(rows->layout.stride() * rows->layout.height(), 0);
    std::copy_n(bytes.begin() + rows->firstRowAt, rows->bytesStored, stored.begin());
    if (stored != bitmap.Pixels()) std::abort();
    if (rows->layout.masks != bitmap.Masks() || rows->layout.colourTable != bitmap.ColourTable())
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (fuzz::bmpTooLargeToFuzz(data, size)) return -1;  // not added to the corpus
    const std::vector<std::uint8_t> bytes = fuzz::bytesOf(data, size);
    fuzz::expectLoadedOrRefused([&] {
        TMemoryStream stream(bytes);
        TBitmap bitmap;
        bitmap.LoadFromStream(stream);
        TBitmap copy = bitmap;
        copy.SetPixelFormat(TPixelFormat::pf24bit);
        for (int row = 0; row < copy.Height(); ++row)
            (void)copy.ScanLine(row);
        TMemoryStream out;
        bitmap.SaveToStream(out);
    });
    expectRowsAsLoaded(bytes);
    return 0;
}
