#include "main/ConversionRun.h"

#include <optional>

#include "convert/Conversions.h"
#include "main/WindowTexts.h"

namespace tarnvell {

void runJobs(JobRows& rows, TPicture& scratch) {
    const int count = rows.count();
    for (int index = 0; index < count; ++index) {
        const JobRow row = rows.row(index);
        if (row.status == text::kConverted) continue;
        const std::optional<ConversionType> type = conversionTypeFromText(row.type);
        if (!type) continue;
        runConversion(*type, scratch, row.sourcePath(),
                      targetPathFor(row.targetFolder, row.targetName, *type), row.quality);
        rows.setStatus(index, text::kConverted);
    }
}

}  // namespace tarnvell
