#include "batch/TargetFolders.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "imaging/io/Errors.h"
#include "imaging/io/Paths.h"

namespace tarnvell::batch {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// A taken name is passed over for another random one; this many taken in a row is no accident of chance
// but a folder that refuses every name.
constexpr int kNameTries = 100;

void systemRandom(void* buffer, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::getrandom(bytes + done, size - done, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw EOSError(errno);
        done += static_cast<std::size_t>(n);
    }
}

std::string randomSuffix(const TemporaryFiles::RandomBytes& random) {
    unsigned char bytes[8];
    random(bytes, sizeof bytes);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string suffix = ".tarnvell-";
    for (const unsigned char byte : bytes) {
        suffix += kHex[byte >> 4];
        suffix += kHex[byte & 15];
    }
    return suffix;
}

}  // namespace

// ---- Target folders ----

HeldFolder::~HeldFolder() {
    ::close(fd_);
}

namespace {

std::pair<dev_t, ino_t> identityOf(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw EOSError(errno);
    return {info.st_dev, info.st_ino};
}

// The paths from `root` up: "a/b/c", "a/b", "a", then "." (or "/" for an absolute path), each with the
// name that follows it on the way down ("" for `root` itself).
std::vector<std::pair<std::string, std::string>> pathsUp(const std::string& root) {
    std::vector<std::pair<std::string, std::string>> paths{{root, ""}};
    std::string path = root;
    for (;;) {
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        const std::size_t slash = path.rfind('/');
        if (path == "/" || path == "." || path.empty()) break;
        const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
        path = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        paths.emplace_back(path, name);
    }
    return paths;
}

// Whether the folder has been removed while open: a file can no longer be made in it.
bool removed(const HeldFolder& folder) {
    struct stat info {};
    return ::fstat(folder.fd(), &info) == 0 && info.st_nlink == 0;
}

}  // namespace

void TargetFolders::hold(const std::string& root) {
    std::lock_guard lock(mutex_);
    holdLocked(root);
}

std::size_t TargetFolders::holdLocked(const std::string& root) {
    if (const auto found = roots_.find(root); found != roots_.end()) return found->second;
    // The root by its path as given, or the nearest folder above it that exists, and the names below that
    // lead to the root, made when a job needs them.
    const auto paths = pathsUp(root);
    std::size_t at = 0;
    int fd = -1;
    int error = 0;
    for (; at < paths.size(); ++at) {
        fd = ::open(paths[at].first.c_str(), kFolderFlags);
        if (fd >= 0 || errno != ENOENT || at + 1 == paths.size()) {
            error = fd >= 0 ? 0 : errno;
            break;
        }
    }
    const std::string& path = paths[at].first;
    std::size_t id;
    if (const auto found = paths_.find(path); found != paths_.end()) {
        id = found->second;
        if (fd >= 0) ::close(fd);
    } else {
        id = folders_.size();
        folders_.push_back({kNone, path});
        folders_[id].error = error;
        paths_.emplace(path, id);
        if (fd >= 0) {
            folders_[id].known = true;
            folders_[id].identity = identityOf(fd);
            keep(id, fd);
        }
    }
    for (std::size_t below = at; below > 0; --below)
        id = child(id, paths[below].second, false);
    roots_.emplace(root, id);
    return id;
}

std::size_t TargetFolders::child(std::size_t parent, const std::string& name, bool belowRoot) {
    const auto [found, added] = children_.try_emplace({parent, name}, folders_.size());
    if (added) folders_.push_back({parent, name, belowRoot});
    return found->second;
}

std::string TargetFolders::shown(std::size_t id) const {
    const Folder& folder = folders_[id];
    if (folder.parent == kNone) return folder.name;
    std::string path = shown(folder.parent);
    if (path.empty() || path.back() != '/') path += "/";
    return path + folder.name;
}

