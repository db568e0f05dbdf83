// walk_memory: the peak heap of the folder walk (filesBelow) over a chain of folders deeper than a path can
// reach, with a picture at a few levels. The tree is made below FOLDER (default: a new folder under the
// system's temporary folder), walked once, and removed.
//
//   walk_memory [DEPTH [FOLDER]]      DEPTH default 2100
//
// Prints the depth, the files taken and the failures, the peak of the heap in use during the walk (every
// operator new counted, with its block's usable size) and the walk's time.
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "batch/SourceFolders.h"

namespace {

std::atomic<std::size_t> inUse{0};
std::atomic<std::size_t> peak{0};

void* counted(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    const std::size_t now = inUse += ::malloc_usable_size(block);
    for (std::size_t seen = peak; now > seen && !peak.compare_exchange_weak(seen, now);) {
    }
    return block;
}

void uncounted(void* block) {
    if (block == nullptr) return;
    inUse -= ::malloc_usable_size(block);
    std::free(block);
}

// A chain of `depth` folders "d" below `root`, with an empty "f<level>.bmp" at four levels.
bool makeChain(const std::string& root, int depth) {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    for (int level = 1; fd >= 0 && level <= depth; ++level) {
        if (::mkdirat(fd, "d", 0755) != 0) return false;
        const int below = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = below;
        if (fd >= 0 && (level == 1 || level == depth / 2 || level == depth - 1 || level == depth))
            ::close(::openat(fd, ("f" + std::to_string(level) + ".bmp").c_str(), O_WRONLY | O_CREAT, 0644));
    }
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace

void* operator new(std::size_t size) {
    return counted(size);
}
void* operator new[](std::size_t size) {
    return counted(size);
}
void operator delete(void* block) noexcept {
    uncounted(block);
}
void operator delete[](void* block) noexcept {
    uncounted(block);
}
void operator delete(void* block, std::size_t) noexcept {
    uncounted(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    uncounted(block);
}

int main(int argc, char* argv[]) {
    const int depth = argc > 1 ? std::atoi(argv[1]) : 2100;
    std::string root = argc > 2 ? argv[2] : (std::filesystem::temp_directory_path() / "walk-XXXXXX").string();
    if (argc <= 2 && ::mkdtemp(root.data()) == nullptr) return 1;
    if (depth < 1 || !makeChain(root, depth)) {
        std::fprintf(stderr, "walk_memory: cannot make the tree below %s\n", root.c_str());
        return 1;
    }
    const auto isBmp = [](const std::string& path) {
        return path.size() > 4 && path.compare(path.size() - 4, 4, ".bmp") == 0;
    };
    const std::size_t before = inUse;
    peak = before;
    const auto start = std::chrono::steady_clock::now();
    std::size_t files = 0;
    std::size_t failures = 0;
    {
        const tarnvell::batch::FilesBelow found = tarnvell::batch::filesBelow(root, isBmp);
        files = found.files.size();
        failures = found.unreadable.size();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("depth %d: %zu files, %zu failures; peak heap %.1f kB; %.3f s\n", depth, files, failures,
                static_cast<double>(peak - before) / 1000, seconds);
    std::system(("rm -rf '" + root + "'").c_str());
    return 0;
}
