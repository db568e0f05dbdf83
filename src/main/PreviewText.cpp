#include "main/PreviewText.h"

#include "batch/ErrorBoxText.h"
#include "batch/ReadableNames.h"
#include "main/SizeText.h"

namespace tarnvell {

std::string previewFactsText(const SourcePreview& preview, std::string_view decimalSeparator) {
    return std::string(sourceKindText(preview.kind)) + "，" + std::to_string(preview.width) + " × " +
           std::to_string(preview.height) + "，" + std::to_string(preview.bitsPerPixel) + " 位，" +
           sizeText(preview.fileSize, decimalSeparator);
}

std::string previewFailureText(std::exception_ptr failure) {
    const FailureText text = describeFailure(std::move(failure));
    return batch::readableName(errorBoxText(text.message, text.cause));
}

}  // namespace tarnvell
