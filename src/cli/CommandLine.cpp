#include "cli/CommandLine.h"

#include <getopt.h>

#include <string_view>

#include "cli/Quoting.h"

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

// Names as a list: "a", "a or b", "a, b or c".
std::string spokenList(const std::vector<std::string>& names) {
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i)
        list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return list;
}

// The command-line names of the types that pass the test, as a list.
template <typename Test> std::string typeNames(Test test) {
    std::vector<std::string> names;
    for (const ConversionTypeInfo& info : kConversionTypes)
        if (test(info)) names.emplace_back(info.alias);
    return spokenList(names);
}

// One option: its long name, its short letter (0 for none) and whether it takes a value.
struct OptionInfo {
    std::string_view longName;
    char shortName;
    bool takesValue;
};

// --help and --version are here for their abbreviations; "-h" stands alone (givenBeforeDoubleDash).
constexpr OptionInfo kOptions[] = {
    {"--type", 't', true},         {"--quality", 'q', true},    {"--output-dir", 'o', true},
    {"--name", 0, true},           {"--jobs", 'j', true},       {"--keep-going", 'k', false},
    {"--skip-existing", 0, false}, {"--recursive", 'r', false}, {"--files-from", 0, true},
    {"--null", '0', false},        {"--report", 0, true},       {"--strict", 0, false},
    {"--list", 0, true},           {"--write-list", 0, true},   {"--help", 0, false},
    {"--version", 0, false},
};

const OptionInfo* findLong(std::string_view name) {
    for (const OptionInfo& option : kOptions)
        if (option.longName == name) return &option;
    return nullptr;
}

// The options as given: values by long name, each at most once, and the flags that were set.
class RawOptions {
public:
    // False when the option already has a value.
    bool setValue(const OptionInfo& option, std::string value) {
        std::optional<std::string>& slot = values_[indexOf(option)];
        if (slot) return false;
        slot = std::move(value);
        return true;
    }
    void setFlag(const OptionInfo& option) { flags_[indexOf(option)] = true; }

    const std::optional<std::string>& value(std::string_view longName) const {
        return values_[indexOf(*findLong(longName))];
    }
    bool flag(std::string_view longName) const { return flags_[indexOf(*findLong(longName))]; }

private:
    static std::size_t indexOf(const OptionInfo& option) {
        return static_cast<std::size_t>(&option - kOptions);
    }

    std::optional<std::string> values_[std::size(kOptions)];
    bool flags_[std::size(kOptions)] = {};
};

// What getopt_long returns for a long option: kLongCode + its index in kOptions, apart from the short
// letters, so that a message names the option as it was written ("--type" or "-t").
constexpr int kLongCode = 256;
// What it returns for an operand, in RETURN_IN_ORDER ("-" at the start of the short options).
constexpr int kOperandCode = 1;

// The short options for getopt_long: operands in their place among the options (which also keeps
// POSIXLY_CORRECT from ending the options at the first operand), ':' for a missing value, then the letters.
std::string shortOptions() {
    std::string letters = "-:";
    for (const OptionInfo& option : kOptions)
        if (option.shortName != 0)
            letters += std::string(1, option.shortName) + (option.takesValue ? ":" : "");
    return letters;
}

std::vector<option> longOptions() {
    std::vector<option> table;
    for (const OptionInfo& info : kOptions) {
        // The name without its "--", a literal's tail: it ends in a NUL.
        const char* name = info.longName.data() + 2;
        const int code = kLongCode + static_cast<int>(&info - kOptions);
        table.push_back({name, info.takesValue ? required_argument : no_argument, nullptr, code});
    }
    table.push_back({nullptr, 0, nullptr, 0});
    return table;
}

// The option getopt_long returned (or named in optopt) and its name in a message: the long name for a long
// option, abbreviated or not, and "-" with the letter for a short one.
struct Given {
    const OptionInfo* option = nullptr;
    std::string spelling;
};

Given givenFor(int code) {
    if (code >= kLongCode) {
        const OptionInfo& option = kOptions[code - kLongCode];
        return {&option, std::string(option.longName)};
    }
    for (const OptionInfo& option : kOptions)
        if (option.shortName != 0 && option.shortName == code)
            return {&option, std::string("-") + option.shortName};
    return {nullptr, std::string("-") + static_cast<char>(code)};
}

