/*
 * Gives tests a temporary folder of their own and reads and writes whole files in one call. The
 * text and fixture helpers, and the folder's own write, go through the same two byte functions, so
 * failures to open or write surface there as exceptions. Cleanup in the destructor ignores errors
 * instead.
 */
#include "support/TestFiles.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace tarnvell::test {

ScratchFolder::ScratchFolder() {
    // mkdtemp writes the chosen name over the six X's in place, so it needs this modifiable copy.
    std::string pattern = (fs::temp_directory_path() / "tarnvell-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch folder");
    root_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    // Every filesystem call below takes an error code, as an exception leaving a destructor would
    // end the program.
    std::error_code ignored;
    // A test may have taken away the write permission of a folder inside to provoke a failure.
    for (auto it = fs::recursive_directory_iterator(root_, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
        // Runs before the increment that descends into the folder, so the walk can enter one that
        // was closed. Links are skipped because permissions() would follow them and change a
        // folder elsewhere.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    // The walk yields only what lies inside the root, so the root needs its own step.
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root_, ignored);
}

std::string ScratchFolder::write(const std::string& name, const Bytes& bytes) const {
    const std::string file = path(name);
    // Folders that already exist are no error: "a/b.bmp" makes `a` only when it is absent.
    fs::create_directories(fs::path(file).parent_path());
    writeFile(file, bytes);
    return file;
}

std::string ScratchFolder::makeDir(const std::string& name) const {
    const std::string dir = path(name);
    fs::create_directories(dir);
    return dir;
}

// Takes a full path, not a name inside the scratch folder. It lists one level, subfolders
// included, and sorts because directory order is unspecified.
std::vector<std::string> ScratchFolder::fileNames(const std::string& folder) const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the check after it also catches a write that fails only then,
    // as on a full disk.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string readText(const std::string& path) {
    const Bytes bytes = readFile(path);
    return {bytes.begin(), bytes.end()};
}

void writeText(const std::string& path, const std::string& text) {
    writeFile(path, Bytes(text.begin(), text.end()));
}

bool fileExists(const std::string& path) {
    std::error_code ignored;
    // symlink_status looks at the link itself, not its target. An absent path gives false rather
    // than an exception.
    return fs::exists(fs::symlink_status(path, ignored));
}

// Only joins the names; a missing fixture shows up when readFile throws.
std::string fixturePath(const std::string& name) {
    return std::string(TARNVELL_FIXTURES_DIR) + "/" + name;
}

Bytes fixture(const std::string& name) {
    return readFile(fixturePath(name));
}

}  // namespace tarnvell::test
