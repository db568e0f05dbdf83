#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "convert/JpegManagers.h"
#include "imaging/dib/DibTypes.h"

namespace tarnvell {
class TStream;
}  // namespace tarnvell

namespace tarnvell::jpeg {

// Rows of an image in memory: `top` is the first image row they hold; `step` bytes lead from one image row
// to the next (negative when the rows are stored bottom-up, as in a bottom-up DIB).
struct ImageRows {
    std::uint8_t* top;
    std::ptrdiff_t step;
};

// A libjpeg decompressor over JPEG data held in memory, driven in the stages of a decoding. Each stage
// either completes or throws: EJPEG for an error libjpeg reports (the libjpeg object is then destroyed),
// EReadError for a read of the source stream that failed, EOSError (ENOMEM) for an image larger than a
// bitmap may be. The data must outlive the decompressor.
class JpegDecompressor {
public:
    JpegDecompressor(const std::uint8_t* data, std::size_t size);
    // Over the stream's bytes from its position on, read as libjpeg asks for them.
    explicit JpegDecompressor(TStream& stream);
    ~JpegDecompressor();
    JpegDecompressor(const JpegDecompressor&) = delete;
    JpegDecompressor& operator=(const JpegDecompressor&) = delete;

    // jpeg_read_header with require_image TRUE.
    void readHeader();
    int imageWidth() const { return static_cast<int>(cinfo_.image_width); }
    int imageHeight() const { return static_cast<int>(cinfo_.image_height); }

    // Applies the decompression settings. Gray images are always quantised to 236 grays; colour images
    // only when `quantiseColour` is set. Four-component images (CMYK, YCCK) are converted to red, green
    // and blue; other component counts are refused with JERR_CONVERSION_NOTIMPL. The output bitmap is
    // checked against the bitmap limits before anything large is allocated.
    void applySettings(bool quantiseColour);

    // For a quick look rather than a conversion, after applySettings: decodes at 1/`denominator` of the size
    // (1, 2, 4 or 8, libjpeg scaling in the DCT), with the fast settings, in the image's own colours (no
    // quantising). Gray images then give one byte a pixel (grayOutput), colour images three.
    void reduceForPreview(int denominator);
    bool grayOutput() const { return !cinfo_.quantize_colors && cinfo_.out_color_space == JCS_GRAYSCALE; }

    // After readHeader: the bytes libjpeg holds for the coefficients of the whole image when the image comes
    // in several scans (progressive, or its components in scans of their own), at any scale; 0 for an image
    // of one scan, which is decoded a row of blocks at a time.
    std::uint64_t wholeImageCoefficientBytes() const;

    // jpeg_start_decompress. When quantising, libjpeg chooses its colour table here.
    void start();
    int outputWidth() const { return static_cast<int>(cinfo_.output_width); }
    int outputHeight() const { return static_cast<int>(cinfo_.output_height); }
    bool quantised() const { return cinfo_.quantize_colors != 0; }
    // The colour table libjpeg chose, as red, green and blue (only when quantised).
    std::vector<RGBQuad> palette() const;

    // Fills the next `count` output rows, from the first not yet read down: colour-table indices when
    // quantised, otherwise blue, green, red pixels (the byte order of a 24-bit DIB). Each row holds
    // outputWidth() pixels; `rows.top` receives the first of them.
    void readRows(ImageRows rows, int count);
    // Fills every output row not yet read, as above.
    void readRows(ImageRows rows) {
        readRows(rows, outputHeight() - static_cast<int>(cinfo_.output_scanline));
    }

    // jpeg_finish_decompress, then the decompressor is destroyed.
    void finish();

private:
    [[noreturn]] void fail();

    jpeg_decompress_struct cinfo_{};
    ErrorManager err_{};
    SourceManager src_{};
    ScanLimit scanLimit_{};
    bool invertedCmyk_ = false;  // Adobe's convention: CMYK samples stored as 255 minus the ink
};

}  // namespace tarnvell::jpeg
