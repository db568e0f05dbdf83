#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "convert/Conversions.h"
#include "support/ReadHold.h"
#include "support/SourceSamples.h"
#include "support/TestFiles.h"

// Helpers for the tests of tarnvell-cli: running the real executable, a scratch folder; the small input files
// built in code come from support/SourceSamples.h.
namespace tarnvell::test {

struct CliResult {
    int status = -1;  // the exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Reads of one file that fail part way, as on a failing disk (tests/support/read_faults.c): reads of the
// file whose path ends with `path` give its first `after` bytes, then fail with `error`, or with 0 end
// there as if the file had been cut short while it was read.
struct ReadFault {
    std::string path;
    std::uint64_t after = 0;
    int error = 5;  // EIO
};

struct CliOptions {
    std::string workingDir;         // empty: the test's own
    bool stderrOnTerminal = false;  // standard error on a pseudo-terminal, not a pipe
    std::string input;              // standard input (empty: /dev/null)
    std::uint64_t fileSizeLimit =
        0;  // the largest file the program may write (0: no limit), as on a full disk
    // Run under this user and group id with no supplementary groups (none: as the test); the program
    // exits with 127 when the switch is refused.
    std::optional<unsigned> userId;
    bool closeStderr = false;             // started with standard error closed, as by "2>&-"
    std::uint64_t addressSpaceLimit = 0;  // the memory the program may map (0: none), as `ulimit -v`
    std::optional<ReadFault> readFault;
    std::uint64_t openFileLimit = 0;  // the soft and hard limit of open files (0: as the test's), `ulimit -n`
};

inline CliOptions inFolder(std::string folder) {
    CliOptions options;
    options.workingDir = std::move(folder);
    return options;
}
inline CliOptions onTerminal() {
    CliOptions options;
    options.stderrOnTerminal = true;
    return options;
}
inline CliOptions withInput(std::string input) {
    CliOptions options;
    options.input = std::move(input);
    return options;
}

std::string cliPath();
// Whether this machine can give a child a pseudo-terminal (some containers cannot).
bool pseudoTerminalAvailable();
CliResult runCli(const std::vector<std::string>& args, const CliOptions& options = {});

// How a program started in the background is set up.
struct StartOptions {
    // The signal blocked and already pending when the program starts (0: none): as if it came in the
    // program's first instant, before any code of its own has run, on a machine of any speed.
    int pendingSignal = 0;
    const ReadHold* hold = nullptr;   // a read of a source held while the test acts
    int stdoutFd = -1;                // standard output (-1: /dev/null)
    std::uint64_t openFileLimit = 0;  // the soft and hard limit of open files (0: as the test's)
};

// The program started in the background, its standard error going to a file; killed and reaped at the end
// if it is still running.
class CliProcess {
public:
    CliProcess(const std::vector<std::string>& args, const std::string& stderrFile,
               const StartOptions& options = {});
    ~CliProcess();
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    void signal(int number) const;
    pid_t pid() const { return pid_; }
    // Whether the process has ended; it stays unreaped, for wait().
    bool hasEnded() const;
    // Waits for the end: the exit status, or -1 when a signal ended it (`endSignal` then names it).
    int wait();
    int endSignal() const { return endSignal_; }

private:
    int pid_ = -1;
    bool reaped_ = false;
    int endSignal_ = 0;
};

// The records of a --report file as Python's json module reads them, one map a line: a string value as its
// bytes (read back with "surrogateescape") after "s", an integer after "i", a fraction after "f", null as
// "n", a list of strings as "l" and its items one a line. Throws when the file is not JSON Lines of flat
// objects.
using ReportRecord = std::map<std::string, std::string>;
std::vector<ReportRecord> readReport(const std::string& path);
// Whether /usr/bin/python3, which reads the report back, is there.
bool reportReaderAvailable();

// Waits until `found` says yes, looking every millisecond; false when `limit` passes first.
bool waitUntil(const std::function<bool()>& found, std::chrono::milliseconds limit);

// Converts one source in this process, with the code the window's run calls.
void convertInProcess(ConversionType type, const std::string& source, const std::string& target,
                      int quality = 80);

}  // namespace tarnvell::test
