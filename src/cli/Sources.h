#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "batch/Batch.h"
#include "batch/SourceFolders.h"
#include "cli/CommandLine.h"

namespace tarnvell::cli {

// A file to convert, and the folder below DIR its target goes to: "" or a path ending in "/".
struct Source {
    std::string path;
    std::string subfolder;
    bool foundInFolder = false;  // by -r: its target's folders are made as needed
};

// A folder that a recursive SOURCE leads to could not be read; what() names it and says why.
class SourceError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The entries of a --files-from list: lines, or NUL-separated with `nullSeparated`; empty ones are left
// out.
std::vector<std::string> splitSourceList(const std::string& text, bool nullSeparated);
// The whole of a --files-from FILE ("-": standard input); UsageError when it cannot be read.
std::string readSourceList(const std::string& file);

// The sources in order: each given path as it is; with `recursive`, a folder in its place gives the files
// below it that fit `type`, in byte order of their paths (UsageError for a folder without `recursive`).
// A folder on the way that cannot be read is SourceError; given `unreadable`, it is added there instead
// and the files that could be read are still taken.
std::vector<Source> expandSources(const std::vector<std::string>& given, ConversionType type, bool recursive,
                                  std::vector<batch::FolderError>* unreadable = nullptr);

// The base name a source's target gets without --name: its file name without the last extension.
std::string defaultBaseName(const std::string& source);

// One job a source, in order: DIR + "/" + subfolder + BASE + the type's extension. UsageError when --name
// is given for other than one source, a source gives an empty base name, or two sources would write the
// same target.
std::vector<batch::BatchJob> batchJobsFor(const CommandLine& commandLine, const std::vector<Source>& sources);

}  // namespace tarnvell::cli
