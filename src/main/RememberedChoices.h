#pragma once

#include <QString>
#include <optional>

#include "convert/Conversions.h"

namespace tarnvell {

// What the window remembers for its user from one start to the next: the conversion type, the quality,
// and the folders where the file-open dialog and the folder browser were left.
struct RememberedChoices {
    std::optional<ConversionType> type;  // none: the type box starts empty
    int quality = 80;
    QString sourceFolder;  // the folder of the file chosen last in the file-open dialog
    QString targetFolder;  // the folder chosen last in the folder browser

    bool operator==(const RememberedChoices&) const = default;
};

// Where they are kept: tarnvell.conf in $XDG_CONFIG_HOME, or in ~/.config where that is not set or not an
// absolute path, as the desktop's settings are.
QString choicesFile();

// The choices in the file. A file that is not there, cannot be read or is damaged gives the defaults, and
// so does each value that is missing or out of place (a type no longer known, a quality outside 1 to 100).
RememberedChoices readChoices(const QString& file);

// Writes the choices to the file, replacing whatever it held (a damaged file too), making its folder when it
// is missing; false when that fails. The window writes only when a choice changes, so a start that changes
// nothing writes nothing.
bool writeChoices(const QString& file, const RememberedChoices& choices);

}  // namespace tarnvell
