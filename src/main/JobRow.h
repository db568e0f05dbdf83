#pragma once

#include <string>

#include "convert/Conversions.h"

namespace tarnvell {

// One job of the list. Paths are the file system's bytes, as they came from the drop, the command line, a
// dialog or the locale's encoding of a typed text; the list shows them readably.
struct JobRow {
    std::string sourceFolder;  // the folder part of the source, ending with "/" (or empty)
    std::string sourceName;    // the source file's name with its extension
    std::string targetFolder;  // the folder chosen in the box, or the source's own
    std::string subfolder;     // below a dropped folder: "" or ending in "/"; its target keeps it
    std::string targetName;    // the target base name, without extension
    ConversionType type = ConversionType::BmpToTiff;
    int quality = 0;  // 1 to 100 for a type that takes a quality, 0 otherwise
    bool converted = false;
    // The error box's text of the row's last failed conversion (the file system's bytes in the names); empty
    // when it has not failed. A failed row is pending: the next run converts it again.
    std::string failure;
    std::string size;  // the size text; empty when measuring the source failed

    // The source's full path: the folder followed by the name, nothing added.
    std::string sourcePath() const { return sourceFolder + sourceName; }
    // The folder the target goes to: the target folder, then the subfolder.
    std::string targetFolderPath() const {
        if (subfolder.empty()) return targetFolder;
        return targetFolder + "/" + subfolder.substr(0, subfolder.size() - 1);
    }
    std::string targetPath() const { return targetPathFor(targetFolderPath(), targetName, type); }
};

}  // namespace tarnvell
