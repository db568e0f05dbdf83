#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "batch/Batch.h"
#include "batch/SourceFolders.h"
#include "cli/CommandLine.h"

namespace tarnvell::cli {

// A file to convert, and the folder below DIR its target goes to: "" or a path ending in "/". Or, with
// `failure` set, a folder or file below a recursive SOURCE that could not be reached, and why: it stands
// in the list where it or its files would have.
struct Source {
    std::string path;
    std::string subfolder;
    std::string failure;
};

// A folder or file that a recursive SOURCE leads to could not be reached; what() names it and says why.
class SourceError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A stop signal came while the sources were being gathered.
struct Interrupted {};

// Says whether a stop signal has come; gathering the sources asks it between steps that may take long.
using StopAsked = std::function<bool()>;

// The entries of a --files-from list: lines, or NUL-separated with `nullSeparated`; empty ones are left
// out.
std::vector<std::string> splitSourceList(const std::string& text, bool nullSeparated);
// The whole of a --files-from FILE ("-": standard input); UsageError when it cannot be read. While it
// waits for data it watches `stopFd` too (-1: none), a descriptor that becomes readable when a stop signal
// comes, and raises Interrupted then.
// `option` is the option named in the message.
std::string readSourceList(const std::string& file, int stopFd = -1,
                           const std::string& option = "--files-from");
// The same, handing the bytes to `take` as they come instead of keeping them.
void readSourceList(const std::string& file, int stopFd, const std::string& option,
                    const std::function<void(const char*, std::size_t)>& take);

// The sources in order: each given path as it is; with `recursive`, a folder in its place gives the files
// below it that fit `type`, in byte order of their paths (UsageError for a folder without `recursive`).
// What the walk cannot reach (a folder that cannot be opened or read, a file in a folder that cannot be
// entered, a path too long to open) is SourceError; with `keepGoing` each is a source of its own that
// fails, in its place among the files, and the files that could be reached are still taken.
// Raises Interrupted when `stopAsked` says yes.
std::vector<Source> expandSources(const std::vector<std::string>& given, ConversionType type, bool recursive,
                                  bool keepGoing = false, const StopAsked& stopAsked = {});

// The base name a source's target gets without --name: its file name without the last extension.
std::string defaultBaseName(const std::string& source);

// One job a source, in order: its target folder DIR, and below it subfolder + BASE + the type's extension
// (a folder part of --name stays with DIR), its folders made as needed; a source that failed already gives a
// job that fails the same way, with no target. UsageError when --name is given for other than one source, a
// source gives an empty base name, or two sources would write the same target. Raises Interrupted when
// `stopAsked` says yes.
std::vector<batch::BatchJob> batchJobsFor(const CommandLine& commandLine, const std::vector<Source>& sources,
                                          const StopAsked& stopAsked = {});

}  // namespace tarnvell::cli
