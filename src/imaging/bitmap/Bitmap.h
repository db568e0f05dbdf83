#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/bitmap/Graphic.h"
#include "imaging/dib/DibTypes.h"

namespace tarnvell {

class TStream;

// A bitmap: empty, device-dependent (32-bit blue, green, red, 0 pixels, the display's format) or a DIB
// described by a BITMAPINFOHEADER with optional masks and a colour table of at most 256 entries.
class TBitmap : public TGraphic {
public:
    TBitmap();  // an empty device-dependent bitmap
    TBitmap(const TBitmap& other);
    TBitmap& operator=(const TBitmap& other);  // deep copy: later changes never show in the other
    TBitmap(TBitmap&&) noexcept;
    TBitmap& operator=(TBitmap&&) noexcept;
    ~TBitmap() override;

    // Makes a DIB from its parts, as the BMP reader does: the colour table holds the declared entries,
    // pixels are the stored rows (stride x |biHeight| bytes; missing bytes are 0). A store made by
    // allocatePixelStore (PixelStore.h, which applies the limits of DibTypes.h) is taken over without a copy.
    // Refuses headers no DIB is made from (bit count, compression, planes, more than 256 colours) with
    // EInvalidGraphic "Bitmap image is not valid" (Refusal::DibForm); sizes past the limits with
    // EOSError(ENOMEM).
    static TBitmap fromDib(const BitmapInfoHeader& header, const ColourMasks& masks,
                           std::vector<RGBQuad> colourTable, std::vector<std::uint8_t> pixels);
    // Makes a device-dependent bitmap from 32-bit blue, green, red, 0 pixels, bottom row first
    // (the layout of a bottom-up 32-bit DIB), as the run-length decoder and icon drawing produce.
    static TBitmap fromDevicePixels(int width, int height, std::vector<std::uint8_t> pixels);

    // ---- Files ----
    void LoadFromStream(TStream& stream) override;   // reads a BMP file
    void SaveToFile(const std::string& path) const;  // creates the file, then writes the BMP file
    void SaveToStream(TStream& stream) const;

    // ---- Size and format ----
    bool Empty() const override;
    int Width() const override;
    int Height() const override;  // |biHeight|
    void SetWidth(int width);
    void SetHeight(int height);
    void SetSize(int width, int height);
    TPixelFormat PixelFormat() const;
    void SetPixelFormat(TPixelFormat format);              // pf8bit or pf24bit
    void SetPalette(const std::vector<RGBQuad>& colours);  // 8-bit bitmaps, at most 256 colours

    // ---- Pixels ----
    // The stored row that shows image row `row` (0 is the top row). A device-dependent bitmap is first
    // turned into a DIB of its own depth. "Scan line index out of range" outside 0..Height()-1.
    std::uint8_t* ScanLine(int row);
    const std::uint8_t* ScanLine(int row) const;

    // ---- The DIB, as the platform hands it out ----
    bool IsDeviceDependent() const;
    bool HasImage() const;  // false for an empty bitmap (no pixel store, no image handle)
    // Header of the DIB: for a device-dependent bitmap the one it would be turned into.
    BitmapInfoHeader Header() const;
    const ColourMasks& Masks() const;
    DibLayout Layout() const;                         // Header(), Masks() and ColourTable() together
    const std::vector<RGBQuad>& ColourTable() const;  // the declared entries
    std::size_t Stride() const;                       // bytes per stored row, padded to 4
    const std::vector<std::uint8_t>& Pixels() const;  // stored rows, in storage order

    // GetDIBSizes: info size (header, masks, colour table) and image size (the pixel array).
    struct DibSizes {
        std::uint64_t infoSize = 0;
        std::uint64_t imageSize = 0;
    };
    DibSizes GetDIBSizes() const;
    // GetDIB: fills the header and colour table at `info` and the stored rows at `bits`, at the bitmap's
    // own depth and height sign; false when there is no image.
    bool GetDIB(std::uint8_t* info, std::uint8_t* bits) const;

private:
    void clear() noexcept;
    void setColourTable(std::vector<RGBQuad> table);
    void checkRow(int row) const;
    std::size_t storedRow(int row) const;  // the stored row that shows image row `row`

    // A device-dependent bitmap keeps header_ as the DIB it turns into (32 bits, bottom-up, BI_RGB) and its
    // pixels in that DIB's layout, so turning it into that DIB changes nothing but the kind.
    bool deviceDependent_ = true;
    BitmapInfoHeader header_;           // biSize always 40; biSizeImage always stride x |biHeight|
    ColourMasks masks_{};               // zero unless BI_BITFIELDS
    std::vector<RGBQuad> colourTable_;  // the declared entries: biClrUsed of them, or 2^B when that is 0
    std::vector<std::uint8_t> pixels_;  // stride x |biHeight| bytes; empty while a side is 0
};

// The header of the DIB a device-dependent bitmap of this size turns into: the display's depth, bottom-up,
// BI_RGB, biSizeImage stride x height, everything else 0.
BitmapInfoHeader deviceDibHeader(int width, int height);

}  // namespace tarnvell
