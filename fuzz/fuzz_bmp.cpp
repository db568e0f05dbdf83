// BMP reading into a bitmap, then the 24-bit conversion of a copy and access to every row; and the rows read
// a block at a time without loading the bitmap, which must agree with the load.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "FuzzSupport.h"
#include "imaging/bitmap/Bitmap.h"
#include "imaging/bitmap/BmpReader.h"
#include "imaging/bitmap/RowSource.h"
#include "imaging/io/Streams.h"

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

// The rows a writer takes give what the load gives: the same error, or the same layout and, image row by
// image row, the loaded bitmap's stored rows (read a block at a time, zeros where the file ends).
void expectRowsAsLoaded(const std::vector<std::uint8_t>& bytes) {
    TBitmap bitmap;
    const std::string loadError = raisedBy([&] {
        TMemoryStream stream(bytes);
        bitmap.LoadFromStream(stream);
    });
    TMemoryStream stream(bytes);
    std::unique_ptr<RowSource> rows;
    const std::string rowsError = raisedBy([&] { rows = BmpReader(stream).rows(); });
    if (loadError != rowsError) std::abort();
    if (!loadError.empty()) return;
    if ((rows != nullptr) != bitmap.HasImage()) std::abort();
    if (!rows) return;
    if (rows->layout() != bitmap.Layout()) std::abort();
    const std::size_t stride = bitmap.Stride();
    for (int y = 0; y < bitmap.Height(); ++y) {
        const std::uint8_t* row = rows->row(static_cast<std::uint32_t>(y));
        if (!std::equal(row, row + stride, bitmap.ScanLine(y))) std::abort();
    }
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
