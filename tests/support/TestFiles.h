#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Files and folders for the tests of every layer: a scratch folder that cleans up after itself, whole
// files read and written at once, and the committed fixtures.
namespace tarnvell::test {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder under the system's temporary folder, removed with everything in it (read-only folders
// included) when the object goes.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return root_; }
    std::string path(const std::string& name) const { return root_ + "/" + name; }
    std::string operator/(const std::string& name) const { return path(name); }
    // Creates the file, and any folders on its way, with these bytes; returns its path.
    std::string write(const std::string& name, const Bytes& bytes) const;
    std::string makeDir(const std::string& name) const;                   // returns its path
    std::vector<std::string> fileNames(const std::string& folder) const;  // sorted

private:
    std::string root_;
};

// A file's bytes; throws std::runtime_error when it cannot be read.
Bytes readFile(const std::string& path);
// Creates or replaces the file; throws std::runtime_error when it cannot be written.
void writeFile(const std::string& path, const Bytes& bytes);
// The same for a file's bytes held as text, unchanged.
std::string readText(const std::string& path);
void writeText(const std::string& path, const std::string& text);
// Whether anything, a dangling symbolic link included, stands at the path.
bool fileExists(const std::string& path);

// The path and the content of a file of tests/fixtures, e.g. "bmp/bits24.bmp".
std::string fixturePath(const std::string& name);
Bytes fixture(const std::string& name);

}  // namespace tarnvell::test