// The message for a long option getopt_long did not take: one that several options begin with, or none.
std::string unknownLong(const std::string& arg) {
    const std::string_view name = std::string_view(arg).substr(0, arg.find('='));
    std::vector<std::string> candidates;
    if (name.size() > 2)
        for (const OptionInfo& option : kOptions)
            if (option.longName.starts_with(name)) candidates.emplace_back(option.longName);
    if (candidates.size() > 1)
        return "ambiguous option " + quotedName(std::string(name)) + "; use " + spokenList(candidates);
    return "unknown option " + quotedName(arg);
}

// What the arguments say, and the first thing wrong with them: it is raised only once --help and
// --version, which win over it wherever they stand among the options, have been looked for.
struct Arguments {
    RawOptions raw;
    std::vector<std::string> operands;
    std::optional<UsageError> error;
};

// Reads the options and operands with getopt_long: long options as "--name value" or "--name=value", or as an
// unambiguous abbreviation ("--qual 80"); short ones bundled as usual ("-kr", "-j4", "-o DIR"); "--" ending
// the options. Operands keep their order among the options; after "--" everything is an operand, and so is
// "-" anywhere. getopt_long prints nothing: its findings become this program's messages.
Arguments readArguments(const std::vector<std::string>& args) {
    std::vector<std::string> copies = args;  // getopt_long takes char*
    std::string programName = "tarnvell-cli";
    std::vector<char*> argv{programName.data()};
    for (std::string& arg : copies)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(argv.size()) - 1;
    const std::string letters = shortOptions();
    const std::vector<option> table = longOptions();

    Arguments result;
    const auto fail = [&](const std::string& message) {
        if (!result.error) result.error.emplace(message);
    };
    opterr = 0;  // no messages of getopt_long's own
    optind = 0;  // a scan from the start, whatever scanned before
    for (int code; (code = getopt_long(argc, argv.data(), letters.c_str(), table.data(), nullptr)) != -1;) {
        if (code == kOperandCode) {
            result.operands.emplace_back(optarg);
        } else if (code == ':') {
            fail(givenFor(optopt).spelling + " needs a value");
        } else if (code == '?' && optopt == 0) {
            fail(unknownLong(argv[static_cast<std::size_t>(optind - 1)]));  // getopt_long has stepped past it
        } else if (code == '?' && optopt >= kLongCode) {
            fail(givenFor(optopt).spelling + " takes no value");
        } else if (code == '?') {
            fail("unknown option " + quotedName(givenFor(optopt).spelling));
        } else {
            const Given given = givenFor(code);
            if (!given.option->takesValue)
                result.raw.setFlag(*given.option);
            else if (!result.raw.setValue(*given.option, optarg))
                fail(given.spelling + " is given more than once");
        }
    }
    for (int i = optind; i < argc; ++i)
        result.operands.emplace_back(argv[static_cast<std::size_t>(i)]);
    return result;
}

bool givenBeforeDoubleDash(const std::vector<std::string>& args,
                           std::initializer_list<std::string_view> forms) {
    for (const std::string& arg : args) {
        if (arg == "--") return false;
        for (const std::string_view form : forms)
            if (arg == form) return true;
    }
    return false;
}

unsigned jobsWanted(const RawOptions& raw, unsigned defaultJobs) {
    const std::optional<std::string>& jobs = raw.value("--jobs");
    if (!jobs) return defaultJobs < 1 ? 1 : defaultJobs;
    // Anything above the number of sources means the same as the number of sources.
    const std::optional<unsigned> value = parseCount(*jobs, 1'000'000);
    if (!value || *value < 1)
        throw UsageError("--jobs must be a whole number of at least 1, not " + quotedName(*jobs));
    return *value;
}

// The options of a run that a list's run takes as well.
void takeRunOptions(const RawOptions& raw, CommandLine& result) {
    result.keepGoing = raw.flag("--keep-going");
    result.skipExisting = raw.flag("--skip-existing");
    result.strict = raw.flag("--strict");
    result.reportPath = raw.value("--report");
    if (result.reportPath && result.reportPath->empty()) throw UsageError("--report must not be empty");
}

// A UsageError for the first of `options` that is given along with `with`.
void refuseWith(const RawOptions& raw, std::string_view with,
                std::initializer_list<std::string_view> options) {
    for (const std::string_view name : options)
        if (findLong(name)->takesValue ? raw.value(name).has_value() : raw.flag(name))
            throw UsageError(std::string(name) + " is not for " + std::string(with));
}

