#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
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
    // Each line waits for room only until `stopFd` (-1: none) is readable.
    ReportFile(const std::optional<std::string>& path, int stopFd)
        : path_(path.value_or("")), stopFd_(stopFd) {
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
        // One write for the whole line into a file; a pipe may take a long line in parts, and one that
        // nobody reads is given up when a stop comes.
        failed_ = writeWatched(fd_, line.data(), line.size(), stopFd_);
        if (failed_ && start >= 0 && ::ftruncate(fd_, start) == 0) ::lseek(fd_, start, SEEK_SET);
        if (failed_ == EPIPE && onClosedPipe) onClosedPipe();
    }
    // Writes the lines of the jobs from the next on to the end of the list.
    void addRest(const std::vector<BatchJob>& jobs, const std::vector<JobOutcome>& outcomes,
                 const std::vector<std::size_t>& listLines) {
        while (lines_ < jobs.size())
            add(jobs[lines_], outcomes[lines_], listLines.empty() ? 0 : listLines[lines_]);
    }
    // False, with a message on `messages`, when some line could not be written. A closed pipe that stopped
    // the run, as SIGPIPE would have, says nothing, and neither does a pipe given up at a stop.
    bool finish(std::FILE* messages) const {
        if (!failed_) return true;
        if ((failed_ == EPIPE && onClosedPipe) || failed_ == EAGAIN) return false;
        std::fprintf(messages, "tarnvell-cli: cannot write --report %s: %s\n", quotedPath().c_str(),
                     systemErrorText(failed_).c_str());
        return false;
    }

private:
    std::string quotedPath() const { return quotedName(path_); }

    std::string path_;
    int stopFd_ = -1;
    int fd_ = -1;
    std::size_t lines_ = 0;  // jobs whose line has been written
    int failed_ = 0;         // why writing failed
};

