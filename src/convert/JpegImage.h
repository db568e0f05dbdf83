#pragma once

#include <cstdint>
#include <vector>

#include "imaging/bitmap/Graphic.h"
#include "imaging/dib/DibTypes.h"

namespace tarnvell {

class TBitmap;

// When set, every decoded JPEG becomes an 8-bit bitmap (a display of 8 bits or fewer); when clear, only
// grayscale JPEGs do. Set once at start-up, before any decoding.
void setJpegDecodeTo8Bit(bool set);
bool jpegDecodeTo8Bit();

// Appends the picture kinds "jpeg" and then "jpg" ("JPEG Image File") to the registered formats.
void registerJpegPictureFormats();

// The JPEG image: its load reads the data whole and checks the header; decoding makes a bitmap.
class TJPEGImage : public TGraphic {
public:
    void LoadFromStream(TStream& stream) override;
    bool Empty() const override { return data_.empty(); }
    int Width() const override;
    int Height() const override;

    // Decodes the held data into a 24-bit bitmap, or an 8-bit one with libjpeg's palette.
    TBitmap decode() const;
    const std::vector<std::uint8_t>& data() const { return data_; }

private:
    std::vector<std::uint8_t> data_;
    int width_ = 0;
    int height_ = 0;
};

namespace jpeg {

class JpegDecompressor;

// The bitmap a started decompression makes: 24 bits, or 8 bits whose colour table of 256 entries starts with
// libjpeg's palette (the entries past it 0); bottom-up, no resolution, no declared colour count.
DibLayout decodedLayout(const JpegDecompressor& decompressor);

}  // namespace jpeg

}  // namespace tarnvell
