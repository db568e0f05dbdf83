#include "convert/JpegDecompressor.h"

#include <algorithm>

#include <jerror.h>

#include "imaging/dib/ChannelOrder.h"
#include "imaging/dib/PixelStore.h"
#include "imaging/io/Errors.h"

namespace tarnvell::jpeg {

namespace {

// The palette size every quantised decoding asks for.
constexpr int kColours = 236;

// ---- Pixel conversions (plain code, safe to run between libjpeg calls) ----

// One colour channel from an ink and the black ink, both as "how much light is left" (255 = no ink).
std::uint8_t lightLeft(unsigned ink, unsigned black) {
    return static_cast<std::uint8_t>((ink * black + 127) / 255);
}

// CMYK samples to blue, green, red. Adobe's files store 255 minus the ink; others store the ink.
void cmykToBgr(const JSAMPLE* cmyk, std::uint8_t* bgr, JDIMENSION width, bool inverted) {
    const unsigned flip = inverted ? 0 : 255;
    for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
        const unsigned c = cmyk[0] ^ flip, m = cmyk[1] ^ flip, y = cmyk[2] ^ flip, k = cmyk[3] ^ flip;
        bgr[0] = lightLeft(y, k);
        bgr[1] = lightLeft(m, k);
        bgr[2] = lightLeft(c, k);
    }
}

// ---- Frames around libjpeg calls ----
// Each setjmp sits in a function that holds no object with a destructor. When libjpeg reports an error,
// error_exit longjmps back here, the libjpeg object is destroyed, and the caller throws in ordinary C++.

// `src` is prepared to serve the data (serveMemory, serveStream).
bool create(jpeg_decompress_struct& cinfo, ErrorManager& err, SourceManager& src, ScanLimit& limit) {
    initErrorManager(err);
    cinfo.err = &err;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    useSourceManager(&cinfo, src);
    useScanLimit(&cinfo, limit);
    cinfo.mem->max_memory_to_use = static_cast<long>(kMaxPixelBytes);
    return true;
}

bool readHeader(jpeg_decompress_struct& cinfo, ErrorManager& err) {
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_read_header(&cinfo, TRUE);
    return true;
}

bool start(jpeg_decompress_struct& cinfo, ErrorManager& err) {
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_start_decompress(&cinfo);
    return true;
}

// Reads rows until output_scanline reaches `end`; `rows.top` receives the row output_scanline points at on
// entry.
bool readRows(jpeg_decompress_struct& cinfo, ErrorManager& err, ImageRows rows, JDIMENSION end,
              bool invertedCmyk) {
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    const JDIMENSION first = cinfo.output_scanline;
    const auto rowOf = [&](JDIMENSION scanline) {
        return rows.top + static_cast<std::ptrdiff_t>(scanline - first) * rows.step;
    };
    const bool cmyk = !cinfo.quantize_colors && cinfo.out_color_space == JCS_CMYK;
    const bool rgb = !cinfo.quantize_colors && cinfo.out_color_space == JCS_RGB;
    if (cmyk) {
        // CMYK rows pass through a row of libjpeg's own, freed with the decompressor.
        JSAMPARRAY cmykRow = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                        cinfo.output_width * 4, 1);
        while (cinfo.output_scanline < end) {
            std::uint8_t* target = rowOf(cinfo.output_scanline);
            if (jpeg_read_scanlines(&cinfo, cmykRow, 1) == 1)
                cmykToBgr(cmykRow[0], target, cinfo.output_width, invertedCmyk);
        }
        return true;
    }
    // Other output goes straight into the rows, a few at a time so that libjpeg need not copy.
    constexpr JDIMENSION kBatch = 16;
    JSAMPROW batch[kBatch];
    while (cinfo.output_scanline < end) {
        const JDIMENSION next = cinfo.output_scanline;
        const JDIMENSION count = std::min(kBatch, end - next);
        for (JDIMENSION i = 0; i < count; ++i)
            batch[i] = rowOf(next + i);
        const JDIMENSION done = jpeg_read_scanlines(&cinfo, batch, count);
        if (rgb)
            for (JDIMENSION i = 0; i < done; ++i)
                swapRedAndBlue(batch[i], batch[i], cinfo.output_width);
    }
    return true;
}

bool finish(jpeg_decompress_struct& cinfo, ErrorManager& err) {
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

}  // namespace

JpegDecompressor::JpegDecompressor(const std::uint8_t* data, std::size_t size) {
    serveMemory(src_, data, size);
    if (!create(cinfo_, err_, src_, scanLimit_)) fail();
}

JpegDecompressor::JpegDecompressor(TStream& stream) {
    serveStream(src_, stream);
    if (!create(cinfo_, err_, src_, scanLimit_)) fail();
}

JpegDecompressor::~JpegDecompressor() {
    jpeg_destroy_decompress(&cinfo_);
}

void JpegDecompressor::fail() {
    // A source whose read failed is that failure, not libjpeg's view of it.
    if (src_.readFailed) throw EReadError(src_.readError);
    throw EJPEG(err_.code);
}

