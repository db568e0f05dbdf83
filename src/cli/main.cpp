#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "batch/Batch.h"
#include "batch/JobConversions.h"
#include "batch/JobListFile.h"
#include "batch/TargetFolders.h"
#include "cli/CommandLine.h"
#include "cli/ProcessSetup.h"
#include "cli/ProgressLine.h"
#include "cli/Quoting.h"
#include "cli/Report.h"
#include "cli/Sources.h"
#include "convert/Conversions.h"
#include "convert/JpegImage.h"
#include "imaging/io/Errors.h"

using namespace tarnvell;
using namespace tarnvell::cli;
using namespace tarnvell::batch;

namespace {

constexpr int kExitConverted = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr auto kProgressDelay = std::chrono::milliseconds(500);

// stdout is checked at the end: a --help piped into a full disk is a failure, not a silent success.
int finishOutput(int status) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) return kExitFailed;
    return status;
}

int usageError(const std::string& message) {
    std::fprintf(stderr, "tarnvell-cli: %s\n%sTry 'tarnvell-cli --help' for more information.\n",
                 message.c_str(), usageLine().c_str());
    return kExitUsage;
}

// The --report file, opened before the batch so that a path that cannot be written is known at once. Its
// lines are written as the batch goes, in list order, each in one write(2) as soon as its job has settled:
// a run that dies keeps the lines of every job settled before. A line that cannot be written whole (a full
// disk, the file-size limit) is cut off again, so the file ends in a whole line.
class ReportFile {
public:
    explicit ReportFile(const std::optional<std::string>& path) : path_(path.value_or("")) {
        if (!path) return;
        fd_ = path_ == "-" ? STDOUT_FILENO
                           : ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0)
            throw UsageError("cannot write --report " + quotedPath() + ": " + systemErrorText(errno));
    }
    ~ReportFile() {
        if (fd_ >= 0 && fd_ != STDOUT_FILENO) ::close(fd_);
    }
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    // Called when a line meets a pipe that nobody reads any more (EPIPE).
    std::function<void()> onClosedPipe;

    // Writes the line of the next job in list order; `listLine` names a --list job's line (0: none).
    void add(const BatchJob& job, const JobOutcome& outcome, std::size_t listLine = 0) {
        ++lines_;
        if (fd_ < 0 || failed_) return;
        const std::string line = reportLine(job, outcome, listLine);
        // Where the line starts, for a file that can be cut back (-1 for a pipe or a terminal).
        const off_t start = ::lseek(fd_, 0, SEEK_CUR);
        std::size_t written = 0;
        while (written < line.size()) {
            // One write for the whole line; a pipe may take a long line in parts.
            const ssize_t n = ::write(fd_, line.data() + written, line.size() - written);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                failed_ = n < 0 ? errno : ENOSPC;
                break;
            }
            written += static_cast<std::size_t>(n);
        }
        if (failed_ && written != 0 && start >= 0 && ::ftruncate(fd_, start) == 0)
            ::lseek(fd_, start, SEEK_SET);
        if (failed_ == EPIPE && onClosedPipe) onClosedPipe();
    }
    // Writes the lines of the jobs from the next on to the end of the list.
    void addRest(const std::vector<BatchJob>& jobs, const std::vector<JobOutcome>& outcomes,
                 const std::vector<std::size_t>& listLines) {
        while (lines_ < jobs.size())
            add(jobs[lines_], outcomes[lines_], listLines.empty() ? 0 : listLines[lines_]);
    }
    // False, with a message on stderr, when some line could not be written. A closed pipe that stopped the
    // run, as SIGPIPE would have, says nothing.
    bool finish() const {
        if (!failed_) return true;
        if (failed_ == EPIPE && onClosedPipe) return false;
        std::fprintf(stderr, "tarnvell-cli: cannot write --report %s: %s\n", quotedPath().c_str(),
                     systemErrorText(failed_).c_str());
        return false;
    }

private:
    std::string quotedPath() const { return quotedName(path_); }

    std::string path_;
    int fd_ = -1;
    std::size_t lines_ = 0;  // jobs whose line has been written
    int failed_ = 0;         // why writing failed
};

// Ends the process on a stop signal that came before the batch began: nothing has settled, so the report,
// when one is asked for, is left empty (not a stale one from an earlier run).
[[noreturn]] void endBeforeTheBatch(int signal, const CommandLine& commandLine) {
    try {
        const ReportFile report(commandLine.reportPath);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "tarnvell-cli: %s\n", e.what());
    }
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(128 + signal);
}