// --list FILE: every job says its own type, quality and target, so the options that say them for the
// sources of the command line have no part in it.
CommandLine listCommandLine(const RawOptions& raw, CommandLine& result, unsigned defaultJobs) {
    refuseWith(raw, "--list",
               {"--type", "--quality", "--output-dir", "--name", "--recursive", "--files-from", "--null",
                "--write-list"});
    if (!result.sources.empty()) throw UsageError("a SOURCE is not for --list: the list names the sources");
    result.listFile = raw.value("--list");
    if (result.listFile->empty()) throw UsageError("--list must not be empty");
    result.jobs = jobsWanted(raw, defaultJobs);
    takeRunOptions(raw, result);
    return result;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args, unsigned defaultJobs) {
    CommandLine result;

    // --help and --version win over everything else on the line: written out before the first "--" (even as
    // another option's value), or among the options in any spelling.
    Arguments arguments = readArguments(args);
    if (givenBeforeDoubleDash(args, {"--help", "-h"}) || arguments.raw.flag("--help")) {
        result.action = CommandLine::Action::ShowHelp;
        return result;
    }
    if (givenBeforeDoubleDash(args, {"--version"}) || arguments.raw.flag("--version")) {
        result.action = CommandLine::Action::ShowVersion;
        return result;
    }
    if (arguments.error) throw *arguments.error;

    const RawOptions& raw = arguments.raw;
    result.sources = std::move(arguments.operands);
    if (raw.value("--list")) return listCommandLine(raw, result, defaultJobs);

    const std::optional<std::string>& type = raw.value("--type");
    if (!type) throw UsageError("--type is required");
    const std::optional<ConversionType> typeFound = conversionTypeFromTextOrAlias(*type);
    if (!typeFound)
        throw UsageError("unknown conversion type " + quotedName(*type) + "; use " +
                         typeNames([](const ConversionTypeInfo&) { return true; }));
    result.type = *typeFound;

    if (const std::optional<std::string>& quality = raw.value("--quality")) {
        if (!conversionTypeInfo(result.type).takesQuality)
            throw UsageError("--quality is only for " +
                             typeNames([](const ConversionTypeInfo& info) { return info.takesQuality; }));
        const std::optional<unsigned> value = parseCount(*quality, 100);
        if (!value || *value < 1)
            throw UsageError("--quality must be a whole number from 1 to 100, not " + quotedName(*quality));
        result.quality = static_cast<int>(*value);
    }

    const std::optional<std::string>& outputDir = raw.value("--output-dir");
    if (!outputDir) throw UsageError("--output-dir is required");
    if (outputDir->empty()) throw UsageError("--output-dir must not be empty");
    result.outputDir = *outputDir;

    result.jobs = jobsWanted(raw, defaultJobs);

    if (const std::optional<std::string>& name = raw.value("--name")) {
        if (name->empty()) throw UsageError("--name must not be empty");
        result.name = name;
    }

    takeRunOptions(raw, result);
    result.recursive = raw.flag("--recursive");
    result.nullSeparated = raw.flag("--null");
    result.filesFrom = raw.value("--files-from");
    if (result.filesFrom && result.filesFrom->empty()) throw UsageError("--files-from must not be empty");
    if (result.nullSeparated && !result.filesFrom) throw UsageError("--null is only for --files-from");

    if (const std::optional<std::string>& writeList = raw.value("--write-list")) {
        // The list is written, not run: the options of a run have no part in it.
        refuseWith(raw, "--write-list",
                   {"--jobs", "--keep-going", "--skip-existing", "--strict", "--report"});
        if (writeList->empty()) throw UsageError("--write-list must not be empty");
        result.writeList = writeList;
    }

    if (result.sources.empty() && !result.filesFrom) throw UsageError("no SOURCE given");
    for (const std::string& source : result.sources)
        if (source.empty()) throw UsageError("a SOURCE must not be empty");
    return result;
}

std::string usageLine() {
    return "Usage: tarnvell-cli -t TYPE -o DIR [OPTION]... SOURCE...\n";
}

