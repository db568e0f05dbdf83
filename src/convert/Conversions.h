#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "imaging/io/Streams.h"

namespace tarnvell {

enum class ConversionType { IcoToBmp, BmpToJpg, JpgToBmp, BmpToTiff };

// What a job says beyond its source and target.
struct ConversionOptions {
    // The JPEG quality, 1 to 100, read by a type that takes a quality only. Every way in (the window's
    // slider, the command line, a list file) checks the range first; both front ends start from this one.
    int quality = 80;
};

// Converts one source into the target; raises on failure.
using ConversionFunction = void (*)(const std::string& source, const TargetFile& target,
                                    const ConversionOptions& options);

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
// The type a row's text or the command-line tool's ASCII alias names (exact match), or none.
std::optional<ConversionType> conversionTypeFromTextOrAlias(std::string_view text);
const ConversionTypeInfo& conversionTypeInfo(ConversionType type);

// Whether a file's extension is one that `type` converts from (ASCII letters in any case). Leading dots
// of the file name start no extension, so a name such as ".bmp" has none.
bool extensionFits(ConversionType type, const std::string& path);

// folder + "/" + base name + the type's extension: plain concatenation, nothing added or removed.
std::string targetPathFor(const std::string& folder, const std::string& baseName, ConversionType type);

// Converts one job. Raises on failure. A target that is the source file itself (by any name) is refused
// first: "Cannot create file "%s". The target is the source file".
void runConversion(ConversionType type, const std::string& source, const TargetFile& target,
                   const ConversionOptions& options);

}  // namespace tarnvell
