#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "imaging/io/Streams.h"

// The folders a batch writes into, and the temporary files it writes there. A target folder the user
// named is opened by the path as given (a link the user chose is followed) once, at the start of the run;
// every folder below it is made and opened from its parent's descriptor without following a link, and
// every temporary file is created, renamed and removed in the descriptor of its folder. The run keeps a few
// folders open at once, whatever their number: one it opens again must be the folder it opened first
// (device and inode), so that whatever another user does to the paths during the run (a subfolder swapped
// for a link, a folder replaced by another of the same name), nothing is written outside the folders the
// run made or found.
namespace tarnvell::batch {

// The reason, in "Cannot create file ...", of a job whose way below its target folder meets a symbolic
// link, or anything else that is not a folder.
inline constexpr const char* kLinkedFolder =
    "\"%s\" is a symbolic link; links below a target folder are not followed";
inline constexpr const char* kOutsideFolder = "Folder \"%s\" leads out of the target folder";
// The reason of a job whose folder, opened again, is no longer the one the run made or found there.
inline constexpr const char* kReplacedFolder = "Folder \"%s\" was replaced during the run";

// How many folders a run keeps open, besides those its jobs under way are using.
inline constexpr std::size_t kHeldFolders = 16;

// An open folder, closed with its last holder.
class HeldFolder {
public:
    explicit HeldFolder(int fd) : fd_(fd) {}
    ~HeldFolder();
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Where a target goes: its folder, open while the place is held, and its file name there. `id` names the
// folder to TargetFolders::open, for a use after the place has gone.
struct TargetPlace {
    std::shared_ptr<const HeldFolder> held;
    std::string name;
    std::size_t id = 0;
    int folder() const { return held->fd(); }
};

// The target folders of one run. Each folder the run opens keeps its device and inode from then on; at most
// kHeldFolders stay open (the least recently used are closed), and one that was closed is opened again from
// its parent (a root by its path) and checked to be the same folder.
class TargetFolders {
public:
    // Called after the run has made a folder, before it opens it: a seam for tests that put a link in its
    // place at that moment, as another user could.
    using AfterMake = std::function<void(int parent, const std::string& name)>;

    TargetFolders() = default;
    explicit TargetFolders(AfterMake afterMake, std::size_t capacity = kHeldFolders)
        : afterMake_(std::move(afterMake)), capacity_(capacity) {}
    TargetFolders(const TargetFolders&) = delete;
    TargetFolders& operator=(const TargetFolders&) = delete;

    // Opens the folder `root` now, by its path as given, or, when it is missing, the nearest folder above it
    // that exists, from which the run makes it when a job needs it: what the run writes goes where the path
    // led at this moment. Says nothing: a root that cannot be opened fails the jobs that need it.
    void hold(const std::string& root);

    // The place of the target `below` (folders and file name, "sub/deeper/a.jpg") in the folder `root`
    // (held first, when it is not yet). With `make`, the folders missing on the way are made with mkdirat
    // from their parent and opened at once without following a link (the root with its parents, below the
    // nearest folder that existed when it was held), and a folder the run made or found that has gone since
    // is made again; without, none is made and the answer is none when one of them does not exist. Raises
    // EFCreateError naming `target` when a folder cannot be opened or made, with kLinkedFolder when the way
    // below the root meets a link, with kOutsideFolder for a ".." below it, and with kReplacedFolder when a
    // folder opened again is another one than the run had.
    std::optional<TargetPlace> find(const std::string& root, const std::string& below, bool make,
                                    const std::string& target);
    // The folder of a place found earlier, open: the same folder, or an exception as find raises it; none
    // when it has gone.
    std::shared_ptr<const HeldFolder> open(std::size_t id, const std::string& target);

