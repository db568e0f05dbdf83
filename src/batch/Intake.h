#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "convert/Conversions.h"

// How files that arrive together become jobs, the same for the window (a drop, a folder, the command
// line) and for tarnvell-cli's -r: which files a folder gives, which type a file gets, where its target
// goes, and which name it gets so that it replaces nothing. Paths are the file system's bytes throughout.
namespace tarnvell::batch {

// A file below a folder that arrived, or a file or folder on the way that could not be reached.
struct FolderEntry {
    std::string path;       // the file's path (the folder's path + "/" + its path below it), or the folder's
    std::string subfolder;  // the folders between the arrived folder and the file: "" or ending in "/"
    std::string failure;    // not empty: `path` could not be reached (a folder not read, a file not entered
                            // or too deep to open), and this is why
    bool isFolder = false;  // with a failure: `path` is a folder
};

struct FolderEntries {
    std::vector<FolderEntry> entries;  // in byte order of their paths below the folder
    bool stopped = false;              // the walk was asked to stop before it was done
};

// The files below `folder` that `wanted` takes (by their paths below it) and what the walk could not reach,
// each in its place in the order.
FolderEntries entriesBelow(const std::string& folder, const std::function<bool(const std::string&)>& wanted,
                           const std::function<bool()>& stopAsked = {});

// Whether some conversion type reads a file of this name.
bool someTypeReads(const std::string& path);

// The type an arriving file gets: `preferred` when it reads the file's extension, otherwise the first type
// of the table that does (bmp转jpg for a BMP file); none when no type reads it (the file is passed over).
std::optional<ConversionType> arrivalType(const std::string& path, std::optional<ConversionType> preferred);

// The folder an arriving file's target goes to: `chosen` when the user chose one, otherwise the file's own
// folder (without its last "/", except for the root).
std::string arrivalTargetFolder(const std::string& chosen, const std::string& source);

// The base name an arriving file's target gets so that it replaces nothing: `base` when `folder` + "/" +
// `base` + the type's extension is free, otherwise "base (1)", "base (2)", ... the first that is. A path is
// taken when something of that name is on disk (a file, a folder, a link that leads nowhere) or when
// `taken` says yes (it is given pathKey of the target: another job's source or target).
std::string freeBaseName(const std::string& folder, const std::string& base, ConversionType type,
                         const std::function<bool(const std::string& key)>& taken);

}  // namespace tarnvell::batch
