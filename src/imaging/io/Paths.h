#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct stat;

// Path helpers. Paths are plain strings built by concatenation and never normalised; "/" is the only
// separator. UTF-8 never hides "/" or "." inside a multi-byte character, so splitting at the last such
// byte is always right. Nobody else splits a path by hand.
namespace tarnvell {

inline constexpr char kPathDelimiter = '/';

// The folder part, up to and including the last "/" ("" when there is none).
std::string extractFilePath(const std::string& path);
// The part after the last "/".
std::string extractFileName(const std::string& path);
// The extension with its full stop: from the last "." after the last "/"; "" when there is none.
std::string extractFileExt(const std::string& path);
// The path without the extension of extractFileExt.
std::string removeFileExt(const std::string& path);
// The path made absolute against the current folder, then lexically normalised (for messages).
std::string expandFileName(const std::string& path);

// What makes a file itself, whatever its names: its device and inode. This is the one place that tells
// whether two names lead to one file.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
    // "device:inode", a key for a map of files.
    std::string text() const;
};

// The identity of the file that a stat call described.
FileIdentity fileIdentity(const struct ::stat& status);
// The identity of the file a path leads to, links followed; none when it leads to nothing.
std::optional<FileIdentity> fileIdentity(const std::string& path);

// Whether both paths lead to one existing file, however they are spelt (links, "..", a second name).
bool sameFile(const std::string& first, const std::string& second);

// A name for the file a path leads to, equal for two paths to the same file: "inode:" and the identity of
// an existing file, otherwise "path:" and the absolute path with symbolic links and "." and ".." resolved. A
// link that leads nowhere yet (to a file still to be written) is named by where it leads.
std::string fileKey(std::string path);

// One spelling for every name of a path whose folder exists: the absolute path of its folder with ".",
// ".." and the links of existing folders resolved, then the name as it is (a link there is not followed).
std::string pathKey(const std::string& path);

}  // namespace tarnvell