// What each job converts with, and for a --list job its line in the list.
struct JobSettings {
    std::vector<JobConversion> conversions;
    std::vector<std::size_t> listLines;  // empty without --list
};

// The jobs of a list file, in its order, but for its rows that are already converted: each with its own
// target folder (held and made as the window's run does) and the subfolders and name below it.
void takeListJobs(const CommandLine& commandLine, int stopFd, std::vector<BatchJob>& jobs,
                  JobSettings& settings) {
    const std::string& file = *commandLine.listFile;
    std::vector<ListedJob> listed;
    try {
        listed = parseJobList(readSourceList(file, stopFd, "--list"));
    } catch (const JobListError& e) {
        throw SourceError(quotedName(file) + ": " + e.what());
    }
    for (std::size_t k = 0; k < listed.size(); ++k) {
        const ListedJob& row = listed[k];
        if (row.converted) continue;
        jobs.push_back({row.source, row.targetFolder,
                        row.subfolder + row.targetName + conversionTypeInfo(row.type).targetExtension});
        settings.conversions.push_back({row.type, {row.quality}});
        settings.listLines.push_back(k + 1);
    }
}

// A path as it is from anywhere: a relative one taken from the current folder, nothing else changed.
std::string absolutePath(const std::string& path) {
    return path.front() == '/' ? path : std::filesystem::current_path().string() + "/" + path;
}

// --write-list: the jobs of the command line as a list file, every row pending.
int writeList(const CommandLine& commandLine, const std::vector<BatchJob>& jobs) {
    const ConversionTypeInfo& info = conversionTypeInfo(commandLine.type);
    std::vector<ListedJob> listed;
    for (const BatchJob& job : jobs) {
        ListedJob row;
        row.source = absolutePath(job.source);
        row.targetFolder = absolutePath(job.targetFolder);
        // targetBelow is the subfolders, the base name and the type's extension.
        const std::string below =
            job.targetBelow.substr(0, job.targetBelow.size() - std::string(info.targetExtension).size());
        const std::size_t slash = below.rfind('/');
        row.subfolder = slash == std::string::npos ? "" : below.substr(0, slash + 1);
        row.targetName = below.substr(slash == std::string::npos ? 0 : slash + 1);
        row.type = commandLine.type;
        row.quality = info.takesQuality ? commandLine.quality : 0;
        listed.push_back(std::move(row));
    }
    const std::string& file = *commandLine.writeList;
    if (file == "-") {
        std::fputs(jobListText(listed).c_str(), stdout);
        return finishOutput(kExitConverted);
    }
    try {
        saveJobListFile(file, listed);
    } catch (const JobListError& e) {
        std::fprintf(stderr, "tarnvell-cli: %s\n", e.what());
        return kExitFailed;
    }
    return finishOutput(kExitConverted);
}

}  // namespace

