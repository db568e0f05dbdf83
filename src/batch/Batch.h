#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "imaging/io/Streams.h"

// The one batch engine of the window and of tarnvell-cli: jobs converted side by side into temporary files,
// renamed over their targets in list order, so that the result is that of converting them one at a time
// and no target is ever left half-written. It knows jobs, files and outcomes; what a conversion is, the
// caller says.
namespace tarnvell::batch {

class TargetFolders;

struct BatchJob {
    std::string source;
    // The folder the user named for the target (-o DIR, a row's target folder): opened at the start of the
    // run by this path as given, links in it followed, and made with its parents (from the nearest folder
    // that existed then) when it is missing once a job of it is ready to write.
    std::string targetFolder;
    // The target's subfolders and file name below targetFolder ("sub/deeper/a.jpg"): each subfolder is made
    // and entered from its parent's descriptor, and a symbolic link on the way is never followed.
    std::string targetBelow;
    // Not empty: the job fails with this message when its turn comes, converting nothing (a folder of the
    // sources that could not be read, which takes its place in the list's order like any other failure).
    std::string failure{};

    // The target's path, for messages and reports: the two joined by "/" ("" for a job given as failed).
    std::string target() const { return targetBelow.empty() ? "" : targetFolder + "/" + targetBelow; }
};

enum class JobStatus { NotStarted, Converted, Skipped, Failed };

struct JobOutcome {
    JobStatus status = JobStatus::NotStarted;
    std::string message;                  // why the job failed, as the exception said it
    std::uint64_t bytesIn = 0;            // bytes the conversion read from its source
    std::uint64_t bytesOut = 0;           // the target's size, for a converted job
    std::chrono::microseconds time{0};    // spent converting
    std::vector<std::string> warnings{};  // what the conversion made up or skipped (ConversionLog)
    // The system's reason where the message's fixed text does not name it ("No space left on device" for a
    // "Stream write error"); empty when there is none.
    std::string cause{};
    int causeNumber = 0;  // the system's error number behind `cause` (errno), 0 when there is none
};

// The message of a job that converted with warnings under BatchSettings::failOnWarnings.
inline constexpr const char* kDamagedSource = "The source is damaged";

struct BatchSettings {
    unsigned workers = 1;       // jobs converted side by side
    bool keepGoing = false;     // a failure does not stop the batch
    bool skipExisting = false;  // a job whose target is a file (links followed) is skipped
    // A conversion that noted warnings fails with kDamagedSource instead of replacing its target: for
    // unattended jobs, where a picture made up in part would stay for good.
    bool failOnWarnings = false;
    // Asked to stop, the batch starts no further job; the jobs under way finish and settle as usual, and
    // the jobs never started count as not started.
    std::stop_token stop;
    // Asked to abandon (a stop signal, which the caller watches), the batch returns at once: see runBatch.
    std::stop_token abandon;
    // Set: after a stop, the jobs under way have this long to finish; a job still running then (a source
    // whose read never returns) is given up on as at an abandon, and its temporary file removed at once.
    std::optional<std::chrono::milliseconds> stopWait;
    // The target folders, when the caller holds some already (tarnvell-cli holds -o DIR before it reads
    // its sources); none: the run holds its own.
    std::shared_ptr<TargetFolders> folders;
    // The message of the jobs under way when the batch is abandoned, asked once then ("Interrupted by
    // SIGINT"); empty: "Interrupted".
    std::function<std::string()> abandonMessage;
};

struct BatchResult {
    std::vector<JobOutcome> outcomes;  // one a job, in list order
    std::optional<std::size_t> firstFailure;
    bool abandoned = false;  // the batch was abandoned (BatchSettings::abandon) before it ended
    // Set when the batch was abandoned: removes the temporary files of the abandoned jobs. Call it as
    // the last thing before the process ends, so that a conversion still running has the least time to
    // write its file again.
    std::function<void()> removeTemporaryFiles;
};

// Converts job `index` into `target` (the job's temporary file, named after the job's target for
// messages); raises on failure. The conversion creates the file through `target` once it has read and
// checked its source.
using ConvertJob = std::function<void(std::size_t index, const TargetFile& target)>;
// Called once on each worker's thread as it starts; the converter it returns serves that worker's jobs
// only, so whatever it keeps between jobs is never shared. The front ends' converter is converterFor
// (JobConversions.h).
using MakeConverter = std::function<ConvertJob()>;

// Called on the thread that runs the batch.
struct BatchEvents {
    std::function<void(std::size_t settled)> progress;  // several times a second: jobs settled so far
    // Each job that settles, in list order, as soon as every earlier job has settled: converted (its
    // target is in place), skipped, or failed. Without keepGoing the first failure is the last to settle.
    std::function<void(std::size_t index, const JobOutcome& outcome)> settled;
};

// Converts the jobs with up to `settings.workers` of them side by side, with the result of converting
// them one after the other in list order:
// - the target folders are held (TargetFolders): each root opened at the start of the run, each folder
//   below it made and entered from its parent without following a link, so that a link found or planted on
//   the way fails the job naming the folder; a few stay open, and one opened again must be the folder the
//   run made or found (device and inode), so that nothing is ever written outside them, and the number of
//   descriptors does not grow with the folders or the jobs;
// - each job writes into a new temporary file in its target's folder (a name starting with "." and ending
//   in no image extension, with a random part), created exclusively in the folder's descriptor when the
//   conversion asks for it, never following a link, a name that is taken passed over for another, and
//   written only through the descriptor that created it; it is renamed over the target once the
//   conversion has returned normally and the file has been closed without error, so that no target is ever
//   left half-written and a target that existed stays as it was when its job fails;
// - the renames happen in list order, each once every earlier job has settled (without keepGoing: has
//   succeeded); a job whose source is an earlier job's target starts once that target is in place;
// - without keepGoing the first failure in list order ends the batch: no later job starts, the temporary
//   files of later jobs are removed and they count as not started;
// - a job whose target is its source (by any name) fails: runConversion refuses it before anything is
//   read or written, looking at the file at the target's name in the folder the run holds (the target's
//   TargetFile::identity), whatever the target's path leads to by then;
// - each conversion runs with a ConversionLog open, whose warnings and bytes read go to the job's outcome;
// - with skipExisting, a job whose target is a file (following links) when its turn to start comes is
//   skipped; a folder or a link that leads nowhere at the target's name is no reason to skip.
// Asked to abandon (settings.abandon), no job starts, no target is renamed any more, and the result comes at
// once, the jobs that were under way counting as failed (settings.abandonMessage). Their conversions are
// abandoned, still running on threads of their own, so the caller must end the process soon (std::_Exit),
// without running destructors, calling result.removeTemporaryFiles just before. Given up on after a stop
// (settings.stopWait), the batch returns the same way, its temporary files already removed: the jobs given
// up on stay blocked on threads of their own, which hold what they use, and write nothing any more; a
// process that ends while workersStillRunning() ends with std::_Exit.
BatchResult runBatch(const std::vector<BatchJob>& jobs, const BatchSettings& settings,
                     const MakeConverter& makeConverter, const BatchEvents& events = {});

// For each job, the latest earlier job whose target is this job's source, or none: the job starts once that
// target is in place. The same file by any name counts: another spelling of the path, a link to it, and a
// link that leads nowhere yet, to the target that the earlier job writes.
std::vector<std::optional<std::size_t>> findProducers(const std::vector<BatchJob>& jobs);

// The workers of every batch of this process that are still running, those that an abandon or a stop's
// wait left behind included: a process that ends while one is still blocked must end with std::_Exit.
unsigned workersStillRunning();

// Raises the soft limit of open files to the hard limit, as servers do: a run needs a few descriptors
// whatever its size, but the conversions and the libraries under them may take more at once.
void raiseOpenFileLimit();

// The number of processors this process may run on (at least 1).
unsigned availableCores();

}  // namespace tarnvell::batch
