#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/Conversions.h"

// A look at a row's source before it is converted: what kind of picture it is, its size and depth, and a
// small thumbnail, read with the readers that the row's conversion uses, so that a source the run would
// refuse is refused here with the same exception. Reading stays small however large the picture: a JPEG file
// is decoded at a reduced scale, of a BMP file only the rows the thumbnail shows are read (of a run-length
// file, decoded a row at a time, only those rows are kept), of an icon only the entry the icon decoder picks
// is decoded. What a picture would take beyond that is judged from its header before it is read: past
// kPreviewMemoryBudget the picture's facts come without a thumbnail.
namespace tarnvell {

enum class SourceKind { Bmp, Jpeg, Icon };

// "BMP", "JPEG" or "ICO".
const char* sourceKindText(SourceKind kind);

// A small picture, top row first, each pixel 0xAARRGGBB (alpha 255 where the source has no transparency).
struct Thumbnail {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

struct SourcePreview {
    SourceKind kind = SourceKind::Bmp;
    int width = 0;  // the picture's own size: for an icon, that of the entry the icon decoder picks
    int height = 0;
    // A BMP file's or icon entry's as stored (a run-length BMP: 4 or 8); a JPEG file's as decoded: 8 for
    // gray, 24 for colour (CMYK included).
    int bitsPerPixel = 0;
    std::int64_t fileSize = 0;  // bytes
    Thumbnail thumbnail;        // longest side at most the size asked for, never larger than the picture
    // The picture would take more than kPreviewMemoryBudget to reduce (a progressive JPEG file's
    // coefficients, a run-length BMP file's compressed data): the facts only, no thumbnail.
    bool tooLarge = false;
};

// The most memory a look may take to reduce a picture, whatever its header claims.
inline constexpr std::uint64_t kPreviewMemoryBudget = std::uint64_t{64} << 20;

// The longest side of a thumbnail the window shows.
inline constexpr int kThumbnailSide = 160;

// Reads the facts and a thumbnail whose longest side is at most `maxSide` (> 0) of the source as a row of
// type `type` reads it: "jpg转bmp" as a JPEG file, "ico转bmp" as an icon (after the load by its extension
// that the conversion checks it with), the other two as a BMP file ("bmp转tiff" after its check of the
// extension). Raises what the conversion raises while it reads and checks the source, before it would
// create the target: EFOpenError for a file that cannot be opened, "Bitmap image is not valid", "JPEG error
// #%d", "Icon image is not valid", "Stream read error", and so on. Safe to call on any thread.
SourcePreview previewSource(ConversionType type, const std::string& source, int maxSide = kThumbnailSide);

}  // namespace tarnvell
