#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "batch/Batch.h"
#include "cli/CommandLine.h"
#include "cli/ProgressLine.h"
#include "cli/Report.h"
#include "cli/Sources.h"
#include "convert/Conversions.h"
#include "convert/JpegImage.h"
#include "imaging/Errors.h"
#include "imaging/Picture.h"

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

// The --report file, opened before the batch so that a path that cannot be written is known at once.
class ReportFile {
public:
    explicit ReportFile(const std::optional<std::string>& path) : path_(path.value_or("")) {
        if (!path) return;
        file_ = path_ == "-" ? stdout : std::fopen(path_.c_str(), "we");
        if (file_ == nullptr)
            throw UsageError("cannot write --report " + quotedPath() + ": " + systemErrorText(errno));
    }
    ~ReportFile() {
        if (file_ != nullptr && file_ != stdout) std::fclose(file_);
    }
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    // Writes the lines; false, with a message on stderr, when they could not all be written.
    bool write(const std::vector<BatchJob>& jobs, const std::vector<JobOutcome>& outcomes) {
        if (file_ == nullptr) return true;
        for (std::size_t k = 0; k < jobs.size(); ++k) {
            const std::string line = reportLine(jobs[k], outcomes[k]);
            std::fwrite(line.data(), 1, line.size(), file_);
        }
        if (std::fflush(file_) == 0 && !std::ferror(file_)) return true;
        std::fprintf(stderr, "tarnvell-cli: cannot write --report %s: %s\n", quotedPath().c_str(),
                     systemErrorText(errno).c_str());
        return false;
    }

private:
    std::string quotedPath() const { return "'" + path_ + "'"; }

    std::string path_;
    std::FILE* file_ = nullptr;
};

// Empties a picture when it goes out of scope, whichever way the conversion ended.
struct ClearAfterwards {
    TPicture& picture;
    ~ClearAfterwards() { picture.Clear(); }
};

}  // namespace

int main(int argc, char* argv[]) {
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
    std::optional<ReportFile> report;
    std::vector<batch::FolderError> unreadable;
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
        std::vector<std::string> given = commandLine.sources;
        if (commandLine.filesFrom) {
            const std::vector<std::string> listed =
                splitSourceList(readSourceList(*commandLine.filesFrom), commandLine.nullSeparated);
            given.insert(given.end(), listed.begin(), listed.end());
        }
        // With -k a folder that cannot be read is one more failure; the batch goes on without it.
        jobs = batchJobsFor(commandLine, expandSources(given, commandLine.type, commandLine.recursive,
                                                       commandLine.keepGoing ? &unreadable : nullptr));
        report.emplace(commandLine.reportPath);
    } catch (const UsageError& e) {
        return usageError(e.what());
    } catch (const SourceError& e) {
        std::fprintf(stderr, "tarnvell-cli: %s\n", e.what());
        return kExitFailed;
    }

    for (const batch::FolderError& error : unreadable)
        std::fprintf(stderr, "%s: %s\n", error.folder.c_str(), errorBoxText(error.message).c_str());

    const std::string qualityText = std::to_string(commandLine.quality);
    const ConversionType type = commandLine.type;
    const auto now = [] { return ProgressLine::Clock::now(); };
    const auto start = now();
    const bool onTerminal = ::isatty(STDERR_FILENO) == 1;
    ProgressLine progress(stderr, onTerminal, jobs.size(), kProgressDelay, now);

    BatchSettings settings;
    settings.workers = commandLine.jobs;
    settings.keepGoing = commandLine.keepGoing;
    settings.skipExisting = commandLine.skipExisting;
    settings.stopOnSignals = true;
    BatchEvents events;
    events.progress = [&](std::size_t settled) { progress.update(settled); };
    events.settled = [&](std::size_t k, const JobOutcome& outcome) {
        if (outcome.status == JobStatus::Failed)
            progress.print(jobs[k].source + ": " + errorBoxText(outcome.message));
    };
    const BatchResult result = runBatch(
        jobs, settings,
        [&] {
            // Each worker loads its sources into a picture of its own.
            return [&jobs, &type, &qualityText,
                    scratch = std::make_shared<TPicture>()](std::size_t k, const TargetFile& target) {
                // Nobody looks at the last source afterwards: its memory goes back now, not at the next job.
                const ClearAfterwards clear{*scratch};
                runConversion(type, *scratch, jobs[k].source, target, qualityText);
            };
        },
        events);
    progress.clear();

    int status = result.firstFailure || !unreadable.empty() ? kExitFailed : kExitConverted;
    if (!report->write(jobs, result.outcomes)) status = kExitFailed;
    if (onTerminal) std::fprintf(stderr, "%s\n", summaryLine(result.outcomes, now() - start).c_str());
    if (result.signal != 0) {
        // Conversions that the signal abandoned may still be running: the process ends without waiting,
        // their temporary files removed last, when they have the least time left to write them again.
        std::fflush(stdout);
        std::fflush(stderr);
        if (result.removeTemporaryFiles) result.removeTemporaryFiles();
        std::_Exit(128 + result.signal);
    }
    return finishOutput(status);
}
