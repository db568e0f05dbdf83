#include "convert/Conversions.h"

#include <sys/stat.h>

#include "convert/BmpToTiff.h"
#include "convert/IconToBitmap.h"
#include "convert/JpegConversions.h"
#include "imaging/Errors.h"
#include "imaging/Messages.h"

namespace tarnvell {
namespace {

// Whether both paths lead to one existing file, however they are spelt (links, "..", a second name).
bool sameFile(const std::string& first, const std::string& second) {
    struct stat a {};
    struct stat b {};
    return ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

}  // namespace

std::optional<ConversionType> conversionTypeFromText(std::string_view text) {
    for (const ConversionTypeInfo& info : kConversionTypes)
        if (text == info.text) return info.type;
    return std::nullopt;
}

const ConversionTypeInfo& conversionTypeInfo(ConversionType type) {
    for (const ConversionTypeInfo& info : kConversionTypes)
        if (info.type == type) return info;
    return kConversionTypes.front();  // unreachable: every enumerator has its row
}

std::string targetPathFor(const std::string& folder, const std::string& baseName, ConversionType type) {
    return folder + "/" + baseName + conversionTypeInfo(type).targetExtension;
}

void runConversion(ConversionType type, TPicture& scratch, const std::string& source,
                   const std::string& target, const std::string& qualityText) {
    // Every conversion has read its source whole by the time it creates its target, so converting a file
    // onto itself would replace the source with its own conversion, or with a part of it when writing
    // fails. The source is never changed: such a job is refused before anything is read or written.
    if (sameFile(source, target)) throw EFCreateError(target, msg::TargetIsSource);
    switch (type) {
    case ConversionType::IcoToBmp:
        IconToBitmapFile(scratch, source, target);
        return;
    case ConversionType::BmpToJpg:
        BitmapToJpegFile(scratch, source, target, qualityText);
        return;
    case ConversionType::JpgToBmp:
        JpegToBitmapFile(source, target);
        return;
    case ConversionType::BmpToTiff:
        BmpToTiffFile(scratch, source, target);
        return;
    }
}

}  // namespace tarnvell
