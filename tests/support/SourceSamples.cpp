/*
 * Builds small BMP, icon and JPEG files in memory, with picture content that follows from the size
 * and seed alone. The BMP and the JPEG start from the same gradient rows: the BMP stores them as
 * they are, while the JPEG path turns them over and swaps the channels before compressing. Two
 * further builders put a few coded bytes under headers that state a far larger side. A table ties
 * conversion types to these builders, and a caller looks up its type there and calls the entry's
 * function. No state outlives a call, as each noise generator is local to the builder using it.
 */
#include "support/SourceSamples.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <jpeglib.h>

#include "support/BmpFileBuilder.h"
#include "support/ByteFields.h"

namespace tarnvell::test {

namespace {

using tarnvell::testing::put16;
using tarnvell::testing::put32;

// A small linear congruential generator: the same bytes on every machine.
struct Noise {
    // Advances with each draw, so adding, dropping or reordering a call to next() changes all the
    // bytes drawn after it.
    std::uint32_t state;
    std::uint8_t next(unsigned range) {
        // Unsigned arithmetic wraps at 2^32, which serves as the generator's modulus.
        state = state * 1664525u + 1013904223u;
        // Takes the top 8 bits, as the low bits of such a generator repeat after short periods.
        // The result lies in 0 to range - 1, so `range` must not be 0, and 256 lets the whole byte
        // through.
        return static_cast<std::uint8_t>((state >> 24) % range);
    }
};

// Needed because noise can push a gradient past either end: at x = 0 a draw of 0 gives -12, stored
// as 0 instead of wrapping to 244.
std::uint8_t clampByte(int v) {
    return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The gradients of makeBmp24 as blue, green, red bytes, bottom row first, each row padded to 4 bytes.
std::vector<std::uint8_t> gradientRows(int width, int height, unsigned seed) {
    // Rounds the row up to a multiple of 4: a width of 5 needs 15 bytes and gets (15 + 3) / 4 * 4
    // = 16. The padding keeps the 0 it is filled with.
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    std::vector<std::uint8_t> pixels(stride * static_cast<std::size_t>(height), 0);
    Noise noise{seed};
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = pixels.data() + stride * static_cast<std::size_t>(y);
        for (int x = 0; x < width; ++x) {
            // The draw of 0 to 23 less 12 shifts the gradient by -12 to 11. Blue rises from left
            // to right and green from the bottom row up; blue draws its noise first.
            row[3 * x + 0] = clampByte(x * 255 / width + noise.next(24) - 12);
            row[3 * x + 1] = clampByte(y * 255 / height + noise.next(24) - 12);
            // Red carries no noise. It runs diagonally from seed * 37 and drops from 255 back to 0
            // where it wraps, so for seed 1 the bottom left pixel has 37.
            row[3 * x + 2] = clampByte(static_cast<int>((seed * 37 + static_cast<unsigned>(x + y)) % 256));
        }
    }
    return pixels;
}

}  // namespace

std::vector<std::uint8_t> makeBmp24(int width, int height, unsigned seed) {
    return bmpFile(width, height, 24, 0, {}, gradientRows(width, height, seed));  // bottom-up, BI_RGB
}

std::vector<std::uint8_t> makeIcon(unsigned seed) {
    const int sizes[] = {16, 32};
    // Room for the 6-byte header and two 16-byte directory entries, 38 bytes. The images are
    // appended behind it, while the entries are filled in place.
    std::vector<std::uint8_t> file(6 + 16 * 2, 0);
    put16(file, 2, 1);  // idType: icon
    put16(file, 4, 2);  // idCount
    // One generator serves both images, so the second goes on where the first stopped.
    Noise noise{seed};
    for (int i = 0; i < 2; ++i) {
        const int n = sizes[i];
        // One bit a pixel, rounded up to 4 bytes: both 16 and 32 pixels give 4 bytes a row.
        const std::size_t maskStride = (static_cast<std::size_t>(n) + 31) / 32 * 4;
        std::vector<std::uint8_t> image(
            40 + static_cast<std::size_t>(n * n * 4) + maskStride * static_cast<std::size_t>(n), 0);
        put32(image, 0, 40);                                 // biSize
        put32(image, 4, static_cast<std::uint32_t>(n));      // biWidth
        put32(image, 8, static_cast<std::uint32_t>(2 * n));  // biHeight: colour and mask
        put16(image, 12, 1);                                 // biPlanes
        put16(image, 14, 32);                                // biBitCount
        // Writes only the colour pixels. The mask behind them stays all 0, so the transparent band
        // shows in the alpha bytes alone.
        for (int p = 0; p < n * n; ++p) {
            std::uint8_t* px = image.data() + 40 + 4 * p;
            px[0] = noise.next(256);
            px[1] = static_cast<std::uint8_t>(p % 256);
            px[2] = static_cast<std::uint8_t>(seed * 50);
            // Keeps the low byte only: seed 6 gives 300, stored as 44.
            px[3] = (p % n) < n / 4 ? 0 : 255;  // a transparent band on the left
        }
        const std::size_t entry = 6 + 16 * static_cast<std::size_t>(i);
        file[entry + 0] = static_cast<std::uint8_t>(n);                    // bWidth
        file[entry + 1] = static_cast<std::uint8_t>(n);                    // bHeight
        put16(file, entry + 4, 1);                                         // wPlanes
        put16(file, entry + 6, 32);                                        // wBitCount
        put32(file, entry + 8, static_cast<std::uint32_t>(image.size()));  // dwBytesInRes
        // Must be taken before the insert below, while the file's size is still where this image
        // will start: 38 for the first, and 38 + 1128 = 1166 for the second.
        put32(file, entry + 12, static_cast<std::uint32_t>(file.size()));  // dwImageOffset
        file.insert(file.end(), image.begin(), image.end());
    }
    return file;
}

// `samples` must hold width * height * components bytes without row padding; the size is not
// checked. The two colour spaces are libjpeg's J_COLOR_SPACE values passed as int.
std::vector<std::uint8_t> encodeWithLibjpeg(const std::vector<std::uint8_t>& samples, int width, int height,
                                            int components, int inColourSpace, int jpegColourSpace,
                                            bool adobeMarker, int quality) {
    // Inputs are known good: libjpeg's standard error manager (which exits on an error) is enough here.
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    // Set before the compressor is created, since creating it can already report an error through
    // this manager.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    // A null buffer makes libjpeg allocate and grow its own. The pointer and size are final only
    // after jpeg_finish_compress, and the buffer is the caller's to free.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = components;
    cinfo.in_color_space = static_cast<J_COLOR_SPACE>(inColourSpace);
    // Reads in_color_space, so the input fields come first. It also picks a JPEG colour space,
    // which the next call replaces.
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, static_cast<J_COLOR_SPACE>(jpegColourSpace));
    // Comes after jpeg_set_colorspace, which sets the component count, the sampling factors and
    // the Adobe flag; done earlier, these choices would be overwritten.
    for (int c = 0; c < cinfo.num_components; ++c)
        cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    cinfo.write_Adobe_marker = adobeMarker ? TRUE : FALSE;
    // A scan holds at most four components: more are written one scan each (sequential, non-interleaved).
    std::vector<jpeg_scan_info> scans(static_cast<std::size_t>(components));
    if (components > 4) {
        // Each scan names one component and covers coefficients 0 to 63 in full precision.
        for (int c = 0; c < components; ++c)
            scans[std::size_t(c)] = {1, {c, 0, 0, 0}, 0, 63, 0, 0};
        // libjpeg keeps this pointer, so `scans` must live until compression has finished.
        cinfo.scan_info = scans.data();
        cinfo.num_scans = components;
    }
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg takes rows through a non-const pointer but only reads them.
        auto* row = const_cast<JSAMPLE*>(samples.data() + std::size_t(cinfo.next_scanline) *
                                                              std::size_t(width) * std::size_t(components));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::vector<std::uint8_t> bytes(out, out + size);
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    return bytes;
}

