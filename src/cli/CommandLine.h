#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/Batch.h"
#include "convert/Conversions.h"

namespace tarnvell::cli {

inline constexpr int kDefaultQuality = 80;

// What the command line asks for, checked: every field is usable as it stands.
struct CommandLine {
    enum class Action { Convert, ShowHelp, ShowVersion };
    Action action = Action::Convert;
    ConversionType type = ConversionType::IcoToBmp;
    int quality = kDefaultQuality;
    std::string outputDir;
    std::optional<std::string> name;
    unsigned jobs = 1;
    std::vector<std::string> sources;
};

// A command line that cannot be run; what() says why, in a sentence for the user.
class UsageError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads the arguments after the program name. `defaultJobs` is what --jobs means when it is not given.
CommandLine parseCommandLine(const std::vector<std::string>& args, unsigned defaultJobs);

// The usage and option summary printed by --help and after a usage error.
std::string usageText();

// The base name a source's target gets without --name: its file name without the last extension.
std::string defaultBaseName(const std::string& source);

// One job a source, in the order given: the source as typed and DIR + "/" + BASE + the type's extension.
std::vector<BatchJob> batchJobsFor(const CommandLine& commandLine);

}  // namespace tarnvell::cli
