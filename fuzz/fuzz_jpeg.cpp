// JPEG loading and decoding, with the decoding-depth flag clear (24-bit output) and set (8-bit output).
// Images the header declares inside the limits but past kMaxFuzzedPixels are loaded, not decoded.
#include "FuzzSupport.h"
#include "convert/JpegImage.h"
#include "imaging/bitmap/Bitmap.h"
#include "imaging/io/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarnvell;
    for (const bool to8Bit : {false, true}) {
        setJpegDecodeTo8Bit(to8Bit);
        fuzz::expectLoadedOrRefused([&] {
            TMemoryStream stream(fuzz::bytesOf(data, size));
            TJPEGImage image;
            image.LoadFromStream(stream);
            // Judged at 8 bits, the smallest bitmap a decoding makes: a grayscale file within the limits at
            // 8 bits makes libjpeg fill a coefficient buffer of twice its pixel count.
            if (fuzz::tooLargeToFuzz(image.Width(), image.Height(), 8)) return;
            const TBitmap bitmap = image.decode();
            TMemoryStream out;
            bitmap.SaveToStream(out);
        });
    }
    return 0;
}
