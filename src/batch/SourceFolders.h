#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// The files below a folder that a batch takes as its sources, found the same way by the window and by
// tarnvell-cli.
namespace tarnvell::batch {

// A folder or file on the way that the walk could not reach, and the system's reason.
struct FolderError {
    std::string folder;     // its path: the walked folder's path as given, "/" and the path below it
    std::string message;    // "Permission denied", "File name too long", ...
    std::size_t place = 0;  // how many of the files come before it in list order
    bool isFile = false;    // a file that fits, not a folder
};

struct FilesBelow {
    std::vector<std::string> files;       // paths relative to the folder, in byte order
    std::vector<FolderError> unreadable;  // in the order the walk came to them, which is list order
    bool stopped = false;                 // the walk was asked to stop before it was done
};

// The regular files in `folder` and its subfolders whose path relative to `folder` `wanted` takes, in
// byte order of those paths. Links to files are taken; links to folders are not followed, so that a tree
// that links to itself or to a far part of the disk is walked once, as it lies. Nothing is missed in
// silence: a folder that cannot be opened or read, a file that fits but cannot be reached (in a folder
// that can be listed but not entered), and a file whose path (the folder's as given, "/" and the path
// below it) is too long to be opened are listed as unreadable, each in its place in the order, with the
// system's reason; the files that could be reached are still taken. `stopAsked`, when given, is asked
// before each entry: once it says yes, the walk ends with what it has found.
//
// The walk goes from folder to folder by descriptors, so it reaches any depth, and keeps one name a level
// (no path a level): its memory grows with the depth, not with its square.
FilesBelow filesBelow(const std::string& folder, const std::function<bool(const std::string&)>& wanted,
                      const std::function<bool()>& stopAsked = {});

}  // namespace tarnvell::batch
