#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "imaging/Streams.h"

namespace tarnvell {

class TPicture;

enum class ConversionType { IcoToBmp, BmpToJpg, JpgToBmp, BmpToTiff };

struct ConversionTypeInfo {
    ConversionType type;
    const char* text;             // the type text of a job row, compared byte for byte
    const char* alias;            // the ASCII name the command-line tool also takes
    const char* targetExtension;  // with its full stop
};

// The four types in the order the run compares them.
inline constexpr std::array<ConversionTypeInfo, 4> kConversionTypes{{
    {ConversionType::IcoToBmp, "ico转bmp", "ico2bmp", ".bmp"},
    {ConversionType::BmpToJpg, "bmp转jpg", "bmp2jpg", ".jpg"},
    {ConversionType::JpgToBmp, "jpg转bmp", "jpg2bmp", ".bmp"},
    {ConversionType::BmpToTiff, "bmp转tiff", "bmp2tiff", ".tif"},
}};

// The type a row's text names (exact match), or none.
std::optional<ConversionType> conversionTypeFromText(std::string_view text);
const ConversionTypeInfo& conversionTypeInfo(ConversionType type);

// Whether a file's extension is one that `type` converts from (ASCII letters in any case). Leading dots
// of the file name start no extension, so a name such as ".bmp" has none.
bool extensionFits(ConversionType type, const std::string& path);

// folder + "/" + base name + the type's extension: plain concatenation, nothing added or removed.
std::string targetPathFor(const std::string& folder, const std::string& baseName, ConversionType type);

// Converts one job. `scratch` is the picture the conversions load into (the main window's hidden image);
// `qualityText` is read as a decimal integer, by "bmp转jpg" only. Raises on failure. A target that is the
// source file itself (by any name) is refused first: "Cannot create file "%s". The target is the source
// file".
void runConversion(ConversionType type, TPicture& scratch, const std::string& source,
                   const TargetFile& target, const std::string& qualityText);

}  // namespace tarnvell
