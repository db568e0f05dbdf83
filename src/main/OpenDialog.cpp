/*
 * Passes the object's fields to the open dialog and stores an accepted answer in them for the next
 * call.
 */
#include "main/OpenDialog.h"

#include <iterator>

#include "main/Dialogs.h"

namespace tarnvell {

TOpenDialog::TOpenDialog()
    : Filter(std::begin(text::kOpenDialogFilters), std::end(text::kOpenDialogFilters)) {}

bool TOpenDialog::Execute(QWidget* owner) {
    const std::optional<OpenFileAnswer> answer =
        dialogs().openFile(owner, {Filter, FilterIndex, FileName, AllowMultiSelect, InitialDir});
    if (!answer) return false;
    FileName = answer->fileName;
    FilterIndex = answer->filterIndex;
    // An answer without a list still gives Files its one chosen name.
    Files = answer->fileNames.isEmpty() ? QStringList{FileName} : answer->fileNames;
    return true;
}

}  // namespace tarnvell
