#include "cli/CommandLine.h"

#include <string_view>

#include "imaging/Paths.h"

namespace tarnvell::cli {

namespace {

// The value of a positive decimal number of digits only, or none (also when it exceeds `limit`).
std::optional<unsigned> parseCount(const std::string& text, unsigned limit) {
    if (text.empty()) return std::nullopt;
    unsigned long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned long>(c - '0');
        if (value > limit) return std::nullopt;
    }
    return static_cast<unsigned>(value);
}

std::optional<ConversionType> typeFromTextOrAlias(const std::string& text) {
    if (const auto type = conversionTypeFromText(text)) return type;
    for (const ConversionTypeInfo& info : kConversionTypes)
        if (text == info.alias) return info.type;
    return std::nullopt;
}

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

// The raw texts of the value options, each given at most once.
struct RawOptions {
    std::optional<std::string> type, quality, outputDir, name, jobs;

    // Where the value of `option`, as it is spelt on the command line, goes; nullptr for no such option.
    std::optional<std::string>* slot(std::string_view option) {
        if (option == "--type") return &type;
        if (option == "--quality") return &quality;
        if (option == "--output-dir") return &outputDir;
        if (option == "--name") return &name;
        if (option == "--jobs") return &jobs;
        return nullptr;
    }
};

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args, unsigned defaultJobs) {
    CommandLine result;

    // --help and --version win over everything else on the line, as long as they come before "--".
    for (const std::string& arg : args) {
        if (arg == "--") break;
        if (arg == "--help" || arg == "-h") {
            result.action = CommandLine::Action::ShowHelp;
            return result;
        }
    }
    for (const std::string& arg : args) {
        if (arg == "--") break;
        if (arg == "--version") {
            result.action = CommandLine::Action::ShowVersion;
            return result;
        }
    }

    RawOptions raw;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
            result.sources.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const std::size_t equals = arg.find('=');
        const std::string option = arg.substr(0, equals);
        std::optional<std::string>* const slot = raw.slot(option);
        if (slot == nullptr) throw UsageError("unknown option " + quoted(arg));
        std::string value;
        if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else {
            if (i + 1 == args.size()) throw UsageError(option + " needs a value");
            value = args[++i];
        }
        if (*slot) throw UsageError(option + " is given more than once");
        *slot = value;
    }

    if (!raw.type) throw UsageError("--type is required");
    const std::optional<ConversionType> type = typeFromTextOrAlias(*raw.type);
    if (!type)
        throw UsageError("unknown conversion type " + quoted(*raw.type) +
                         "; use ico2bmp, bmp2jpg, jpg2bmp or bmp2tiff");
    result.type = *type;

    if (raw.quality) {
        if (result.type != ConversionType::BmpToJpg) throw UsageError("--quality is only for bmp2jpg");
        const std::optional<unsigned> quality = parseCount(*raw.quality, 100);
        if (!quality || *quality < 1)
            throw UsageError("--quality must be a whole number from 1 to 100, not " + quoted(*raw.quality));
        result.quality = static_cast<int>(*quality);
    }

    if (!raw.outputDir) throw UsageError("--output-dir is required");
    if (raw.outputDir->empty()) throw UsageError("--output-dir must not be empty");
    result.outputDir = *raw.outputDir;

    if (raw.jobs) {
        // Anything above the number of sources means the same as the number of sources.
        const std::optional<unsigned> jobs = parseCount(*raw.jobs, 1'000'000);
        if (!jobs || *jobs < 1)
            throw UsageError("--jobs must be a whole number of at least 1, not " + quoted(*raw.jobs));
        result.jobs = *jobs;
    } else {
        result.jobs = defaultJobs < 1 ? 1 : defaultJobs;
    }

    if (result.sources.empty()) throw UsageError("no SOURCE given");
    for (const std::string& source : result.sources)
        if (source.empty()) throw UsageError("a SOURCE must not be empty");

    if (raw.name) {
        if (raw.name->empty()) throw UsageError("--name must not be empty");
        if (result.sources.size() != 1)
            throw UsageError("--name needs exactly one SOURCE, not " + std::to_string(result.sources.size()));
        result.name = raw.name;
    } else {
        for (const std::string& source : result.sources)
            if (defaultBaseName(source).empty())
                throw UsageError("SOURCE " + quoted(source) + " gives an empty target name; give --name");
    }
    return result;
}

std::string usageText() {
    return "Usage: tarnvell-cli --type TYPE [--quality N] --output-dir DIR [--name BASE] [--jobs N] "
           "SOURCE...\n"
           "\n"
           "Converts each SOURCE, in the order given, into DIR/BASE.bmp, DIR/BASE.jpg or DIR/BASE.tif;\n"
           "an existing file of that name is replaced.\n"
           "\n"
           "  --type TYPE       ico2bmp, bmp2jpg, jpg2bmp or bmp2tiff\n"
           "                    (or the window's texts ico转bmp, bmp转jpg, jpg转bmp, bmp转tiff)\n"
           "  --quality N       JPEG quality for bmp2jpg, 1 to 100 (default 80)\n"
           "  --output-dir DIR  the target folder\n"
           "  --name BASE       the target base name, with a single SOURCE only\n"
           "                    (default: the source's file name without its last extension)\n"
           "  --jobs N          convert up to N sources at once (default: the number of cores)\n"
           "  --help            show this text and exit\n"
           "  --version         show the version and exit\n"
           "\n"
           "The first failure stops the batch: its message goes to standard error and the exit status\n"
           "is 1; files written before it stay. Exit status 0: every SOURCE converted; 2: usage error.\n";
}

std::string defaultBaseName(const std::string& source) {
    return removeFileExt(extractFileName(source));
}

std::vector<BatchJob> batchJobsFor(const CommandLine& commandLine) {
    std::vector<BatchJob> jobs;
    jobs.reserve(commandLine.sources.size());
    for (const std::string& source : commandLine.sources) {
        const std::string base = commandLine.name ? *commandLine.name : defaultBaseName(source);
        jobs.push_back({source, targetPathFor(commandLine.outputDir, base, commandLine.type)});
    }
    return jobs;
}

}  // namespace tarnvell::cli
