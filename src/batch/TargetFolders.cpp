#include "batch/TargetFolders.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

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

std::shared_ptr<const HeldFolder> TargetFolders::openRoot(const std::string& root, bool make,
                                                          const std::string& target) {
    std::lock_guard lock(mutex_);
    if (const auto found = roots_.find(root); found != roots_.end()) return found->second;
    // The folder the user named, by its path as given: a link in it is the user's own choice.
    if (make) {
        std::error_code error;
        std::filesystem::create_directories(root, error);
        if (error) throw EFCreateError(target, error.value());
    }
    const int fd = ::open(root.c_str(), kFolderFlags);
    if (fd < 0) {
        if (!make) return nullptr;  // a target in it does not exist yet; making it will say why not
        throw EFCreateError(target, errno);
    }
    return roots_.emplace(root, std::make_shared<const HeldFolder>(fd)).first->second;
}

std::optional<TargetPlace> TargetFolders::find(const std::string& root, const std::string& below, bool make,
                                               const std::string& target) {
    std::shared_ptr<const HeldFolder> folder = openRoot(root, make, target);
    if (!folder) return std::nullopt;
    // Each folder below the root from its parent's descriptor, never following a link.
    std::string shown = root;
    std::string relative;
    std::size_t start = 0;
    for (std::size_t slash = below.find('/'); slash != std::string::npos; slash = below.find('/', start)) {
        const std::string name = below.substr(start, slash - start);
        start = slash + 1;
        if (name.empty() || name == ".") continue;
        shown += "/" + name;
        relative += relative.empty() ? name : "/" + name;
        bool made = false;
        const int fd = openBelow(folder->fd(), name, shown, make, target, made);
        if (fd < 0) return std::nullopt;
        folder = std::make_shared<const HeldFolder>(fd);
        if (made) {
            std::lock_guard lock(mutex_);
            made_.emplace_back(root, relative);
        }
    }
    return TargetPlace{std::move(folder), below.substr(start)};
}

int TargetFolders::openBelow(int parent, const std::string& name, const std::string& shown, bool make,
                             const std::string& target, bool& made) const {
    if (name == "..") throw EFCreateError(target, formatMessage(kOutsideFolder, expandFileName(shown)));
    if (make) {
        made = ::mkdirat(parent, name.c_str(), 0777) == 0;
        if (!made && errno != EEXIST) throw EFCreateError(target, errno);
        if (afterMake_) afterMake_(parent, name);
    }
    const int fd = ::openat(parent, name.c_str(), kFolderFlags | O_NOFOLLOW);
    if (fd >= 0) return fd;
    const int error = errno;
    struct stat info {};
    if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
        throw EFCreateError(target, formatMessage(kLinkedFolder, expandFileName(shown)));
    if (!make && error == ENOENT) return -1;
    throw EFCreateError(target, error);
}

void TargetFolders::removeEmptyFoldersMade() {
    std::lock_guard lock(mutex_);
    // A folder is made after its parent: backwards, a folder's made subfolders go before it.
    for (auto each = made_.rbegin(); each != made_.rend(); ++each) {
        const auto root = roots_.find(each->first);
        if (root == roots_.end()) continue;
        // Its parent from the root's descriptor again, never following a link; whatever cannot be reached
        // so stays as it is.
        const std::string& relative = each->second;
        std::shared_ptr<const HeldFolder> parent = root->second;
        std::size_t start = 0;
        for (std::size_t slash = relative.find('/'); parent && slash != std::string::npos;
             slash = relative.find('/', start)) {
            const int fd = ::openat(parent->fd(), relative.substr(start, slash - start).c_str(),
                                    kFolderFlags | O_NOFOLLOW);
            parent = fd >= 0 ? std::make_shared<const HeldFolder>(fd) : nullptr;
            start = slash + 1;
        }
        if (parent)
            ::unlinkat(parent->fd(), relative.substr(start).c_str(), AT_REMOVEDIR);  // only when empty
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

TemporaryFiles::TemporaryFiles() : random_(systemRandom) {}

std::unique_ptr<TFileStream> TemporaryFiles::create(std::size_t job, const TargetPlace& place,
                                                    const std::string& target) {
    for (int tries = 0; tries < kNameTries; ++tries) {
        const std::string name = temporaryNameFor(place.name, randomSuffix(random_));
        const int fd =
            ::openat(place.folder(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            std::lock_guard lock(mutex_);
            files_[job] = {place, name};
            return std::make_unique<TFileStream>(fd);
        }
        if (errno != EEXIST) throw EFCreateError(target, errno);
    }
    throw EFCreateError(target, EEXIST);
}

std::optional<std::uint64_t> TemporaryFiles::size(std::size_t job) {
    std::lock_guard lock(mutex_);
    const auto found = files_.find(job);
    struct stat info {};
    if (found == files_.end() ||
        ::fstatat(found->second.place.folder(), found->second.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

int TemporaryFiles::commit(std::size_t job) {
    std::lock_guard lock(mutex_);
    const auto found = files_.find(job);
    if (found == files_.end()) return 0;
    const Temporary& file = found->second;
    int error = 0;
    if (::renameat(file.place.folder(), file.name.c_str(), file.place.folder(), file.place.name.c_str()) !=
        0) {
        error = errno;
        ::unlinkat(file.place.folder(), file.name.c_str(), 0);
    }
    files_.erase(found);
    return error;
}

void TemporaryFiles::discard(std::size_t job) {
    std::lock_guard lock(mutex_);
    if (const auto found = files_.find(job); found != files_.end()) {
        ::unlinkat(found->second.place.folder(), found->second.name.c_str(), 0);
        files_.erase(found);
    }
}

void TemporaryFiles::discardAll() {
    std::lock_guard lock(mutex_);
    for (const auto& [job, file] : files_)
        ::unlinkat(file.place.folder(), file.name.c_str(), 0);
    files_.clear();
}

}  // namespace tarnvell::batch
