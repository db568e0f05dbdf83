/*
 * Splits path strings at their last delimiter and works out whether differently spelt paths lead
 * to one file. Identity rests on stat, which follows links; the sameness test and the file key
 * both build on it. Only a path that stat cannot resolve gets a key made from its spelling, so a
 * file's key changes once the file is created.
 */
#include "imaging/io/Paths.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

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
    // A dot before the last slash belongs to a folder: in "a.b/c" the dot is at 1 and the slash at
    // 3, so there is no extension.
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
    return absolute.lexically_normal().string();
}

std::string FileIdentity::text() const {
    return std::to_string(device) + ":" + std::to_string(inode);
}

FileIdentity fileIdentity(const struct ::stat& status) {
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

std::optional<FileIdentity> fileIdentity(const std::string& path) {
    struct ::stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return fileIdentity(status);
}

bool sameFile(const std::string& first, const std::string& second) {
    const std::optional<FileIdentity> identity = fileIdentity(first);
    // Two missing files both give an empty optional, and those compare equal; testing the first
    // identity keeps them from counting as one file.
    return identity && identity == fileIdentity(second);
}

std::string fileKey(std::string path) {
    // Links followed to find where a dangling link leads, as many as the kernel follows in one path.
    constexpr int kMaxLinks = 40;
    // Each round tries stat first, then follows one link by hand; the limit also ends a cycle of
    // links.
    for (int links = 0;; ++links) {
        if (const std::optional<FileIdentity> identity = fileIdentity(path))
            return "inode:" + identity->text();
        std::error_code error;
        const std::filesystem::path link(path);
        if (links == kMaxLinks || !std::filesystem::is_symlink(link, error)) break;
        const std::filesystem::path to = std::filesystem::read_symlink(link, error);
        if (error) break;
        // A relative target counts from the link's own folder: "a/b" pointing to "c" leads to
        // "a/c".
        path = (to.is_absolute() ? to : link.parent_path() / to).string();
    }
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    if (error) resolved = std::filesystem::absolute(path, error).lexically_normal();
    return "path:" + resolved.string();
}

std::string pathKey(const std::string& path) {
    const std::filesystem::path whole(path);
    // A bare name has an empty parent; "." makes it resolve against the current folder.
    const std::filesystem::path parent =
        whole.has_parent_path() ? whole.parent_path() : std::filesystem::path(".");
    std::error_code error;
    std::filesystem::path folder = std::filesystem::weakly_canonical(parent, error);
    if (error) folder = std::filesystem::absolute(parent, error).lexically_normal();
    return (folder / whole.filename()).string();
}

}  // namespace tarnvell