std::string usageText() {
    return usageLine() +
           "       tarnvell-cli -t TYPE -o DIR [OPTION]... --files-from FILE [SOURCE]...\n"
           "       tarnvell-cli [-j N] [-k] [--skip-existing] [--strict] [--report FILE] --list LIST\n"
           "\n"
           "Converts each SOURCE, in the order given, into DIR/BASE.bmp, DIR/BASE.jpg or DIR/BASE.tif.\n"
           "\n"
           "  -t, --type TYPE        ico2bmp, bmp2jpg, jpg2bmp or bmp2tiff\n"
           "                         (or the window's texts ico转bmp, bmp转jpg, jpg转bmp, bmp转tiff)\n"
           "  -q, --quality N        JPEG quality for bmp2jpg, 1 to 100 (default 80)\n"
           "  -o, --output-dir DIR   the target folder, made with its parents when it is missing\n"
           "      --name BASE        the target base name, with a single SOURCE only\n"
           "                         (default: the source's file name without its last extension)\n"
           "  -j, --jobs N           convert up to N sources at once (default: the number of processors)\n"
           "  -k, --keep-going       convert every SOURCE whatever fails; each failure is printed on\n"
           "                         standard error as 'SOURCE: message' in the order of the sources,\n"
           "                         once the jobs before it are done (the same for any --jobs); a\n"
           "                         folder that -r cannot read fails in its place among the sources\n"
           "      --skip-existing    skip a SOURCE whose target is already a file, or a link to one\n"
           "                         (counted as skipped)\n"
           "      --strict           a damaged SOURCE (see below) fails like any other bad source and\n"
           "                         leaves its target as it was; for unattended runs\n"
           "  -r, --recursive        a SOURCE that is a folder adds every regular file below it whose\n"
           "                         extension fits TYPE (.bmp; .jpg and .jpeg; .ico; in any case), in\n"
           "                         byte order of their paths; its target keeps the file's folder path\n"
           "                         below SOURCE under DIR, folders made as needed; symbolic links to\n"
           "                         folders are not followed; a leading dot starts no extension, so a\n"
           "                         file named only '.bmp' is passed over\n"
           "      --files-from FILE  read further sources from FILE ('-': standard input), one a line\n"
           "  -0, --null             the sources in --files-from end with NUL bytes, as 'find -print0'\n"
           "                         writes them\n"
           "      --report FILE      write one JSON object a source and line ('-': standard output):\n"
           "                         source, target, status (converted, skipped, failed, not started),\n"
           "                         message (for a failure), warnings, bytes_in (bytes read from the\n"
           "                         source), bytes_out, milliseconds; each line is written as soon as\n"
           "                         its job has settled, in the order of the sources\n"
           "      --list LIST        run the jobs of a job list (a .tvlist file as the window saves it;\n"
           "                         '-': standard input) in its order, each with its own type,\n"
           "                         quality and target; rows whose status is 已转换 are passed over;\n"
           "                         failures on standard error and the report name each job's line\n"
           "      --write-list LIST  write the jobs of this command line to a job list ('-': standard\n"
           "                         output), sources and DIR made absolute, instead of converting\n"
           "  -h, --help             show this text and exit\n"
           "      --version          show the version and exit\n"
           "\n"
           "Each target is written to a hidden temporary file in its folder and renamed over the target\n"
           "only when its conversion has succeeded: a failed or interrupted job never leaves a partial\n"
           "file under the target's name, and a target that existed stays as it was. Whatever is at the\n"
           "target's name (a file, a symbolic link) is replaced. DIR is opened once, by its path as given;\n"
           "the folders below it are made and entered without following a symbolic link: a link found\n"
           "there fails that SOURCE, and nothing is written where it leads. With --jobs N the targets\n"
           "appear in the order of the sources, with the result of one job at a time. Two sources that\n"
           "would write the same target are refused before anything is converted.\n"
           "\n"
           "Without -k the first failure stops the batch: targets of the sources before it stay, nothing\n"
           "after it is written. An empty source (0 bytes, /dev/null) fails: it is no picture. A damaged\n"
           "source (a BMP file that ends in its pixels, run-length data or a JPEG file cut short)\n"
           "converts as far as it goes, and each thing made up is printed as 'SOURCE: warning: message'\n"
           "and listed under warnings in the report. Every message is one line. On a terminal a summary\n"
           "line ends the batch on standard error.\n"
           "\n"
           "Exit status: 0 every SOURCE converted or skipped; 1 a failure; 2 a usage error;\n"
           "128 + N when signal N (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2,\n"
           "SIGPOLL, SIGPROF, SIGVTALRM, SIGXCPU; one the program was started ignoring stays ignored)\n"
           "stopped the batch, or a --report pipe lost its reader (141): jobs under way are abandoned and\n"
           "their temporary files removed. Only SIGKILL, a crash or a power loss leaves hidden temporary\n"
           "files behind. A target over the file-size limit (ulimit -f) fails that job alone.\n";
}

}  // namespace tarnvell::cli