std::vector<std::uint8_t> makeJpeg(int width, int height, unsigned seed) {
    // The gradients' bottom-up blue, green, red rows, as red, green, blue top row first.
    const std::vector<std::uint8_t> bgr = gradientRows(width, height, seed);
    // Recovers the padded row length from the total, so `height` must not be 0.
    const std::size_t stride = bgr.size() / static_cast<std::size_t>(height);
    std::vector<std::uint8_t> rgb;
    rgb.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    // Compares before it decrements, so the body sees height - 1 down to 0 and the unsigned
    // counter ends the loop correctly.
    for (std::size_t y = static_cast<std::size_t>(height); y-- > 0;) {
        const std::uint8_t* row = bgr.data() + stride * y;
        for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x)
            rgb.insert(rgb.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x + 0]});
    }
    return encodeWithLibjpeg(rgb, width, height, 3, JCS_RGB, JCS_YCbCr, false, 90);
}

// The codes take 12 bytes whatever the side. For both runs and the delta to fit inside the
// picture, `side` must be at least 255.
std::vector<std::uint8_t> hugeClaimRunLengthBmp(int side) {
    const std::vector<std::uint8_t> colours = {0, 0, 0, 0, 255, 255, 255, 0};  // black, white
    const std::vector<std::uint8_t> codes = {
        255, 1,         // 255 pixels of white
        0,   0,         // end of line
        0,   2, 0, 50,  // delta: 50 rows up, to the 52nd row from the bottom
        255, 1,         // 255 pixels of white
        0,   1,         // end of bitmap
    };
    return bmpFile(side, side, 8, 1 /* BI_RLE8 */, colours, codes, 2);
}