    // Removes the folders below a root that this run made and that are still empty (a job that failed or
    // was cancelled after its folder was made wrote nothing there), the deepest first: only a folder that is
    // still the one the run made (device and inode); a folder that holds anything stays. Call it once no
    // job writes any more.
    void removeEmptyFoldersMade();

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    struct Folder {
        std::size_t parent = kNone;  // kNone: opened by its path, `name`
        std::string name;            // in the parent, or the path
        bool belowRoot = false;      // below a folder the user named, not on the way to one
        bool known = false;          // opened once: `identity` is its device and inode
        std::pair<dev_t, ino_t> identity{};
        int error = 0;                             // why a path could not be opened when the root was held
        std::shared_ptr<const HeldFolder> held{};  // while it is among the folders kept open
        std::uint64_t used = 0;                    // when it was last opened, for the choice of one to close
    };

    std::size_t holdLocked(const std::string& root);
    std::size_t child(std::size_t parent, const std::string& name, bool belowRoot);
    // The folder's path, for messages.
    std::string shown(std::size_t id) const;
    std::shared_ptr<const HeldFolder> openLocked(std::size_t id, bool make, const std::string& target);
    // Opens the folder `id` from its parent, held by `parent`; none when it is missing and not `make`.
    std::shared_ptr<const HeldFolder> openBelow(std::size_t id, const HeldFolder& parent, bool make,
                                                const std::string& target);
    std::shared_ptr<const HeldFolder> keep(std::size_t id, int fd);

    AfterMake afterMake_;
    std::size_t capacity_ = kHeldFolders;
    std::mutex mutex_;
    std::vector<Folder> folders_;
    std::map<std::pair<std::size_t, std::string>, std::size_t> children_;  // by parent and name
    std::map<std::string, std::size_t> roots_;  // the folder of a root, by the path as given
    std::map<std::string, std::size_t> paths_;  // the folders opened by their path
    std::vector<std::size_t> open_;             // the folders kept open
    std::uint64_t clock_ = 0;
    std::vector<std::size_t> made_;  // the folders below a root that the run made, in the order it made them
};

// The temporary files of a batch, one a job at most: created exclusively in the target's folder under a
// hidden name with a random part, renamed over the target or removed, all in that folder's descriptor
// (opened again through the run's TargetFolders when it has been closed meanwhile).
class TemporaryFiles {
public:
    // Fills a buffer with random bytes (getrandom by default); a seam for the test of a taken name.
    using RandomBytes = std::function<void(void* buffer, std::size_t size)>;

    explicit TemporaryFiles(TargetFolders& folders);
    TemporaryFiles(TargetFolders& folders, RandomBytes random)
        : folders_(folders), random_(std::move(random)) {}
    TemporaryFiles(const TemporaryFiles&) = delete;
    TemporaryFiles& operator=(const TemporaryFiles&) = delete;

    // Creates job `job`'s file beside its target (O_CREAT | O_EXCL | O_NOFOLLOW): a name that is taken,
    // whatever is there, is passed over for another. Raises EFCreateError naming `target`.
    std::unique_ptr<TFileStream> create(std::size_t job, const TargetPlace& place, const std::string& target);
    // The size of the job's file, or none when it has none.
    std::optional<std::uint64_t> size(std::size_t job);
    // Renames the job's file over its target, in its folder opened again (TargetFolders::open); the
    // message of the failure (the file is removed then, where its folder can still be reached), or none.
    std::optional<std::string> commit(std::size_t job);
    // Removes the job's file, if it has one.
    void discard(std::size_t job);
    // Removes every file still there (a stop at a signal).
    void discardAll();

private:
    // A job's file, by its folder's id only: a job waiting for its turn to be renamed holds no folder.
    struct Temporary {
        std::size_t folder;
        std::string name;
        std::string targetName;
        std::string target;
    };

    std::shared_ptr<const HeldFolder> folderOf(const Temporary& file);

    TargetFolders& folders_;
    RandomBytes random_;
    std::mutex mutex_;
    std::map<std::size_t, Temporary> files_;
};

// The hidden name of a target's temporary file: "." + the target's name (cut to fit 255 bytes with the
// suffix) + `suffix`.
std::string temporaryNameFor(const std::string& targetName, const std::string& suffix);

}  // namespace tarnvell::batch
