#pragma once

#include <functional>
#include <string>
#include <vector>

// The files below a folder that a batch takes as its sources, found the same way by the window and by
// tarnvell-cli.
namespace tarnvell::batch {

// A folder on the way that could not be read, and the system's reason.
struct FolderError {
    std::string folder;
    std::string message;
};

struct FilesBelow {
    std::vector<std::string> files;       // paths relative to the folder, in byte order
    std::vector<FolderError> unreadable;  // in the order the walk came to them
    bool stopped = false;                 // the walk was asked to stop before it was done
};

// The regular files in `folder` and its subfolders whose path relative to `folder` `wanted` takes. Links
// to files are taken; links to folders are not followed, so that a tree that links to itself or to a far
// part of the disk is walked once, as it lies. A folder that cannot be read is listed as unreadable, and
// the files that could be read are still taken. `stopAsked`, when given, is asked before each entry: once
// it says yes, the walk ends with what it has found.
FilesBelow filesBelow(const std::string& folder, const std::function<bool(const std::string&)>& wanted,
                      const std::function<bool()>& stopAsked = {});

}  // namespace tarnvell::batch
