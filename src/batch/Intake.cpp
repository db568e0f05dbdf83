/*
 * Turns files that arrive together into what a job needs. entriesBelow walks a folder through
 * filesBelow and merges files and failures into one ordered list; the other functions take one
 * path at a time and settle its type, target folder and base name. They share no state beyond the
 * table kConversionTypes, whose order decides between types.
 */
#include "batch/Intake.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "batch/SourceFolders.h"
#include "imaging/io/Paths.h"

namespace tarnvell::batch {

namespace fs = std::filesystem;

FolderEntries entriesBelow(const std::string& folder, const std::function<bool(const std::string&)>& wanted,
                           const std::function<bool()>& stopAsked) {
    const FilesBelow below = filesBelow(folder, wanted, stopAsked);
    const std::string prefix = !folder.empty() && folder.back() == '/' ? folder : folder + "/";
    FolderEntries result;
    result.stopped = below.stopped;
    // Each failure goes where the walk met it: after the `place` files before it.
    auto failure = below.unreadable.begin();
    // Runs one step past the last file so that failures met after it are listed too. With two
    // files, a failure with place 1 lands between them and one with place 2 at the end. This
    // relies on `unreadable` being in ascending order of place.
    for (std::size_t k = 0; k <= below.files.size(); ++k) {
        for (; failure != below.unreadable.end() && failure->place == k; ++failure)
            result.entries.push_back({failure->folder, "", failure->message, !failure->isFile});
        if (k < below.files.size())
            result.entries.push_back({prefix + below.files[k], extractFilePath(below.files[k]), "", false});
    }
    return result;
}

bool someTypeReads(const std::string& path) {
    return std::any_of(kConversionTypes.begin(), kConversionTypes.end(),
                       [&](const ConversionTypeInfo& info) { return extensionFits(info.type, path); });
}

std::optional<ConversionType> arrivalType(const std::string& path, std::optional<ConversionType> preferred) {
    if (preferred && extensionFits(*preferred, path)) return preferred;
    for (const ConversionTypeInfo& info : kConversionTypes)
        if (extensionFits(info.type, path)) return info.type;
    return std::nullopt;
}

std::string arrivalTargetFolder(const std::string& chosen, const std::string& source) {
    if (!chosen.empty()) return chosen;
    std::string folder = extractFilePath(source);
    // "/a/" becomes "/a", while "/" stays; the size test also keeps pop_back off an empty string.
    if (folder.size() > 1) folder.pop_back();  // its "/"
    return folder;
}

std::string freeBaseName(const std::string& folder, const std::string& base, ConversionType type,
                         const std::function<bool(const std::string& key)>& taken) {
    const auto free = [&](const std::string& name) {
        const std::string target = targetPathFor(folder, name, type);
        struct stat status;
        // lstat does not follow links, so a dangling link counts as taken.
        return ::lstat(target.c_str(), &status) != 0 && !taken(pathKey(target));
    };
    if (free(base)) return base;
    for (unsigned n = 1;; ++n) {
        std::string name = base + " (" + std::to_string(n) + ")";
        if (free(name)) return name;
    }
}

}  // namespace tarnvell::batch
