// The TIFF writer fed with bitmaps read from fuzzed BMP files; libtiff must accept everything it writes
// and read every row back.
#include <tiffio.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "convert/BmpToTiff.h"
#include "imaging/bitmap/Bitmap.h"
#include "imaging/io/Streams.h"

namespace {

// libtiff reading from a byte array.
struct MemoryFile {
    const std::vector<std::uint8_t>* bytes;
    toff_t position = 0;
};

tmsize_t readProc(thandle_t handle, void* buffer, tmsize_t size) {
    auto* file = static_cast<MemoryFile*>(handle);
    const toff_t available = file->bytes->size() > file->position ? file->bytes->size() - file->position : 0;
    const auto n = static_cast<tmsize_t>(std::min<toff_t>(available, static_cast<toff_t>(size)));
    std::memcpy(buffer, file->bytes->data() + file->position, static_cast<std::size_t>(n));
    file->position += static_cast<toff_t>(n);
    return n;
}
tmsize_t writeProc(thandle_t, void*, tmsize_t) {
    return 0;
}
toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(handle);
    const toff_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? file->position : file->bytes->size();
    file->position = base + offset;
    return file->position;
}
int closeProc(thandle_t) {
    return 0;
}
toff_t sizeProc(thandle_t handle) {
    return static_cast<MemoryFile*>(handle)->bytes->size();
}
int mapProc(thandle_t, void**, toff_t*) {
    return 0;
}
void unmapProc(thandle_t, void*, toff_t) {}

void silence(const char*, const char*, va_list) {}

// Every file the writer makes must open in libtiff and give up all of its rows.
void expectLibtiffReadsBack(const std::vector<std::uint8_t>& tiff) {
    MemoryFile file{&tiff};
    TIFF* in = TIFFClientOpen("fuzz.tif", "rm", &file, readProc, writeProc, seekProc, closeProc, sizeProc,
                              mapProc, unmapProc);
    if (in == nullptr) std::abort();
    std::uint32_t height = 0;
    TIFFGetField(in, TIFFTAG_IMAGELENGTH, &height);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize(in)) + 1);
    for (std::uint32_t y = 0; y < height; ++y)
        if (TIFFReadScanline(in, row.data(), y) < 0) std::abort();
    TIFFClose(in);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarnvell;
    TIFFSetWarningHandler(silence);
    if (fuzz::bmpTooLargeToFuzz(data, size)) return -1;  // not added to the corpus
    TBitmap bitmap;
    try {
        TMemoryStream source(fuzz::bytesOf(data, size));
        bitmap.LoadFromStream(source);
    } catch (const tarnvell::Exception&) {
        return 0;  // not a BMP file we read: nothing for the writer
    }
    TMemoryStream out;
    bool written = false;
    fuzz::expectLoadedOrRefused([&] {
        BitmapToTiffStream(out, bitmap);
        written = true;
    });
    if (written && !out.bytes().empty()) expectLibtiffReadsBack(out.bytes());
    return 0;
}