std::optional<TargetPlace> TargetFolders::find(const std::string& root, const std::string& below, bool make,
                                               const std::string& target) {
    std::lock_guard lock(mutex_);
    std::size_t id = holdLocked(root);
    std::size_t start = 0;
    for (std::size_t slash = below.find('/'); slash != std::string::npos; slash = below.find('/', start)) {
        const std::string name = below.substr(start, slash - start);
        start = slash + 1;
        if (name.empty() || name == ".") continue;
        if (name == "..")
            throw EFCreateError(target, formatMessage(kOutsideFolder, expandFileName(shown(id) + "/..")));
        id = child(id, name, true);
    }
    std::shared_ptr<const HeldFolder> held = openLocked(id, make, target);
    if (held && make && removed(*held)) {
        // Removed since the run opened it (another run's clean-up, say): made again, with the folders
        // above it that went with it.
        for (std::size_t up = id; up != kNone && folders_[up].parent != kNone; up = folders_[up].parent)
            folders_[up].held.reset();
        held = openLocked(id, make, target);
    }
    if (!held) return std::nullopt;
    return TargetPlace{std::move(held), below.substr(start), id};
}

std::shared_ptr<const HeldFolder> TargetFolders::open(std::size_t id, const std::string& target) {
    std::lock_guard lock(mutex_);
    return openLocked(id, false, target);
}

