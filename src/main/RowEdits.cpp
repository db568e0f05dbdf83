/*
 * Sorts the rows into changed and refused before it touches the model. The first pass only reads,
 * so the indexes still fit when model.change gets them. Rows skipped without a report are those
 * out of range, those already converted and, for a new quality, those whose type takes none.
 */
#include "main/RowEdits.h"

#include "main/JobModel.h"
#include "main/TargetMarks.h"

namespace tarnvell {

std::vector<std::string> editRows(JobModel& model, const std::vector<int>& rows, const RowEdit& edit) {
    std::vector<std::string> refused;
    std::vector<int> changed;
    for (const int row : rows) {
        if (row < 0 || row >= model.count() || model.job(row).converted) continue;
        const JobRow& job = model.job(row);
        if (edit.what == RowEdit::What::Type && !extensionFits(edit.type, job.sourceName)) {
            refused.push_back(job.sourcePath());
            continue;
        }
        if (edit.what == RowEdit::What::Quality && !conversionTypeInfo(job.type).takesQuality) continue;
        changed.push_back(row);
    }
    PathKeys keys;
    model.change(
        changed,
        [&](JobRow& job) {
            switch (edit.what) {
            case RowEdit::What::Type:
                job.type = edit.type;
                // A type without quality stores 0: a row at 90 that takes such a type loses the
                // 90.
                job.quality = conversionTypeInfo(edit.type).takesQuality ? edit.quality : 0;
                break;
            case RowEdit::What::Quality:
                job.quality = edit.quality;
                break;
            case RowEdit::What::Folder:
                job.targetFolder = edit.folder;
                break;
            }
        },
        [&](const JobRow& job) { return keys(job.targetPath()); });
    return refused;
}

}  // namespace tarnvell
