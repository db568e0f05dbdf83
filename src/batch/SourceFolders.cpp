#include "batch/SourceFolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>

#include "imaging/io/Errors.h"

namespace tarnvell::batch {

namespace {

// The folders nearest the walk's place keep their descriptors; one further up is closed and found again
// through ".." when the walk comes back to it, so that a tree of any depth needs this many at most.
constexpr std::size_t kOpenLevels = 16;

// The reason given for a folder that ".." no longer leads back to: it was moved while its subfolders were
// walked.
constexpr const char* kFolderMoved = "Folder moved during the walk";

// What an entry of a folder is to the walk.
enum class Kind { File, Folder, Unreachable };

struct Entry {
    std::string name;  // a file's path below the walked folder (built once); a folder's or failure's name
    Kind kind;
    int error = 0;  // why an unreachable entry cannot be reached
};

// A folder on the walk's way down: the entries still to come, in list order.
struct Level {
    int fd = -1;  // -1 while closed
    dev_t device = 0;
    ino_t inode = 0;
    std::size_t pathLength = 0;  // the length of the path below the walked folder, "/" included
    std::vector<Entry> entries;
    std::size_t next = 0;
};

// The byte order of paths, for the entries of one folder: a folder's name counts as followed by "/", so
// that "a.bmp" comes before the files of "a/", as in the sorted list of their whole paths.
bool comesBefore(std::string_view a, bool aFolder, std::string_view b, bool bFolder) {
    const std::size_t common = std::min(a.size(), b.size());
    if (const int order = std::memcmp(a.data(), b.data(), common); order != 0) return order < 0;
    const auto after = [common](std::string_view name, bool folder) {
        return common < name.size() ? static_cast<int>(static_cast<unsigned char>(name[common]))
               : folder             ? '/'
                                    : -1;
    };
    return after(a, aFolder) < after(b, bFolder);
}

class Walk {
public:
    Walk(const std::string& folder, const std::function<bool(const std::string&)>& wanted,
         const std::function<bool()>& stopAsked)
        : folder_(folder), prefix_(folder.empty() || folder.back() == '/' ? folder : folder + "/"),
          wanted_(wanted), stopAsked_(stopAsked) {}

    FilesBelow run() {
        // The folder the user named is followed even when it is a link.
        const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            fail(folder_, errno, false);
            return std::move(found_);
        }
        enter(fd);
        while (!levels_.empty()) {
            Level& level = levels_.back();
            if (level.next == level.entries.size()) {
                leave();
                continue;
            }
            if (stopAsked_ && stopAsked_()) {
                found_.stopped = true;
                break;
            }
            Entry& entry = level.entries[level.next++];
            switch (entry.kind) {
            case Kind::File:
                take(std::move(entry.name));
                break;
            case Kind::Unreachable:
                fail(prefix_ + path_ + entry.name, entry.error, true);
                break;
            case Kind::Folder:
                goDown(level.fd, entry.name);
                break;
            }
        }
        for (const Level& level : levels_)
            if (level.fd >= 0) ::close(level.fd);
        return std::move(found_);
    }

private:
    void fail(std::string path, int error, bool isFile) {
        found_.unreadable.push_back({std::move(path), systemErrorText(error), found_.files.size(), isFile});
    }
    void fail(std::string path, const char* reason) {
        found_.unreadable.push_back({std::move(path), reason, found_.files.size(), false});
    }
    // The path of the folder at the walk's place, as a failed line names it.
    std::string here() const { return path_.empty() ? folder_ : prefix_ + path_.substr(0, path_.size() - 1); }

    // A file whose path the conversions could not open is a failure of its own.
    void take(std::string relative) {
        if (prefix_.size() + relative.size() + 1 > PATH_MAX)
            fail(prefix_ + relative, ENAMETOOLONG, true);
        else
            found_.files.push_back(std::move(relative));
    }

    void goDown(int parent, const std::string& name) {
        // A folder that became a link since it was listed is not followed either.
        const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            if (error != ENOENT) fail(prefix_ + path_ + name, error, false);
            return;
        }
        path_ += name;
        path_ += '/';
        enter(fd);
    }

    // Makes the open folder `fd` the walk's place and lists it.
    void enter(int fd) {
        Level level;
        level.fd = fd;
        level.pathLength = path_.size();
        struct stat status {};
        if (::fstat(fd, &status) == 0) {
            level.device = status.st_dev;
            level.inode = status.st_ino;
        }
        levels_.push_back(std::move(level));
        if (levels_.size() > kOpenLevels) {
            Level& far = levels_[levels_.size() - 1 - kOpenLevels];
            ::close(far.fd);
            far.fd = -1;
        }
        list(levels_.back());
    }

