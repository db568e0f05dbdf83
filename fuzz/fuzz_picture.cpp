// Loading by extension for each registered kind (the first byte chooses the extension, the rest is the
// file), then taking the picture as a bitmap.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "FuzzSupport.h"
#include "convert/JpegImage.h"
#include "imaging/bitmap/Bitmap.h"
#include "imaging/graphics/Picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarnvell;
    if (size == 0) return 0;
    registerJpegPictureFormats();
    const auto& formats = TPicture::FileFormats();
    // One more choice than there are kinds: an extension nobody registered.
    const std::size_t choice = data[0] % (formats.size() + 1);
    const std::string extension = choice < formats.size() ? formats[choice].extension : "png";
    if (extension == "bmp" && fuzz::bmpTooLargeToFuzz(data + 1, size - 1)) return -1;

    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("tarnvell-fuzz-" + std::to_string(::getpid()) + "." + extension);
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    fuzz::expectLoadedOrRefused([&] {
        TPicture picture;
        picture.LoadFromFile(path.string());
        TBitmap& bitmap = picture.Bitmap();
        for (int row = 0; row < bitmap.Height(); ++row)
            (void)bitmap.ScanLine(row);
    });
    std::filesystem::remove(path);
    return 0;
}
