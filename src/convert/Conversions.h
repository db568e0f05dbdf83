#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "imaging/Streams.h"

namespace tarnvell {

class TPicture;

enum class ConversionType { IcoToBmp, BmpToJpg, JpgToBmp, BmpToTiff };

// Converts one source into the target. `scratch` is the picture the conversions load into (the main window's
// hidden image); `qualityText` is read only by a type that takes a quality.
using ConversionFunction = void (*)(TPicture& scratch, const std::string& source, const TargetFile& target,
                                    const std::string& qualityText);

// Everything that tells one conversion type from another; the run, the window and the command-line tool read
// it from here.
struct ConversionTypeInfo {
    ConversionType type;
    const char* text;                             // the type text of a job row, compared byte for byte
    const char* alias;                            // the ASCII name the command-line tool also takes
    std::array<const char*, 2> sourceExtensions;  // lower case, with the full stop; nullptr when unused
    const char* targetExtension;                  // with its full stop
    bool takesQuality;                            // a JPEG quality of 1 to 100
    ConversionFunction convert;
};

// The four types in the order the run compares them and the window lists them.
extern const std::array<ConversionTypeInfo, 4> kConversionTypes;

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
