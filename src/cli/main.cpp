#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/Batch.h"
#include "cli/CommandLine.h"
#include "cli/ProgressLine.h"
#include "convert/Conversions.h"
#include "convert/JpegImage.h"
#include "imaging/Errors.h"

using namespace tarnvell;
using namespace tarnvell::cli;

namespace {

constexpr int kExitConverted = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// stdout is checked at the end: a --help piped into a full disk is a failure, not a silent success.
int finishOutput(int status) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) return kExitFailed;
    return status;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Keep freed pixel memory in the process for the next source instead of handing it back to the
    // system and taking fresh, zeroed pages again: page faults are a good part of a conversion's time.
    // Blocks up to 64 MiB (a 12-megapixel 32-bit picture) come from the heap and are reused.
    ::mallopt(M_MMAP_THRESHOLD, 64 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 256 << 20);

    // The picture kinds as the window registers them. The JPEG decoding-depth flag stays clear: there is
    // no screen whose depth could set it.
    registerJpegPictureFormats();

    CommandLine commandLine;
    try {
        commandLine = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), availableCores());
    } catch (const UsageError& e) {
        std::fprintf(stderr, "tarnvell-cli: %s\n\n%s", e.what(), usageText().c_str());
        return kExitUsage;
    }

    switch (commandLine.action) {
    case CommandLine::Action::ShowHelp:
        std::fputs(usageText().c_str(), stdout);
        return finishOutput(kExitConverted);
    case CommandLine::Action::ShowVersion:
        std::puts("tarnvell-cli " TARNVELL_VERSION);
        return finishOutput(kExitConverted);
    case CommandLine::Action::Convert:
        break;
    }

    const std::vector<BatchJob> jobs = batchJobsFor(commandLine);
    const std::string qualityText = std::to_string(commandLine.quality);
    const ConversionType type = commandLine.type;

    ProgressLine progress(stderr, ::isatty(STDERR_FILENO) == 1, jobs.size());
    const std::optional<BatchFailure> failure = runBatch(
        jobs, commandLine.jobs,
        [&](TPicture& scratch, const BatchJob& job) {
            runConversion(type, scratch, job.source, job.target, qualityText);
        },
        [&](std::size_t done) { progress.update(done); });
    progress.clear();

    if (failure) {
        const std::string text = errorBoxText(failure->message) + "\n";
        std::fwrite(text.data(), 1, text.size(), stderr);
        return kExitFailed;
    }
    return kExitConverted;
}