// Ends the process on a stop signal that came before the batch began: nothing has settled, so the report,
// when one is asked for, is left empty (not a stale one from an earlier run). A FIFO that nobody reads is
// not waited for.
[[noreturn]] void endBeforeTheBatch(SignalWatch& watch, const CommandLine& commandLine) {
    if (!watch.mayEndAlone(false)) SignalWatch::waitForTheEnd();
    if (commandLine.reportPath && *commandLine.reportPath != "-") {
        const int fd = ::open(commandLine.reportPath->c_str(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd >= 0) ::close(fd);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(128 + watch.stopSignal());
}

// A file's device and inode, none when it cannot be looked at.
std::optional<std::pair<dev_t, ino_t>> fileIdentityOf(const std::string& path, int standardFd) {
    struct stat info {};
    if ((path == "-" ? ::fstat(standardFd, &info) : ::stat(path.c_str(), &info)) != 0) return std::nullopt;
    return std::pair{info.st_dev, info.st_ino};
}

// The report would replace the list it is to be made from: refused before either is opened.
void refuseReportOverList(const CommandLine& commandLine) {
    if (!commandLine.reportPath) return;
    const auto report = fileIdentityOf(*commandLine.reportPath, STDOUT_FILENO);
    if (!report) return;
    const std::pair<const std::optional<std::string>*, const char*> lists[] = {
        {&commandLine.listFile, "--list"}, {&commandLine.filesFrom, "--files-from"}};
    for (const auto& [list, option] : lists)
        if (*list && fileIdentityOf(**list, STDIN_FILENO) == report)
            throw UsageError("--report " + quotedName(*commandLine.reportPath) + " is the " + option +
                             " file itself; give the report another name");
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
        // Line by line as it comes: a list of any length, a line of any length refused at its limit.
        JobListReader reader;
        readSourceList(file, stopFd, "--list",
                       [&](const char* data, std::size_t size) { reader.add(data, size); });
        listed = reader.finish();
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

// --write-list: the jobs of the command line as a list file, every row pending. A stop ends it before the
// list is in place (Interrupted), with no file of its own left.
int writeList(const CommandLine& commandLine, const std::vector<BatchJob>& jobs, SignalWatch& watch) {
    const ConversionTypeInfo& info = conversionTypeInfo(commandLine.type);
    const StopAsked stopAsked = [&] { return watch.stopSignal() != 0; };
    std::vector<ListedJob> listed;
    for (const BatchJob& job : jobs) {
        if (listed.size() % 1024 == 0 && stopAsked()) throw Interrupted{};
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
    // While the list's new file is being written only this thread can remove it: the watch leaves a stop to
    // it, and it looks for one before the file is put in place.
    if (!watch.mayEndAlone(false)) SignalWatch::waitForTheEnd();
    bool saved = false;
    try {
        saved = saveJobListFile(file, listed, stopAsked);
    } catch (const JobListError& e) {
        watch.mayEndAlone(true);
        std::fprintf(stderr, "tarnvell-cli: %s\n", e.what());
        return kExitFailed;
    }
    if (!saved) throw Interrupted{};
    watch.mayEndAlone(true);
    return finishOutput(kExitConverted);
}

}  // namespace

int main(int argc, char* argv[]) {
    // Before anything else: no file may take the place of a closed standard stream, and no stop signal may
    // end the process before it has said what became of its jobs.
    openStandardDescriptors();
    const StopSignals stopSignals;
    raiseOpenFileLimit();
    // Watched from here to the end: a stop is heard in every wait (see SignalWatch).
    SignalWatch signalWatch(stopSignals);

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
        refuseReportOverList(commandLine);
        if (commandLine.reportPath && *commandLine.reportPath != "-")
            signalWatch.setReportToEmpty(*commandLine.reportPath);
        const StopAsked stopAsked = [&] { return signalWatch.stopSignal() != 0; };
        // -o DIR held before any source is read: a swap while --files-from - waits changes nothing.
        if (!commandLine.listFile && !commandLine.outputDir.empty()) folders->hold(commandLine.outputDir);
        if (commandLine.listFile) {
            takeListJobs(commandLine, signalWatch.stopFd(), jobs, jobSettings);
        } else {
            std::vector<std::string> given = commandLine.sources;
            if (commandLine.filesFrom) {
                const std::vector<std::string> listed = splitSourceList(
                    readSourceList(*commandLine.filesFrom, signalWatch.stopFd()), commandLine.nullSeparated);
                given.insert(given.end(), listed.begin(), listed.end());
            }
            // With -k a folder that cannot be read is one more failure, in its place among the sources.
            jobs = batchJobsFor(commandLine,
                                expandSources(given, commandLine.type, commandLine.recursive,
                                              commandLine.keepGoing, stopAsked),
                                stopAsked);
            if (commandLine.writeList) return writeList(commandLine, jobs, signalWatch);
            jobSettings.conversions.assign(jobs.size(), {commandLine.type, {commandLine.quality}});
        }
        // Opening a FIFO that no program reads waits here; a stop meanwhile is the watch's to end.
        report.emplace(commandLine.reportPath, signalWatch.stopFd());
        // From here on the batch's temporary files are the main thread's to remove: a stop that came
        // before is ended here, one that comes later abandons the batch.
        if (!signalWatch.mayEndAlone(false)) SignalWatch::waitForTheEnd();
        signalWatch.setReportToEmpty("");
        if (signalWatch.stopSignal() != 0) throw Interrupted{};
    } catch (const UsageError& e) {
        return usageError(e.what());
    } catch (const SourceError& e) {
        std::fprintf(stderr, "tarnvell-cli: %s\n", e.what());
        return kExitFailed;
    } catch (const Interrupted&) {
        endBeforeTheBatch(signalWatch, commandLine);
    }

    const auto now = [] { return ProgressLine::Clock::now(); };
    const auto start = now();
    const bool onTerminal = ::isatty(STDERR_FILENO) == 1;
    // Standard error that nobody reads holds the run only until a stop comes.
    std::FILE* messages = watchedStream(STDERR_FILENO, signalWatch.stopFd(), stderr);
    ProgressLine progress(messages, onTerminal, jobs.size(), kProgressDelay, now);

    BatchSettings settings;
    settings.workers = commandLine.jobs;
    settings.keepGoing = commandLine.keepGoing;
    settings.skipExisting = commandLine.skipExisting;
    settings.failOnWarnings = commandLine.strict;
    settings.folders = folders;
    // A stop signal abandons the batch: the jobs under way fail, their temporary files go as the process
    // ends.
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
    if (!report->finish(messages)) status = kExitFailed;
    if (onTerminal) std::fprintf(messages, "%s\n", summaryLine(result.outcomes, now() - start).c_str());
    std::fflush(messages);
    if (const int signal = signalWatch.end(); signal != 0) {
        // Conversions that the signal abandoned may still be running: the process ends without waiting,
        // their temporary files removed last, when they have the least time left to write them again.
        std::fflush(stdout);
        std::fflush(stderr);
        std::fflush(messages);
        if (result.removeTemporaryFiles) result.removeTemporaryFiles();
        std::_Exit(128 + signal);
    }
    return finishOutput(status);
}
