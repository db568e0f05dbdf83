#include "cli/Sources.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <system_error>

#include "batch/Intake.h"
#include "cli/Quoting.h"
#include "imaging/io/Errors.h"
#include "imaging/io/Paths.h"

namespace tarnvell::cli {

namespace {

namespace fs = std::filesystem;

// Adds the files below `folder` that fit `type`, in byte order of their paths below it. What the walk
// could not reach is added as a failed source with `keepGoing`, in its place among the files, else
// SourceError.
void addFolder(const std::string& folder, ConversionType type, std::vector<Source>& into, bool keepGoing,
               const StopAsked& stopAsked) {
    const batch::FolderEntries below = batch::entriesBelow(
        folder, [type](const std::string& relative) { return extensionFits(type, relative); }, stopAsked);
    if (below.stopped) throw Interrupted{};
    if (!keepGoing) {
        const auto unreachable =
            std::find_if(below.entries.begin(), below.entries.end(),
                         [](const batch::FolderEntry& entry) { return !entry.failure.empty(); });
        if (unreachable != below.entries.end())
            throw SourceError("cannot read " + std::string(unreachable->isFolder ? "folder " : "") +
                              quotedName(unreachable->path) + ": " + unreachable->failure);
    }
    for (const batch::FolderEntry& entry : below.entries)
        into.push_back({entry.path, entry.subfolder, entry.failure});
}

}  // namespace

std::vector<std::string> splitSourceList(const std::string& text, bool nullSeparated) {
    const char separator = nullSeparated ? '\0' : '\n';
    std::vector<std::string> entries;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string::npos) end = text.size();
        if (end > start) entries.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return entries;
}

std::string readSourceList(const std::string& file, int stopFd, const std::string& option) {
    std::string text;
    readSourceList(file, stopFd, option,
                   [&](const char* data, std::size_t size) { text.append(data, size); });
    return text;
}

void readSourceList(const std::string& file, int stopFd, const std::string& option,
                    const std::function<void(const char*, std::size_t)>& take) {
    const bool standardInput = file == "-";
    // Non-blocking, so that a FIFO without a writer does not hold the open: the wait for its data is the
    // poll below, which a stop ends.
    const int fd = standardInput ? STDIN_FILENO : ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw UsageError("cannot read " + option + " " + quotedName(file) + ": " + systemErrorText(errno));
    struct Closer {
        int fd;
        bool standardInput;
        ~Closer() {
            if (!standardInput) ::close(fd);
        }
    } const closer{fd, standardInput};
    char buffer[65536];
    for (;;) {
        // A pipe or a terminal may keep the list waiting for ever; a stop signal ends the wait.
        pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        if (::poll(fds, stopFd >= 0 ? 2 : 1, -1) < 0 && errno == EINTR) continue;
        if (stopFd >= 0 && (fds[1].revents & POLLIN)) throw Interrupted{};
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0)
            throw UsageError("cannot read " + option + " " + quotedName(file) + ": " +
                             systemErrorText(errno));
        if (n == 0) break;
        take(buffer, static_cast<std::size_t>(n));
    }
}

std::vector<Source> expandSources(const std::vector<std::string>& given, ConversionType type, bool recursive,
                                  bool keepGoing, const StopAsked& stopAsked) {
    std::vector<Source> sources;
    for (const std::string& path : given) {
        if (stopAsked && stopAsked()) throw Interrupted{};
        std::error_code error;
        if (!fs::is_directory(path, error)) {
            sources.push_back({path, "", ""});
            continue;
        }
        if (!recursive)
            throw UsageError("SOURCE " + quotedName(path) +
                             " is a folder; give -r to convert the files below it");
        addFolder(path, type, sources, keepGoing, stopAsked);
    }
    return sources;
}

std::string defaultBaseName(const std::string& source) {
    return removeFileExt(extractFileName(source));
}

std::vector<batch::BatchJob> batchJobsFor(const CommandLine& commandLine, const std::vector<Source>& sources,
                                          const StopAsked& stopAsked) {
    if (commandLine.name && sources.size() != 1)
        throw UsageError("--name needs exactly one SOURCE, not " + std::to_string(sources.size()));
    std::vector<batch::BatchJob> jobs;
    jobs.reserve(sources.size());
    std::map<std::string, std::size_t> jobOfTarget;
    for (const Source& source : sources) {
        // Every path is looked up in the file system: a long list takes a while.
        if (jobs.size() % 256 == 0 && stopAsked && stopAsked()) throw Interrupted{};
        if (!source.failure.empty()) {
            jobs.push_back({source.path, "", "", source.failure});
            continue;
        }
        const std::string base = commandLine.name ? *commandLine.name : defaultBaseName(source.path);
        if (base.empty())
            throw UsageError("SOURCE " + quotedName(source.path) +
                             " gives an empty target name; give --name");
        // DIR is held open for the run, made with its parents when it is missing; the folders below it are
        // made as needed and entered without following a link. A folder in --name is the user's own path,
        // and stays with DIR.
        batch::BatchJob job{source.path, commandLine.outputDir,
                            source.subfolder + base + conversionTypeInfo(commandLine.type).targetExtension,
                            ""};
        if (const std::size_t slash = base.rfind('/'); slash != std::string::npos) {
            job.targetFolder += "/" + source.subfolder + base.substr(0, slash);
            job.targetBelow = base.substr(slash + 1) + conversionTypeInfo(commandLine.type).targetExtension;
        }
        // The later job would replace what the earlier one wrote.
        const auto [found, added] = jobOfTarget.try_emplace(pathKey(job.target()), jobs.size());
        if (!added)
            throw UsageError("SOURCE " + quotedName(jobs[found->second].source) + " and SOURCE " +
                             quotedName(job.source) + " would both write " + quotedName(job.target()));
        jobs.push_back(std::move(job));
    }
    return jobs;
}

}  // namespace tarnvell::cli
