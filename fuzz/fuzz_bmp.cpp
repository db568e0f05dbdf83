// BMP reading into a bitmap, then the 24-bit conversion of a copy and access to every row.
#include "FuzzSupport.h"
#include "imaging/Bitmap.h"
#include "imaging/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarnvell;
    if (fuzz::bmpTooLargeToFuzz(data, size)) return -1;  // not added to the corpus
    fuzz::expectLoadedOrRefused([&] {
        TMemoryStream stream(fuzz::bytesOf(data, size));
        TBitmap bitmap;
        bitmap.LoadFromStream(stream);
        TBitmap copy = bitmap;
        copy.SetPixelFormat(TPixelFormat::pf24bit);
        for (int row = 0; row < copy.Height(); ++row)
            (void)copy.ScanLine(row);
        TMemoryStream out;
        bitmap.SaveToStream(out);
    });
    return 0;
}
