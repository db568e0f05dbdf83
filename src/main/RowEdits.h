#pragma once

#include <string>
#include <vector>

#include "convert/Conversions.h"

namespace tarnvell {

class JobModel;

// A change the user makes to many rows at once, from the parameter group's type list, slider or folder box.
struct RowEdit {
    enum class What { Type, Quality, Folder };
    What what = What::Type;
    ConversionType type = ConversionType::BmpToTiff;  // Type: the new type
    int quality = 0;                                  // Type, Quality: the slider's position
    std::string folder;                               // Folder: the new target folder
};

// Applies the change to the pending rows among `rows` (indexes into the model), in one change of the model.
// A new type takes the slider's quality when it takes one (and none otherwise); a new quality goes to the
// rows whose type takes one; a new folder keeps each row's subfolder below it. A row whose source the new
// type does not read keeps its type; the sources of those rows are returned, in list order. Converted rows
// are left as they are.
std::vector<std::string> editRows(JobModel& model, const std::vector<int>& rows, const RowEdit& edit);

}  // namespace tarnvell
