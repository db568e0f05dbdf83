#include "convert/Conversions.h"

#include "convert/BmpToTiff.h"
#include "convert/IconToBitmap.h"
#include "convert/JpegConversions.h"
#include "imaging/io/Errors.h"
#include "imaging/io/Messages.h"
#include "imaging/io/Paths.h"

namespace tarnvell {

// Adding a conversion type: docs/architecture.md has the checklist.
const std::array<ConversionTypeInfo, 4> kConversionTypes{{
    {ConversionType::IcoToBmp,
     "ico转bmp",
     "ico2bmp",
     {".ico", nullptr},
     ".bmp",
     false,
     [](const std::string& source, const TargetFile& target, const ConversionOptions&) {
         IcoToBmpFile(source, target);
     }},
    {ConversionType::BmpToJpg,
     "bmp转jpg",
     "bmp2jpg",
     {".bmp", nullptr},
     ".jpg",
     true,
     [](const std::string& source, const TargetFile& target, const ConversionOptions& options) {
         BmpToJpegFile(source, target, options.quality);
     }},
    {ConversionType::JpgToBmp,
     "jpg转bmp",
     "jpg2bmp",
     {".jpg", ".jpeg"},
     ".bmp",
     false,
     [](const std::string& source, const TargetFile& target, const ConversionOptions&) {
         JpegToBmpFile(source, target);
     }},
    {ConversionType::BmpToTiff,
     "bmp转tiff",
     "bmp2tiff",
     {".bmp", nullptr},
     ".tif",
     false,
     [](const std::string& source, const TargetFile& target, const ConversionOptions&) {
         BmpToTiffFile(source, target);
     }},
}};

std::optional<ConversionType> conversionTypeFromText(std::string_view text) {
    for (const ConversionTypeInfo& info : kConversionTypes)
        if (text == info.text) return info.type;
    return std::nullopt;
}

std::optional<ConversionType> conversionTypeFromTextOrAlias(std::string_view text) {
    if (const auto type = conversionTypeFromText(text)) return type;
    for (const ConversionTypeInfo& info : kConversionTypes)
        if (text == info.alias) return info.type;
    return std::nullopt;
}

const ConversionTypeInfo& conversionTypeInfo(ConversionType type) {
    for (const ConversionTypeInfo& info : kConversionTypes)
        if (info.type == type) return info;
    return kConversionTypes.front();  // unreachable: every enumerator has its row
}

namespace {

std::string asciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

bool extensionFits(ConversionType type, const std::string& path) {
    // Leading dots mark a hidden file and start no extension: ".bmp" has none.
    const std::string name = extractFileName(path);
    const std::size_t stem = name.find_first_not_of('.');
    if (stem == std::string::npos) return false;
    const std::string extension = asciiLower(extractFileExt(name.substr(stem)));
    for (const char* fitting : conversionTypeInfo(type).sourceExtensions)
        if (fitting != nullptr && extension == fitting) return true;
    return false;
}

std::string targetPathFor(const std::string& folder, const std::string& baseName, ConversionType type) {
    return folder + "/" + baseName + conversionTypeInfo(type).targetExtension;
}

void runConversion(ConversionType type, const std::string& source, const TargetFile& target,
                   const ConversionOptions& options) {
    // Creating the target empties it, so converting a file onto itself would replace the source with its own
    // conversion, with a part of it when writing fails, or (where the source is read while the target is
    // written) with nothing. The source is never changed: such a job is refused before anything is read or
    // written. What counts is the file the result will replace, which the target knows better than its path
    // (the batch's target folders are held open, whatever their paths lead to by now).
    const std::optional<FileIdentity> sourceFile = fileIdentity(source);
    if (sourceFile && sourceFile == target.identity())
        throw EFCreateError(target.path(), msg::TargetIsSource);
    conversionTypeInfo(type).convert(source, target, options);
}

}  // namespace tarnvell
