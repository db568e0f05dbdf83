#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "main/WindowTexts.h"

class QWidget;

namespace tarnvell {

// The file-open dialog of the main window: its filters, the filter last selected, the file last chosen.
class TOpenDialog {
public:
    TOpenDialog();

    // Runs the dialog; true when the user pressed OK, with FileName then holding the chosen file, and Files
    // every chosen file.
    bool Execute(QWidget* owner);

    std::vector<text::FileFilter> Filter;
    int FilterIndex = 1;  // 1-based; the first entry is selected when the dialog first opens
    QString FileName;
    bool AllowMultiSelect = false;  // several files may be chosen (they must be there)
    QStringList Files;
    QString InitialDir;  // where the dialog opens while FileName is empty
};

}  // namespace tarnvell
