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

// The folders a batch writes into, held by descriptor, and the temporary files it writes there. A target
// folder the user named is opened once, by the path as given (a link the user chose is followed); every
// folder below it is made and opened from its parent's descriptor without following a link, and every
// temporary file is created, renamed and removed in the descriptor of its folder. Whatever another user
// does to the paths during the run (a subfolder swapped for a link, the target folder moved and replaced),
// nothing is written outside the folders the run holds.
namespace tarnvell::batch {

// The reason, in "Cannot create file ...", of a job whose way below its target folder meets a symbolic
// link, or anything else that is not a folder.
inline constexpr const char* kLinkedFolder =
    "\"%s\" is a symbolic link; links below a target folder are not followed";
inline constexpr const char* kOutsideFolder = "Folder \"%s\" leads out of the target folder";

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

// Where a target goes: its folder, held open while the place is, and its file name there.
struct TargetPlace {
    std::shared_ptr<const HeldFolder> held;
    std::string name;
    int folder() const { return held->fd(); }
};

// The target folders of one run. A root is opened once and held until the end; a folder below it is
// opened from its parent for each job and held by the job's place (its temporary file's folder until the
// file is renamed or removed), so that a deep tree never holds a descriptor a folder.
class TargetFolders {
public:
    // Called after the run has made a folder, before it opens it: a seam for tests that put a link in its
    // place at that moment, as another user could.
    using AfterMake = std::function<void(int parent, const std::string& name)>;

    TargetFolders() = default;
    explicit TargetFolders(AfterMake afterMake) : afterMake_(std::move(afterMake)) {}
    TargetFolders(const TargetFolders&) = delete;
    TargetFolders& operator=(const TargetFolders&) = delete;

    // The place of the target `below` (folders and file name, "sub/deeper/a.jpg") in the folder `root`.
    // With `make`, the root is made with its parents when it is missing and the folders below it with
    // mkdirat; without, none is made and the answer is none when one of them does not exist yet. Raises
    // EFCreateError naming `target` when a folder cannot be opened or made, with kLinkedFolder when the
    // way below the root meets a link, and with kOutsideFolder for a ".." below it.
    std::optional<TargetPlace> find(const std::string& root, const std::string& below, bool make,
                                    const std::string& target);

    // Removes the folders below a root that this run made and that are still empty (a job that failed or
    // was cancelled after its folder was made wrote nothing there), the deepest first; a folder that holds
    // anything stays. Call it once no job writes any more.
    void removeEmptyFoldersMade();

private:
    std::shared_ptr<const HeldFolder> openRoot(const std::string& root, bool make, const std::string& target);
    // The folder `name` in `parent`, opened without following a link; -1 when it is missing and not `make`.
    // `made` says whether this call made it.
    int openBelow(int parent, const std::string& name, const std::string& shown, bool make,
                  const std::string& target, bool& made) const;

    AfterMake afterMake_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const HeldFolder>> roots_;  // by the path as given
    // The folders the run made, in the order it made them: a root as given and the path below it.
    std::vector<std::pair<std::string, std::string>> made_;
};

// The temporary files of a batch, one a job at most: created exclusively in the target's folder under a
// hidden name with a random part, renamed over the target or removed, all in that folder's descriptor.
class TemporaryFiles {
public:
    // Fills a buffer with random bytes (getrandom by default); a seam for the test of a taken name.
    using RandomBytes = std::function<void(void* buffer, std::size_t size)>;

    TemporaryFiles();
    explicit TemporaryFiles(RandomBytes random) : random_(std::move(random)) {}
    TemporaryFiles(const TemporaryFiles&) = delete;
    TemporaryFiles& operator=(const TemporaryFiles&) = delete;

    // Creates job `job`'s file beside its target (O_CREAT | O_EXCL | O_NOFOLLOW): a name that is taken,
    // whatever is there, is passed over for another. Raises EFCreateError naming `target`.
    std::unique_ptr<TFileStream> create(std::size_t job, const TargetPlace& place, const std::string& target);
    // The size of the job's file, or none when it has none.
    std::optional<std::uint64_t> size(std::size_t job);
    // Renames the job's file over its target; 0, or the errno of the failure (the file is removed then).
    int commit(std::size_t job);
    // Removes the job's file, if it has one.
    void discard(std::size_t job);
    // Removes every file still there (a stop at a signal).
    void discardAll();

private:
    struct Temporary {
        TargetPlace place;
        std::string name;
    };

    RandomBytes random_;
    std::mutex mutex_;
    std::map<std::size_t, Temporary> files_;
};

// The hidden name of a target's temporary file: "." + the target's name (cut to fit 255 bytes with the
// suffix) + `suffix`.
std::string temporaryNameFor(const std::string& targetName, const std::string& suffix);

}  // namespace tarnvell::batch
