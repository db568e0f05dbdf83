/*
 * Splits path strings at their last delimiter or dot, so that the two parts joined give the path
 * back; expandFileName and sameFile also ask the system.
 */
#include "imaging/Paths.h"

#include <sys/stat.h>

#include <filesystem>

namespace tarnvell {

std::string extractFilePath(const std::string& path) {
    const std::size_t slash = path.rfind(kPathDelimiter);
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string extractFileName(const std::string& path) {
    const std::size_t slash = path.rfind(kPathDelimiter);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string extractFileExt(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind(kPathDelimiter);
    // A dot before the last slash belongs to a folder: "a.b/c" has no extension, while "a/.rc"
    // gives ".rc".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return path.substr(dot);
}

std::string removeFileExt(const std::string& path) {
    return path.substr(0, path.size() - extractFileExt(path).size());
}

std::string expandFileName(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) return path;
    // Works on the text alone: "link/.." vanishes even where the link leads elsewhere.
    return absolute.lexically_normal().string();
}

bool sameFile(const std::string& first, const std::string& second) {
    struct stat a {};
    struct stat b {};
    // Inode numbers are unique only within a device, so both must match. If either stat fails the
    // answer is false, even for two equal paths.
    return ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

}  // namespace tarnvell
