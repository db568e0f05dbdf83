#include "convert/JpegCompressor.h"

#include <algorithm>
#include <new>

#include "convert/JpegManagers.h"
#include "imaging/bitmap/RowSource.h"
#include "imaging/dib/DibRowReader.h"
#include "imaging/io/Errors.h"
#include "imaging/io/HugePages.h"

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
bool compress(Compressor& c, RowSource& rows, const DibRowReader& toRgb, int quality,
              std::vector<std::uint8_t>& out) {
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

    c.cinfo.image_width = static_cast<JDIMENSION>(rows.layout().width());
    c.cinfo.image_height = static_cast<JDIMENSION>(rows.layout().height());
    c.cinfo.input_components = 3;
    c.cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c.cinfo);
    jpeg_set_quality(&c.cinfo, quality, TRUE);
    c.cinfo.dct_method = JDCT_FLOAT;
    jpeg_start_compress(&c.cinfo, TRUE);

    JSAMPARRAY batch = (*c.cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&c.cinfo), JPOOL_IMAGE,
                                                    c.cinfo.image_width * 3, kBatch);
    while (c.cinfo.next_scanline < c.cinfo.image_height) {
        const JDIMENSION first = c.cinfo.next_scanline;
        const JDIMENSION count = std::min(kBatch, c.cinfo.image_height - first);
        for (JDIMENSION i = 0; i < count; ++i)
            toRgb.read(rows.row(first + i), batch[i]);
        jpeg_write_scanlines(&c.cinfo, batch, count);
    }
    jpeg_finish_compress(&c.cinfo);
    jpeg_destroy_compress(&c.cinfo);
    c.created = false;
    return true;
}

}  // namespace

std::vector<std::uint8_t> compressJpeg(RowSource& rows, int quality) {
    const DibLayout& layout = rows.layout();
    std::vector<std::uint8_t> out;
    // Room for as many bytes as the image has samples, which the compressed data hardly ever exceed, so the
    // output is not copied as it grows. Untouched room costs nothing but addresses; where even those are
    // refused, the output grows as it goes.
    try {
        reserveOnHugePages(out, 3 * std::size_t{layout.width()} * static_cast<std::size_t>(layout.height()));
    } catch (const std::bad_alloc&) {
    }
    const DibRowReader toRgb(layout, ChannelOrder::RedFirst);
    Compressor compressor{};
    if (!compress(compressor, rows, toRgb, quality, out)) throw EJPEG(compressor.err.code);
    return out;
}

}  // namespace tarnvell::jpeg
