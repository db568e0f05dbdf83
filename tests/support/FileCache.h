#pragma once

// Files pushed out of the system's file cache, for tests of code that reads differently from a disk.

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace tarnvell::testing {

// Writes the file's pages to its disk and has the system drop them from its cache. False where that cannot
// be done: the file cannot be opened, or it lives in memory only (tmpfs keeps its pages).
inline bool evictFromFileCache(const std::string& path) {
    struct statfs fileSystem {};
    if (::statfs(path.c_str(), &fileSystem) != 0 || fileSystem.f_type == TMPFS_MAGIC) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool dropped = ::fdatasync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close(fd);
    return dropped;
}

// Whether this kernel tells what its file cache holds (cachestat, Linux 6.5 and later): asked about no file
// at all, it then answers "bad file" rather than "no such call".
inline bool kernelTellsWhatItsFileCacheHolds() {
    return ::syscall(451, -1, nullptr, nullptr, 0) != 0 && errno != ENOSYS;
}

}  // namespace tarnvell::testing
