// Icon loading and decoding, drawn onto the white 32 x 32 bitmap the conversion uses, then written as BMP.
#include "FuzzSupport.h"
#include "imaging/bitmap/Bitmap.h"
#include "imaging/graphics/Icon.h"
#include "imaging/io/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarnvell;
    fuzz::expectLoadedOrRefused([&] {
        TMemoryStream stream(fuzz::bytesOf(data, size));
        TIcon icon;
        icon.LoadFromStream(stream);
        TBitmap bitmap;
        bitmap.SetHeight(icon.Height());
        bitmap.SetWidth(icon.Width());
        icon.Draw(bitmap, 0, 0);
        TMemoryStream out;
        bitmap.SaveToStream(out);
    });
    return 0;
}