int main(int argc, char* argv[]) {
    // Before anything else: no file may take the place of a closed standard stream, and no stop signal may
    // end the process before it has said what became of its jobs.
    openStandardDescriptors();
    const StopSignals stopSignals;
    raiseOpenFileLimit();

    // Freed pixel memory stays in the process for the next source: memory handed back to the system comes
    // back as fresh, zeroed pages, and page faults are a good part of a conversion's time. Blocks up to
    // 64 MiB (a 12-megapixel 32-bit picture) come from the heap and are reused.
    ::mallopt(M_MMAP_THRESHOLD, 64 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 256 << 20);

    // The picture kinds as the window registers them. The JPEG decoding-depth flag stays clear: there is
    // no screen whose depth could set it.
    registerJpegPictureFormats();

    CommandLine commandLine;
    std::vector<BatchJob> jobs;
    JobSettings jobSettings;
    std::optional<ReportFile> report;
    const auto folders = std::make_shared<TargetFolders>();
    try {
        commandLine = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), availableCores());
        if (commandLine.action == CommandLine::Action::ShowHelp) {
            std::fputs(usageText().c_str(), stdout);
            return finishOutput(kExitConverted);
        }
        if (commandLine.action == CommandLine::Action::ShowVersion) {
            std::puts("tarnvell-cli " TARNVELL_VERSION);
            return finishOutput(kExitConverted);
        }
        // -o DIR held before any source is read: a swap while --files-from - waits changes nothing.
        if (!commandLine.listFile && !commandLine.outputDir.empty()) folders->hold(commandLine.outputDir);
        if (commandLine.listFile) {
            takeListJobs(commandLine, stopSignals.fd(), jobs, jobSettings);
        } else {
            std::vector<std::string> given = commandLine.sources;
            if (commandLine.filesFrom) {
                const std::vector<std::string> listed = splitSourceList(
                    readSourceList(*commandLine.filesFrom, stopSignals.fd()), commandLine.nullSeparated);
                given.insert(given.end(), listed.begin(), listed.end());
            }
            // With -k a folder that cannot be read is one more failure, in its place among the sources.
            jobs = batchJobsFor(commandLine, expandSources(given, commandLine.type, commandLine.recursive,
                                                           commandLine.keepGoing,
                                                           [&] { return stopSignals.pending() != 0; }));
            if (commandLine.writeList) return writeList(commandLine, jobs);
            jobSettings.conversions.assign(jobs.size(), {commandLine.type, {commandLine.quality}});
        }
        report.emplace(commandLine.reportPath);
    } catch (const UsageError& e) {
        return usageError(e.what());
    } catch (const SourceError& e) {
        std::fprintf(stderr, "tarnvell-cli: %s\n", e.what());
        return kExitFailed;
    } catch (const Interrupted&) {
        endBeforeTheBatch(stopSignals.pending(), commandLine);
    }

    const auto now = [] { return ProgressLine::Clock::now(); };
    const auto start = now();
    const bool onTerminal = ::isatty(STDERR_FILENO) == 1;
    ProgressLine progress(stderr, onTerminal, jobs.size(), kProgressDelay, now);

    BatchSettings settings;
    settings.workers = commandLine.jobs;
    settings.keepGoing = commandLine.keepGoing;
    settings.skipExisting = commandLine.skipExisting;
    settings.failOnWarnings = commandLine.strict;
    settings.folders = folders;
    // A stop signal abandons the batch: the jobs under way fail, their temporary files go as the process
    // ends.
    SignalWatch signalWatch(stopSignals);
    settings.abandon = signalWatch.abandon();
    settings.abandonMessage = [&] { return "Interrupted by " + signalName(signalWatch.signal()); };
    // A report nobody reads any more stops the run as SIGPIPE would, unless the run was started with it
    // ignored.
    if (stopSignals.catches(SIGPIPE)) report->onClosedPipe = [&] { signalWatch.stopWith(SIGPIPE); };
    BatchEvents events;
    events.progress = [&](std::size_t settled) { progress.update(settled); };
    // A --list job is named by its line in the list as well: "line 3: photo.bmp: ...".
    const auto named = [&](std::size_t k) {
        const std::string name = bareName(jobs[k].source);
        if (jobSettings.listLines.empty()) return name;
        return "line " + std::to_string(jobSettings.listLines[k]) + ": " + name;
    };
    events.settled = [&](std::size_t k, const JobOutcome& outcome) {
        for (const std::string& warning : outcome.warnings)
            progress.print(named(k) + ": warning: " + visibleLine(warning));
        if (outcome.status == JobStatus::Failed) progress.print(named(k) + ": " + failureText(outcome));
        report->add(jobs[k], outcome, jobSettings.listLines.empty() ? 0 : jobSettings.listLines[k]);
    };
    const BatchResult result = runBatch(
        jobs, settings, [&] { return converterFor(jobs, jobSettings.conversions); }, events);
    progress.clear();

    // The jobs that never settled: not started, or abandoned by a signal.
    report->addRest(jobs, result.outcomes, jobSettings.listLines);
    int status = result.firstFailure ? kExitFailed : kExitConverted;
    if (!report->finish()) status = kExitFailed;
    if (onTerminal) std::fprintf(stderr, "%s\n", summaryLine(result.outcomes, now() - start).c_str());
    if (const int signal = signalWatch.end(); signal != 0) {
        // Conversions that the signal abandoned may still be running: the process ends without waiting,
        // their temporary files removed last, when they have the least time left to write them again.
        std::fflush(stdout);
        std::fflush(stderr);
        if (result.removeTemporaryFiles) result.removeTemporaryFiles();
        std::_Exit(128 + signal);
    }
    return finishOutput(status);
}
