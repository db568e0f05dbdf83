#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "convert/Conversions.h"

namespace tarnvell::cli {

// The quality of a bmp2jpg job that names none.
inline constexpr int kDefaultQuality = ConversionOptions{}.quality;

// What the command line asks for, checked: every field is usable as it stands.
struct CommandLine {
    enum class Action { Convert, ShowHelp, ShowVersion };
    Action action = Action::Convert;
    ConversionType type = ConversionType::IcoToBmp;
    int quality = kDefaultQuality;
    std::string outputDir;
    std::optional<std::string> name;
    unsigned jobs = 1;
    bool keepGoing = false;
    bool skipExisting = false;
    bool recursive = false;
    bool strict = false;                    // a source that converts with warnings fails
    bool nullSeparated = false;             // the --files-from list is separated by NUL bytes
    std::optional<std::string> filesFrom;   // "-" for standard input
    std::optional<std::string> reportPath;  // "-" for standard output
    // --list FILE: the jobs come from a list file ("-" for standard input), each with its own type,
    // quality and target; type, output folder and sources are then not given.
    std::optional<std::string> listFile;
    // --write-list FILE: the jobs are written to a list file ("-" for standard output), not converted.
    std::optional<std::string> writeList;
    std::vector<std::string> sources;  // as given on the command line
};

// A command line that cannot be run; what() says why, in a sentence for the user.
class UsageError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads the arguments after the program name. `defaultJobs` is what --jobs means when it is not given.
CommandLine parseCommandLine(const std::vector<std::string>& args, unsigned defaultJobs);

// The usage and option summary printed by --help.
std::string usageText();
// The first line of usageText(), printed after a usage error.
std::string usageLine();

}  // namespace tarnvell::cli
