#include "convert/JpegCompressor.h"

#include <algorithm>
#include <new>

#include "convert/ChannelOrder.h"
#include "convert/JpegManagers.h"
#include "convert/RowPrefetch.h"
#include "convert/StoredRows.h"
#include "imaging/Errors.h"
#include "imaging/HugePages.h"
#include "imaging/PixelFormats.h"

namespace tarnvell::jpeg {

namespace {

struct Compressor {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    DestinationManager dest;
    // True while cinfo holds a live compressor: the destructor frees it when an exception of ours leaves
    // compress() part way.
    bool created = false;

    ~Compressor() {
        if (created) jpeg_destroy_compress(&cinfo);
    }
};

// Rows handed to libjpeg per call.
constexpr JDIMENSION kBatch = 16;

// The setjmp sits here, in a frame that holds no object with a destructor: when libjpeg reports an error,
// error_exit longjmps back, the compressor is destroyed, and the caller throws in ordinary C++.
bool compress(Compressor& c, const BgrImage& image, int quality, std::vector<std::uint8_t>& out) {
    initErrorManager(c.err);
    c.cinfo.err = &c.err;
    if (setjmp(c.err.jump)) {
        jpeg_destroy_compress(&c.cinfo);
        c.created = false;
        return false;
    }
    jpeg_create_compress(&c.cinfo);
    c.created = true;
    useDestinationManager(&c.cinfo, c.dest, out);

    c.cinfo.image_width = static_cast<JDIMENSION>(image.width);
    c.cinfo.image_height = static_cast<JDIMENSION>(image.height);
    c.cinfo.input_components = 3;
    c.cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c.cinfo);
    jpeg_set_quality(&c.cinfo, quality, TRUE);
    c.cinfo.dct_method = JDCT_FLOAT;
    jpeg_start_compress(&c.cinfo, TRUE);

    // The source holds blue, green, red; libjpeg is given red, green, blue in rows of its own.
    const std::size_t rowBytes = std::size_t{c.cinfo.image_width} * 3;
    JSAMPARRAY batch = (*c.cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&c.cinfo), JPOOL_IMAGE,
                                                    c.cinfo.image_width * 3, kBatch);
    while (c.cinfo.next_scanline < c.cinfo.image_height) {
        const JDIMENSION first = c.cinfo.next_scanline;
        const JDIMENSION count = std::min(kBatch, c.cinfo.image_height - first);
        for (JDIMENSION i = 0; i < count; ++i) {
            if (image.rows) {
                swapRedAndBlue(image.rows->row(first + i), batch[i], c.cinfo.image_width);
                continue;
            }
            const std::uint8_t* row = image.top + static_cast<std::ptrdiff_t>(first + i) * image.step;
            if (image.reader) {
                image.reader->read(row, image.width, batch[i]);
                swapRedAndBlue(batch[i], batch[i], c.cinfo.image_width);
                continue;
            }
            if (first + i + 1 < c.cinfo.image_height) prefetchRow(row + image.step, rowBytes, false);
            swapRedAndBlue(row, batch[i], c.cinfo.image_width);
        }
        jpeg_write_scanlines(&c.cinfo, batch, count);
    }
    jpeg_finish_compress(&c.cinfo);
    jpeg_destroy_compress(&c.cinfo);
    c.created = false;
    return true;
}

}  // namespace

std::vector<std::uint8_t> compressJpeg(const BgrImage& image, int quality) {
    std::vector<std::uint8_t> out;
    // Room for as many bytes as the image has samples, which the compressed data hardly ever exceed, so the
    // output is not copied as it grows. Untouched room costs nothing but addresses; where even those are
    // refused, the output grows as it goes.
    try {
        reserveOnHugePages(out, 3 * static_cast<std::size_t>(image.width) *
                                    static_cast<std::size_t>(image.height));
    } catch (const std::bad_alloc&) {
    }
    Compressor compressor{};
    if (!compress(compressor, image, quality, out)) throw EJPEG(compressor.err.code);
    return out;
}

}  // namespace tarnvell::jpeg