    // Back up to the folder above, opened again through ".." when its descriptor was closed. When ".."
    // leads elsewhere, the folders above have moved: the rest of each is one failed line.
    void leave() {
        Level& done = levels_.back();
        if (levels_.size() > 1) {
            Level& above = levels_[levels_.size() - 2];
            if (above.fd < 0 && done.fd >= 0) above.fd = openParent(done.fd, above);
        }
        if (done.fd >= 0) ::close(done.fd);
        levels_.pop_back();
        if (levels_.empty()) return;
        Level& above = levels_.back();
        path_.resize(above.pathLength);
        if (above.fd < 0 && above.next < above.entries.size()) {
            fail(here(), kFolderMoved);
            above.next = above.entries.size();
        }
    }

    static int openParent(int fd, const Level& expected) {
        const int parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (parent < 0) return -1;
        struct stat status {};
        if (::fstat(parent, &status) != 0 || status.st_dev != expected.device ||
            status.st_ino != expected.inode) {
            ::close(parent);
            return -1;
        }
        return parent;
    }

    // Reads the folder's entries, keeps those the walk goes on with, and puts them in list order. A
    // folder that fails part of the way is a failed line before what could be read of it.
    void list(Level& level) {
        const int listFd = ::dup(level.fd);
        DIR* dir = listFd < 0 ? nullptr : ::fdopendir(listFd);
        if (dir == nullptr) {
            const int error = errno;
            if (listFd >= 0) ::close(listFd);
            fail(here(), error, false);
            return;
        }
        for (;;) {
            errno = 0;
            const dirent* d = ::readdir(dir);
            if (d == nullptr) {
                if (errno != 0) fail(here(), errno, false);
                break;
            }
            const std::string_view name = d->d_name;
            if (name == "." || name == "..") continue;
            classify(level, d->d_name, d->d_type);
        }
        ::closedir(dir);
        std::sort(level.entries.begin(), level.entries.end(), [](const Entry& a, const Entry& b) {
            const auto nameOf = [](const Entry& entry) {
                return entry.kind == Kind::File
                           ? std::string_view(entry.name).substr(entry.name.rfind('/') + 1)
                           : std::string_view(entry.name);
            };
            return comesBefore(nameOf(a), a.kind == Kind::Folder, nameOf(b), b.kind == Kind::Folder);
        });
    }

    void classify(Level& level, const char* name, unsigned char type) {
        struct stat status {};
        if (type == DT_UNKNOWN) {
            // The file system does not say: only a look at the entry tells a folder from a file.
            if (::fstatat(level.fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT) level.entries.push_back({name, Kind::Unreachable, errno});
                return;
            }
            type = S_ISDIR(status.st_mode)   ? DT_DIR
                   : S_ISREG(status.st_mode) ? DT_REG
                   : S_ISLNK(status.st_mode) ? DT_LNK
                                             : DT_UNKNOWN;
        }
        if (type == DT_DIR) {
            level.entries.push_back({name, Kind::Folder});
            return;
        }
        if (type != DT_REG && type != DT_LNK) return;
        std::string relative = path_ + name;
        if (!wanted_(relative)) return;
        // A file is taken when it can be reached; a link when it leads to a regular file. One that has gone
        // since the listing, or a link that leads nowhere, is no file.
        if (::fstatat(level.fd, name, &status, type == DT_LNK ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) level.entries.push_back({name, Kind::Unreachable, errno});
            return;
        }
        if (S_ISREG(status.st_mode)) level.entries.push_back({std::move(relative), Kind::File});
    }

    const std::string& folder_;
    const std::string prefix_;  // the folder's path with one "/" at its end
    const std::function<bool(const std::string&)>& wanted_;
    const std::function<bool()>& stopAsked_;
    std::vector<Level> levels_;
    std::string path_;  // the path of the walk's place below the folder, "/" at its end
    FilesBelow found_;
};

}  // namespace

FilesBelow filesBelow(const std::string& folder, const std::function<bool(const std::string&)>& wanted,
                      const std::function<bool()>& stopAsked) {
    return Walk(folder, wanted, stopAsked).run();
}

}  // namespace tarnvell::batch