std::vector<std::uint8_t> hugeClaimProgressiveJpeg(int side) {
    // Keeps the gradients within a byte: 63 * 4 and (63 + 63) * 2 are both 252.
    constexpr int kSide = 64;
    std::vector<std::uint8_t> rgb;  // gradients
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            rgb.insert(rgb.end(), {std::uint8_t(x * 4), std::uint8_t(y * 4), std::uint8_t((x + y) * 2)});
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = kSide;
    cinfo.image_height = kSide;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 75, TRUE);
    // Builds its scan list from the component count and colour space, so it follows
    // jpeg_set_defaults and precedes the start.
    jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = rgb.data() + std::size_t(cinfo.next_scanline) * kSide * 3;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::vector<std::uint8_t> bytes(out, out + size);
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    // The progressive frame header (SOF2): marker, length (2), precision (1), height (2), width (2), both
    // big-endian.
    for (std::size_t at = 0; at + 9 <= bytes.size(); ++at)
        if (bytes[at] == 0xFF && bytes[at + 1] == 0xC2) {
            // Offsets from the marker's first byte: height at 5 and width at 7. A side of 16384 is
            // stored as 0x40, 0x00; only 16 bits fit, so a side above 65535 would be cut.
            for (const std::size_t field : {at + 5, at + 7}) {
                bytes[field] = static_cast<std::uint8_t>(side >> 8);
                bytes[field + 1] = static_cast<std::uint8_t>(side);
            }
            return bytes;
        }
    throw std::logic_error("libjpeg wrote no progressive frame header");
}

// The icon's lambda drops the size to fit the common signature. Calls through `make` must pass a
// seed, as default arguments do not carry over to a function pointer.
const std::array<SourceSample, 4> kSourceSamples{{
    {ConversionType::IcoToBmp, ".ico", [](int, int, unsigned seed) { return makeIcon(seed); }},
    {ConversionType::BmpToJpg, ".bmp", &makeBmp24},
    {ConversionType::JpgToBmp, ".jpg", &makeJpeg},
    {ConversionType::BmpToTiff, ".bmp", &makeBmp24},
}};

// The reference points into the static table, so it stays valid after the call.
const SourceSample& sourceSample(ConversionType type) {
    for (const SourceSample& sample : kSourceSamples)
        if (sample.type == type) return sample;
    throw std::logic_error("no source sample for a conversion type");
}

}  // namespace tarnvell::test
