#pragma once

#include <string>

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
// Whether both paths lead to one existing file, however they are spelt (links, "..", a second name).
bool sameFile(const std::string& first, const std::string& second);

}  // namespace tarnvell
