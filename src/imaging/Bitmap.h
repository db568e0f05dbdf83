#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/BmpFormat.h"
#include "imaging/Graphic.h"

namespace tarnvell {

class BgrRowReader;
class TStream;

// BITMAPINFOHEADER, field for field (40 bytes on disk).
struct BitmapInfoHeader {
    std::uint32_t biSize = kInfoHeaderSize;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0;  // > 0: rows stored bottom-up; < 0: top-down
    std::uint16_t biPlanes = 1;
    std::uint16_t biBitCount = 0;
    std::uint32_t biCompression = BI_RGB;
    std::uint32_t biSizeImage = 0;
    std::int32_t biXPelsPerMeter = 0;
    std::int32_t biYPelsPerMeter = 0;
    std::uint32_t biClrUsed = 0;
    std::uint32_t biClrImportant = 0;
};

// A colour-table entry as stored: blue, green, red, reserved.
struct RGBQuad {
    std::uint8_t rgbBlue = 0;
    std::uint8_t rgbGreen = 0;
    std::uint8_t rgbRed = 0;
    std::uint8_t rgbReserved = 0;
    bool operator==(const RGBQuad&) const = default;
};

// Red, green and blue masks of a BI_BITFIELDS image.
using ColourMasks = std::array<std::uint32_t, 3>;

// How a DIB's stored rows are laid out and what their pixels mean, as its parsed header describes them. The
// sizes below are those of a header whose sides have been checked: biWidth > 0, biHeight != 0.
struct DibLayout {
    BitmapInfoHeader header;
    ColourMasks masks{};               // zero unless BI_BITFIELDS
    std::vector<RGBQuad> colourTable;  // the declared entries

    std::uint32_t width() const { return static_cast<std::uint32_t>(header.biWidth); }
    // |biHeight|, in 64 bits: biHeight may be -2^31.
    std::uint64_t height() const {
        return static_cast<std::uint64_t>(header.biHeight < 0 ? -std::int64_t{header.biHeight}
                                                              : std::int64_t{header.biHeight});
    }
    bool topDown() const { return header.biHeight < 0; }
    // Bytes per stored row, padded to 4. biWidth < 2^31 and biBitCount < 2^16: below 2^48.
    std::uint64_t stride() const { return (std::uint64_t{width()} * header.biBitCount + 31) / 32 * 4; }
    // The stored row that shows image row `imageRow` (0 is the top row).
    std::uint64_t storedRow(std::uint64_t imageRow) const {
        return topDown() ? imageRow : height() - 1 - imageRow;
    }
};

enum class TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

// Limits on every bitmap a file makes us allocate; past them the platform refuses with EOSError (ENOMEM).
inline constexpr std::int64_t kMaxBitmapSide = 65500;
inline constexpr std::uint64_t kMaxPixelBytes = std::uint64_t{1} << 30;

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
    // allocatePixelStore (PixelStore.h, which applies the limits above) is taken over without a copy.
    // Refuses headers no DIB is made from (bit count, compression, planes, more than 256 colours) with
    // EInvalidGraphic "Bitmap image is not valid"; sizes past the limits with EOSError(ENOMEM).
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
    // Reads the stored rows (ScanLine) as blue, green, red, as the conversion to 24 bits needs them; valid
    // while the bitmap lives and keeps its format and colours.
    BgrRowReader RowReader() const;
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
    std::array<RGBQuad, 256> colourLookup_{};  // the same entries, zero past them: any pixel index is safe
    std::vector<std::uint8_t> pixels_;         // stride x |biHeight| bytes; empty while a side is 0
};

// The 256-colour halftone palette used when a bitmap becomes 8-bit.
const std::vector<RGBQuad>& halftonePalette();

}  // namespace tarnvell