std::shared_ptr<const HeldFolder> TargetFolders::openLocked(std::size_t id, bool make,
                                                            const std::string& target) {
    Folder& folder = folders_[id];
    if (folder.held) {
        folder.used = ++clock_;
        return folder.held;
    }
    if (folder.parent != kNone) {
        const std::shared_ptr<const HeldFolder> parent = openLocked(folder.parent, make, target);
        if (!parent) return nullptr;
        return openBelow(id, *parent, make, target);
    }
    // A folder the user named, or the one above it where the run makes it: by its path, links followed.
    const int fd = ::open(folder.name.c_str(), kFolderFlags);
    if (fd < 0) {
        const int error = folder.known ? errno : folder.error != 0 ? folder.error : errno;
        if (!make) return nullptr;  // a target in it does not exist yet; making it will say why not
        throw EFCreateError(target, error);
    }
    std::pair<dev_t, ino_t> identity;
    try {
        identity = identityOf(fd);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (folder.known && identity != folder.identity) {
        ::close(fd);
        throw EFCreateError(target, formatMessage(kReplacedFolder, expandFileName(shown(id))));
    }
    folder.known = true;
    folder.identity = identity;
    return keep(id, fd);
}

std::shared_ptr<const HeldFolder> TargetFolders::openBelow(std::size_t id, const HeldFolder& parent,
                                                           bool make, const std::string& target) {
    Folder& folder = folders_[id];
    const char* name = folder.name.c_str();
    bool made = false;
    if (make && folder.name != "..") {
        // Made from its parent, and opened at once without following a link: what the run opens is the
        // folder it made, or one it finds there, never where a link leads.
        made = ::mkdirat(parent.fd(), name, 0777) == 0;
        if (!made && errno != EEXIST) throw EFCreateError(target, errno);
        if (afterMake_ && made) afterMake_(parent.fd(), folder.name);
    }
    const int fd = ::openat(parent.fd(), name, kFolderFlags | O_NOFOLLOW);
    if (fd < 0) {
        const int error = errno;
        struct stat info {};
        if (::fstatat(parent.fd(), name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
            throw EFCreateError(target, formatMessage(kLinkedFolder, expandFileName(shown(id))));
        if (!make && error == ENOENT) return nullptr;
        throw EFCreateError(target, error);
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        throw EFCreateError(target, error);
    }
    const std::pair<dev_t, ino_t> identity{info.st_dev, info.st_ino};
    if (folder.known && !made && identity != folder.identity) {
        ::close(fd);
        throw EFCreateError(target, formatMessage(kReplacedFolder, expandFileName(shown(id))));
    }
    folder.known = true;
    folder.identity = identity;
    // Another user's folder that took the place of the one made, before it was opened, is not the run's.
    if (made && folder.belowRoot && info.st_uid == ::geteuid()) made_.push_back(id);
    return keep(id, fd);
}

std::shared_ptr<const HeldFolder> TargetFolders::keep(std::size_t id, int fd) {
    auto held = std::make_shared<const HeldFolder>(fd);
    if (std::find(open_.begin(), open_.end(), id) != open_.end()) {
        // closed by find, to be opened again
    } else if (open_.size() >= capacity_) {
        // The least recently used goes; a job under way that uses it still holds it.
        const auto oldest =
            std::min_element(open_.begin(), open_.end(), [this](std::size_t a, std::size_t b) {
                return folders_[a].used < folders_[b].used;
            });
        folders_[*oldest].held.reset();
        *oldest = id;
    } else {
        open_.push_back(id);
    }
    folders_[id].held = held;
    folders_[id].used = ++clock_;
    return held;
}

void TargetFolders::removeEmptyFoldersMade() {
    std::lock_guard lock(mutex_);
    // A folder is made after its parent: backwards, a folder's made subfolders go before it.
    for (auto each = made_.rbegin(); each != made_.rend(); ++each) {
        const Folder& folder = folders_[*each];
        // Its parent opened again, checked, never through a link; whatever cannot be reached so stays.
        std::shared_ptr<const HeldFolder> parent;
        try {
            parent = openLocked(folder.parent, false, shown(*each));
        } catch (const Exception&) {
        }
        struct stat info {};
        if (!parent || ::fstatat(parent->fd(), folder.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(info.st_mode) || std::pair{info.st_dev, info.st_ino} != folder.identity)
            continue;  // gone, or another folder in its place: not the run's to remove
        ::unlinkat(parent->fd(), folder.name.c_str(), AT_REMOVEDIR);  // only when empty
    }
    made_.clear();
}

// ---- Temporary files ----

std::string temporaryNameFor(const std::string& targetName, const std::string& suffix) {
    constexpr std::size_t kNameMax = 255;
    std::string name = targetName;
    const std::size_t room = kNameMax - 1 - suffix.size();
    if (name.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;  // not inside a UTF-8 character
        name.resize(cut);
    }
    return "." + name + suffix;
}

TemporaryFiles::TemporaryFiles(TargetFolders& folders) : folders_(folders), random_(systemRandom) {}

std::unique_ptr<TFileStream> TemporaryFiles::create(std::size_t job, const TargetPlace& place,
                                                    const std::string& target) {
    for (int tries = 0; tries < kNameTries; ++tries) {
        const std::string name = temporaryNameFor(place.name, randomSuffix(random_));
        const int fd =
            ::openat(place.folder(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            std::lock_guard lock(mutex_);
            files_[job] = {place.id, name, place.name, target};
            return std::make_unique<TFileStream>(fd);
        }
        if (errno != EEXIST) throw EFCreateError(target, errno);
    }
    throw EFCreateError(target, EEXIST);
}

std::shared_ptr<const HeldFolder> TemporaryFiles::folderOf(const Temporary& file) {
    try {
        return folders_.open(file.folder, file.target);
    } catch (const Exception&) {
        return nullptr;  // the folder is not the one the file was made in any more: it cannot be reached
    }
}

std::optional<std::uint64_t> TemporaryFiles::size(std::size_t job) {
    std::lock_guard lock(mutex_);
    const auto found = files_.find(job);
    if (found == files_.end()) return std::nullopt;
    const std::shared_ptr<const HeldFolder> folder = folderOf(found->second);
    struct stat info {};
    if (!folder || ::fstatat(folder->fd(), found->second.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

std::optional<std::string> TemporaryFiles::commit(std::size_t job) {
    std::lock_guard lock(mutex_);
    const auto found = files_.find(job);
    if (found == files_.end()) return std::nullopt;
    const Temporary file = std::move(found->second);
    files_.erase(found);
    std::shared_ptr<const HeldFolder> folder;
    try {
        folder = folders_.open(file.folder, file.target);
    } catch (const Exception& e) {
        return e.message();
    }
    if (!folder) return EFCreateError(file.target, ENOENT).message();
    if (::renameat(folder->fd(), file.name.c_str(), folder->fd(), file.targetName.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(folder->fd(), file.name.c_str(), 0);
        return EFCreateError(file.target, error).message();
    }
    return std::nullopt;
}

void TemporaryFiles::discard(std::size_t job) {
    std::lock_guard lock(mutex_);
    if (const auto found = files_.find(job); found != files_.end()) {
        if (const auto folder = folderOf(found->second))
            ::unlinkat(folder->fd(), found->second.name.c_str(), 0);
        files_.erase(found);
    }
}

void TemporaryFiles::discardAll() {
    std::lock_guard lock(mutex_);
    for (const auto& [job, file] : files_)
        if (const auto folder = folderOf(file)) ::unlinkat(folder->fd(), file.name.c_str(), 0);
    files_.clear();
}

}  // namespace tarnvell::batch
