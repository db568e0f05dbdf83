/*
 * Words what is shown about a previewed source: a line of facts ending in the file size, with a
 * second line when it is too large, or else the text of a failure.
 */
#include "main/PreviewText.h"

#include <array>

#include "batch/ErrorBoxText.h"
#include "batch/ReadableNames.h"
#include "main/WindowTexts.h"

namespace tarnvell {

std::string previewFactsText(const SourcePreview& preview, std::string_view decimalSeparator) {
    const std::string facts = std::string(sourceKindText(preview.kind)) + "，" +
                              std::to_string(preview.width) + " × " + std::to_string(preview.height) + "，" +
                              std::to_string(preview.bitsPerPixel) + " 位，" +
                              readableSizeText(preview.fileSize, decimalSeparator);
    return preview.tooLarge ? facts + "\n" + text::kTooLargeToPreview : facts;
}

std::string readableSizeText(std::int64_t bytes, std::string_view decimalSeparator) {
    if (bytes < 1024) return std::to_string(bytes) + " 字节";
    static constexpr std::array<const char*, 5> kUnits{"KB", "MB", "GB", "TB", "PB"};
    // Tenths of the unit, rounded half up; a figure that rounds to 1024 goes to the next unit.
    std::size_t unit = 0;
    std::int64_t divisor = 1024;
    // Adding half the divisor rounds in whole numbers: 1536 bytes give (15360 + 512) / 1024 = 15,
    // shown as 1.5 KB with a point as separator.
    auto tenths = [&] { return (bytes * 10 + divisor / 2) / divisor; };
    // 1048575 bytes round to 10240 tenths of a KB, so the loop moves on and the text is 1.0 MB,
    // not 1024.0 KB. PB has no next unit, so its figure may pass 1024.
    while (unit + 1 < kUnits.size() && tenths() >= 10240) {
        ++unit;
        divisor *= 1024;
    }
    const std::int64_t shown = tenths();
    return std::to_string(shown / 10) + std::string(decimalSeparator) + std::to_string(shown % 10) + " " +
           kUnits[unit];
}

std::string previewFailureText(std::exception_ptr failure) {
    const FailureText text = describeFailure(std::move(failure));
    return batch::readableName(errorBoxText(text.message, text.cause));
}

}  // namespace tarnvell
