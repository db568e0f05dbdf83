#pragma once

#include <string>

namespace tarnvell {

// One row of the job list: the caption and the seven sub-item texts, in the order of the columns.
struct JobRow {
    std::string sourceFolder;  // caption: the folder part of the source, ending with "/" (or empty)
    std::string sourceName;    // the source file's name with its extension
    std::string targetFolder;  // as typed or chosen
    std::string targetName;    // the target base name, without extension
    std::string status;        // "待转换" or "已转换"
    std::string type;          // the conversion type text
    std::string quality;       // decimal 1 to 100 for "bmp转jpg", empty otherwise
    std::string size;          // the size text; empty when measuring the source failed

    // The source's full path: the caption followed by the name, nothing added.
    std::string sourcePath() const { return sourceFolder + sourceName; }
};

}  // namespace tarnvell