void JpegDecompressor::readHeader() {
    if (!jpeg::readHeader(cinfo_, err_)) fail();
}

void JpegDecompressor::applySettings(bool quantiseColour) {
    const J_COLOR_SPACE space = cinfo_.out_color_space;  // as jpeg_read_header chose it
    if (space != JCS_GRAYSCALE && space != JCS_RGB && space != JCS_CMYK) {
        // Two components, or more than four: no colour conversion is defined for them.
        throw EJPEG(JERR_CONVERSION_NOTIMPL);
    }
    cinfo_.scale_num = 1;
    cinfo_.scale_denom = 1;
    cinfo_.dct_method = JDCT_FLOAT;
    cinfo_.do_fancy_upsampling = TRUE;
    cinfo_.do_block_smoothing = TRUE;
    cinfo_.buffered_image = FALSE;
    cinfo_.quantize_colors = (space == JCS_GRAYSCALE || quantiseColour) ? TRUE : FALSE;
    cinfo_.desired_number_of_colors = kColours;
    cinfo_.dither_mode = JDITHER_FS;
    cinfo_.two_pass_quantize = TRUE;  // libjpeg uses its one-pass quantiser for anything but 3 components
    invertedCmyk_ = space == JCS_CMYK && cinfo_.saw_Adobe_marker;

    // With scale 1/1 the output has the image's own size. Refuse what no bitmap may hold (EOSError, ENOMEM)
    // before libjpeg allocates its buffers.
    checkedPixelStoreSize(cinfo_.image_width, cinfo_.image_height, cinfo_.quantize_colors ? 8 : 24);
}

void JpegDecompressor::reduceForPreview(int denominator) {
    cinfo_.scale_num = 1;
    cinfo_.scale_denom = static_cast<unsigned>(denominator);
    cinfo_.dct_method = JDCT_IFAST;
    cinfo_.do_fancy_upsampling = FALSE;
    cinfo_.do_block_smoothing = FALSE;
    cinfo_.quantize_colors = FALSE;
}

std::uint64_t JpegDecompressor::wholeImageCoefficientBytes() const {
    // As libjpeg's coefficient controller asks for them (jinit_d_coef_controller): a block array a component,
    // its width rounded up to the horizontal sampling factor, its height to the rows it reaches at once (the
    // vertical factor, five times that for a progressive image's block smoothing).
    // Several scans, as jpeg_has_multiple_scans judges them from the first scan's header.
    if (!cinfo_.progressive_mode && cinfo_.comps_in_scan >= cinfo_.num_components) return 0;
    const auto roundUp = [](std::uint64_t n, std::uint64_t step) { return (n + step - 1) / step * step; };
    std::uint64_t bytes = 0;
    for (int ci = 0; ci < cinfo_.num_components; ++ci) {
        const jpeg_component_info& component = cinfo_.comp_info[ci];
        const auto rows =
            static_cast<std::uint64_t>(component.v_samp_factor) * (cinfo_.progressive_mode ? 5 : 1);
        // Blocks below 2^16 a side (sides below 2^16), samplings at most 4: below 2^38 bytes a component.
        bytes += roundUp(component.width_in_blocks, static_cast<std::uint64_t>(component.h_samp_factor)) *
                 roundUp(component.height_in_blocks, rows) * sizeof(JBLOCK);
    }
    return bytes;
}

void JpegDecompressor::start() {
    if (!jpeg::start(cinfo_, err_)) fail();
}

std::vector<RGBQuad> JpegDecompressor::palette() const {
    std::vector<RGBQuad> colours;
    if (!cinfo_.quantize_colors || cinfo_.colormap == nullptr) return colours;
    const JSAMPARRAY map = cinfo_.colormap;
    colours.resize(static_cast<std::size_t>(cinfo_.actual_number_of_colors));
    for (std::size_t i = 0; i < colours.size(); ++i) {
        RGBQuad& colour = colours[i];
        switch (cinfo_.out_color_components) {
        case 1:
            colour.rgbRed = colour.rgbGreen = colour.rgbBlue = map[0][i];
            break;
        case 3:
            colour.rgbRed = map[0][i];
            colour.rgbGreen = map[1][i];
            colour.rgbBlue = map[2][i];
            break;
        default: {
            const JSAMPLE cmyk[4] = {map[0][i], map[1][i], map[2][i], map[3][i]};
            std::uint8_t bgr[3];
            cmykToBgr(cmyk, bgr, 1, invertedCmyk_);
            colour.rgbBlue = bgr[0];
            colour.rgbGreen = bgr[1];
            colour.rgbRed = bgr[2];
        }
        }
    }
    return colours;
}

void JpegDecompressor::readRows(ImageRows rows, int count) {
    const JDIMENSION end = cinfo_.output_scanline + static_cast<JDIMENSION>(std::max(count, 0));
    if (!jpeg::readRows(cinfo_, err_, rows, std::min(end, cinfo_.output_height), invertedCmyk_)) fail();
}

void JpegDecompressor::finish() {
    if (!jpeg::finish(cinfo_, err_)) fail();
}

}  // namespace tarnvell::jpeg
