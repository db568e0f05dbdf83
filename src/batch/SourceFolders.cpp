#include "batch/SourceFolders.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "imaging/Errors.h"

namespace tarnvell::batch {

namespace {

namespace fs = std::filesystem;

void walk(const fs::path& root, const fs::path& folder, const std::function<bool(const std::string&)>& wanted,
          const std::function<bool()>& stopAsked, FilesBelow& found) {
    std::vector<fs::path> subfolders;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        if (stopAsked && stopAsked()) {
            found.stopped = true;
            return;
        }
        std::error_code ignored;  // a link that leads nowhere is no regular file
        if (fs::is_directory(it->symlink_status(ignored))) {
            subfolders.push_back(it->path());
            continue;
        }
        if (!it->is_regular_file(ignored)) continue;
        std::string relative = it->path().lexically_relative(root).string();
        if (wanted(relative)) found.files.push_back(std::move(relative));
    }
    if (error) found.unreadable.push_back({folder.string(), systemErrorText(error.value())});
    for (const fs::path& subfolder : subfolders) {
        if (found.stopped) return;
        walk(root, subfolder, wanted, stopAsked, found);
    }
}

}  // namespace

FilesBelow filesBelow(const std::string& folder, const std::function<bool(const std::string&)>& wanted,
                      const std::function<bool()>& stopAsked) {
    FilesBelow found;
    walk(folder, folder, wanted, stopAsked, found);
    std::sort(found.files.begin(), found.files.end());
    return found;
}

}  // namespace tarnvell::batch
