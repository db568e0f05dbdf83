/*
 * Starts the command-line program as a child process and collects what it did: runCli feeds it
 * input and gathers its output until it ends, while CliProcess leaves it running to be signalled,
 * polled and waited for. Both build the argument list and any altered environment before the fork,
 * then set up descriptors, limits and signals in the child, which exits with 127 if a step fails.
 * Reports are read back through a Python child that rewrites JSON Lines as tagged text, which
 * readReport turns into records. A polling helper and a conversion run inside the calling process
 * complete the set.
 */
#include "CliSupport.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "convert/JpegImage.h"

namespace tarnvell::test {

namespace {

// execv's argument list: the program, then the arguments; the strings must outlive it.
std::vector<char*> argvFor(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // The casts only satisfy execv's parameter type; exec does not modify the strings.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// The environment of a program started with the fault library (tests/support/read_faults.c) and its
// `settings`: this process's, with the library loaded first. A sanitizer's runtime would insist on coming
// first; it is told to let the library be.
std::vector<std::string> environmentWithLibrary(const std::vector<std::string>& settings) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // Variables set again below are dropped first, so that no inherited duplicate can shadow
        // the new value and no fault setting of this process leaks into the child.
        const std::string text = *entry;
        if (!text.starts_with("LD_PRELOAD=") && !text.starts_with("ASAN_OPTIONS=") &&
            !text.starts_with("TARNVELL_READ_") && !text.starts_with("TARNVELL_WRITE_"))
            environment.push_back(text);
    }
    const char* asanOptions = ::getenv("ASAN_OPTIONS");
    // Inherited options are kept and the new one is appended after a colon: "detect_leaks=0"
    // becomes "detect_leaks=0:verify_asan_link_order=0". When the variable is unset or empty, no
    // colon is written.
    environment.push_back(std::string("ASAN_OPTIONS=") + (asanOptions != nullptr ? asanOptions : "") +
                          (asanOptions != nullptr && *asanOptions != '\0' ? ":" : "") +
                          "verify_asan_link_order=0");
    environment.push_back("LD_PRELOAD=" TARNVELL_READ_FAULTS_LIBRARY);
    environment.insert(environment.end(), settings.begin(), settings.end());
    return environment;
}

std::vector<std::string> environmentWith(const ReadFault& fault) {
    // Numbers travel as decimal text: an `after` of 4096 becomes "TARNVELL_READ_FAULT_AFTER=4096".
    return environmentWithLibrary({"TARNVELL_READ_FAULT_PATH=" + fault.path,
                                   "TARNVELL_READ_FAULT_AFTER=" + std::to_string(fault.after),
                                   "TARNVELL_READ_FAULT_ERRNO=" + std::to_string(fault.error)});
}

// execve's environment: the strings must outlive it.
std::vector<char*> envpFor(std::vector<std::string>& environment) {
    // Takes the strings by non-const reference so that data() yields the char* that execve wants.
    // Adding to or changing the vector afterwards could leave these pointers dangling.
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    return envp;
}

bool processEnded(pid_t pid) {
    siginfo_t info{};
    // WNOWAIT leaves an ended child waitable, so a later waitpid still gets its status. With
    // WNOHANG the call also returns 0 while the child is running; si_pid then stays 0, which is
    // why it is compared with the pid.
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

// The signal dispositions of a program started from an interactive shell: the test runner may have been
// started ignoring SIGINT or SIGHUP (in the background, under nohup) or SIGPIPE, which the program would
// keep.
// As `ulimit -n` sets both limits (0: leaves them); safe between fork and exec.
bool limitOpenFiles(std::uint64_t count) {
    // With the hard limit lowered too, an unprivileged program cannot raise the soft one again.
    // Descriptors already open stay valid, but new ones fail, so callers apply this after their
    // own open and dup2 calls.
    const rlimit limit{count, count};
    return count == 0 || ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

void defaultStopSignals() {
    // exec resets caught signals to their default but preserves ignored ones, so the reset has to
    // happen in the child before exec.
    for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2, SIGPOLL,
                             SIGPROF, SIGVTALRM, SIGXCPU})
        ::signal(signal, SIG_DFL);
}

}  // namespace

std::string cliPath() {
    return TARNVELL_BINARY_DIR "/tarnvell-cli";
}

bool pseudoTerminalAvailable() {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return false;
    // These are the steps runCli takes for stderrOnTerminal; where one fails here, that option
    // would throw there.
    const bool usable = ::grantpt(master) == 0 && ::unlockpt(master) == 0 && ::ptsname(master) != nullptr;
    ::close(master);
    return usable;
}

// Returns once both output streams are finished and the child is reaped. The status is the exit
// code, or -1 if a signal ended the program; 127 can also mean that the child's setup or the exec
// failed.
CliResult runCli(const std::vector<std::string>& args, const CliOptions& options) {
    const std::string program = cliPath();
    std::vector<char*> argv = argvFor(program, args);

    int outPipe[2];
    int errPipe[2];
    // Close-on-exec keeps the original pipe ends out of the program; the copies that dup2 makes on
    // 1 and 2 do not carry the flag. A stray write end left open would hold back the end of data.
    if (::pipe2(outPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    int errRead = -1;
    std::string terminalName;
    if (options.stderrOnTerminal) {
        errRead = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (errRead < 0 || ::grantpt(errRead) != 0 || ::unlockpt(errRead) != 0)
            throw std::runtime_error("pseudo-terminal");
        // Copied before the fork, since ptsname returns a static buffer and is not safe to call in
        // the child.
        terminalName = ::ptsname(errRead);
        errPipe[0] = errPipe[1] = -1;
    } else {
        if (::pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        errRead = errPipe[0];
    }

    // Standard input comes from a file that holds the input, removed again once the child has it open.
    std::string inputPath = "/dev/null";
    // With no input the program reads /dev/null and meets the end of data at once. A file, unlike
    // a pipe, needs nobody to feed it while the loop below drains the output.
    if (!options.input.empty()) {
        inputPath = (std::filesystem::temp_directory_path() / "tarnvell-cli-input-XXXXXX").string();
        // mkstemp replaces the X's in place, so inputPath holds the real name from here on.
        const int fd = ::mkstemp(inputPath.data());
        if (fd < 0) throw std::runtime_error("mkstemp");
        ::close(fd);
        writeFile(inputPath, std::vector<std::uint8_t>(options.input.begin(), options.input.end()));
    }
    const int inputFd = ::open(inputPath.c_str(), O_RDONLY | O_CLOEXEC);
    // Unlinking removes only the name: the open descriptor, which the child inherits, keeps the
    // content readable.
    if (!options.input.empty()) ::unlink(inputPath.c_str());
    if (inputFd < 0) throw std::runtime_error("cannot open the input");

    // Made before the fork: the child only calls what is safe between fork and exec.
    std::vector<std::string> environment;
    std::vector<char*> envp;
    if (options.readFault) {
        environment = environmentWith(*options.readFault);
        envp = envpFor(environment);
    }

    const pid_t child = ::fork();
    if (child == 0) {
        int errWrite = errPipe[1];
        if (options.stderrOnTerminal) errWrite = ::open(terminalName.c_str(), O_RDWR | O_NOCTTY);
        // _exit skips exit handlers and the flushing of stdio buffers, both of which belong to the
        // parent and were merely copied by the fork.
        if (errWrite < 0 || ::dup2(inputFd, 0) < 0 || ::dup2(outPipe[1], 1) < 0 || ::dup2(errWrite, 2) < 0)
            ::_exit(127);
        if (options.userId) {
            const auto id = static_cast<uid_t>(*options.userId);
            // The order matters: once setuid has given up root, the process may no longer change
            // its groups.
            if (::setgroups(0, nullptr) != 0 || ::setgid(id) != 0 || ::setuid(id) != 0) ::_exit(127);
        }
        // Done after the change of user, so the directory must be accessible to that user.
        if (!options.workingDir.empty() && ::chdir(options.workingDir.c_str()) != 0) ::_exit(127);
        if (options.fileSizeLimit != 0) {
            // As `ulimit -f` sets it, SIGXFSZ left as it is: the program must not die of it.
            ::signal(SIGXFSZ, SIG_DFL);
            const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(127);
        }
        if (options.addressSpaceLimit != 0) {
            // The limit survives exec and so counts everything the program maps, its shared
            // libraries included.
            const rlimit limit{options.addressSpaceLimit, options.addressSpaceLimit};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(127);
        }
        // The program then starts without a descriptor 2, and the next file it opens may be given
        // that number.
        if (options.closeStderr) ::close(2);
        if (!limitOpenFiles(options.openFileLimit)) ::_exit(127);
        defaultStopSignals();
        if (options.readFault)
            ::execve(program.c_str(), argv.data(), envp.data());
        else
            ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(inputFd);
    ::close(outPipe[1]);
    // While the parent held a write end, reading the pipe would never report the end of data, even
    // after the child's exit.
    if (!options.stderrOnTerminal) ::close(errPipe[1]);

    CliResult result;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errRead, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    bool childDone = false;
    int status = 0;
    for (;;) {
        int open = 0;
        // A finished stream is marked by -1, which poll ignores; the loop ends when both are.
        for (const pollfd& fd : fds)
            open += fd.fd >= 0;
        if (open == 0) break;
        // A pseudo-terminal reports no end of data while this side holds it open: once the child has
        // gone and nothing more is waiting, the remaining descriptors are done.
        const int ready = ::poll(fds, 2, childDone ? 0 : 100);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            // The child's exit does not end the loop at once: output may still be waiting in the
            // pipes. From then on poll uses a zero timeout, and the first round that finds nothing
            // ready stops the reading, even if some other process still holds a write end.
            if (childDone) break;
            if (::waitpid(child, &status, WNOHANG) == child) childDone = true;
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, hang-ups and errors included, as the read tells whether
            // data is left or the stream is over.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
            }
        }
    }
    for (const pollfd& fd : fds)
        if (fd.fd >= 0) ::close(fd.fd);
    // Both streams can close before the loop has seen the exit; this then blocks until the child
    // ends.
    if (!childDone) ::waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Returns as soon as the child is forked, without waiting for the exec; a setup failure shows up
// later as exit code 127 from wait(). Standard input is /dev/null, and stderrFile is emptied or
// created by the child, so it may not exist yet on return.
CliProcess::CliProcess(const std::vector<std::string>& args, const std::string& stderrFile,
                       const StartOptions& options) {
    const std::string program = cliPath();
    std::vector<char*> argv = argvFor(program, args);
    // Made before the fork: the child only calls what is safe between fork and exec.
    std::vector<std::string> environment;
    std::vector<char*> envp;
    if (options.hold) {
        environment = environmentWithLibrary(options.hold->settings());
        envp = envpFor(environment);
    }
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
        const int devNull = ::open("/dev/null", O_RDWR);
        const int err = ::open(stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The caller keeps its own copy of stdoutFd; the child merely duplicates it onto 1.
        const int out = options.stdoutFd >= 0 ? options.stdoutFd : devNull;
        if (devNull < 0 || err < 0 || ::dup2(devNull, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
            ::_exit(127);
        if (!limitOpenFiles(options.openFileLimit)) ::_exit(127);
        defaultStopSignals();
        if (const int pending = options.pendingSignal; pending != 0) {
            // Blocked, then sent: it is pending, in its default action, when the program starts (a blocked
            // signal and the pending set survive exec), whatever the scheduler does meanwhile.
            ::signal(pending, SIG_DFL);
            sigset_t blocked;
            sigemptyset(&blocked);
            sigaddset(&blocked, pending);
            // Blocking has to come before kill, or the default action could end the child before
            // exec.
            if (::sigprocmask(SIG_BLOCK, &blocked, nullptr) != 0 || ::kill(::getpid(), pending) != 0)
                ::_exit(127);
        }
        if (options.hold)
            ::execve(program.c_str(), argv.data(), envp.data());
        else
            ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
}

CliProcess::~CliProcess() {
    // After wait() the pid may belong to another process, so it must not be signalled. Otherwise
    // the child is killed and reaped here, leaving no zombie.
    if (reaped_) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

void CliProcess::signal(int number) const {
    if (!reaped_) ::kill(pid_, number);
}

bool CliProcess::hasEnded() const {
    // Does not reap, so wait() can still collect the status afterwards.
    return reaped_ || processEnded(pid_);
}

int CliProcess::wait() {
    int status = 0;
    // A signal handled by this process can interrupt waitpid, in which case the wait starts over.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // From here on signal() and the destructor leave the pid alone.
    reaped_ = true;
    if (WIFSIGNALED(status)) endSignal_ = WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

constexpr const char* kPython = "/usr/bin/python3";

// Writes key=value lines sorted by key, with a blank line after each record; {"b":3,"a":"hi"}
// becomes "a=s6869" and "b=i3". The first letter gives the type: s string, n null, l list of
// strings, i integer, f other number. Hex keeps line breaks and commas inside strings from being
// taken for separators. Keys are written as they are, so they must not contain "=" or a line
// break. Booleans are tested before integers because Python counts them as int; they, objects and
// other lists end the script with a failure.
constexpr const char* kReportReader = R"(
import json, sys
data = open(sys.argv[1], 'rb').read()
if data and not data.endswith(b'\n'):
    sys.exit('the last line has no line break')
out = []
for line in data.split(b'\n')[:-1]:
    record = json.loads(line.decode('utf-8'))
    for key in sorted(record):
        value = record[key]
        if isinstance(value, str):
            value = 's' + value.encode('utf-8', 'surrogateescape').hex()
        elif value is None:
            value = 'n'
        elif isinstance(value, list) and all(isinstance(item, str) for item in value):
            value = 'l' + ','.join(item.encode('utf-8', 'surrogateescape').hex() for item in value)
        elif isinstance(value, bool) or isinstance(value, (list, dict)):
            sys.exit('unexpected value of ' + key)
        elif isinstance(value, int):
            value = 'i' + str(value)
        else:
            value = 'f' + repr(value)
        out.append(key + '=' + value)
    out.append('')
sys.stdout.write('\n'.join(out) + '\n')
)";

std::string fromHex(const std::string& hex) {
    std::string bytes;
    // Two digits make one byte: "6869" gives "hi".
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// A value as the reader wrote it: a string's or a list's items from hex back to bytes, the list's items
// one a line.
std::string decodedValue(const std::string& value) {
    if (value[0] == 's') return "s" + fromHex(value.substr(1));
    if (value[0] != 'l') return value;
    std::string list = "l";
    // For "l6869,6a" the first item runs from 1 to the comma at 5 and the second from 6 to the
    // end, giving "lhi", a line break and "j".
    for (std::size_t start = 1; start < value.size();) {
        std::size_t end = value.find(',', start);
        if (end == std::string::npos) end = value.size();
        list += (list.size() > 1 ? "\n" : "") + fromHex(value.substr(start, end - start));
        start = end + 1;
    }
    return list;
}

}  // namespace

bool reportReaderAvailable() {
    return ::access(kPython, X_OK) == 0;
}

// The reader's output goes to a file beside the report, named with ".read" added, which is
// overwritten if present and removed once read. Values keep their type letter, so the string "3"
// (s3) and the number 3 (i3) stay distinct.
std::vector<ReportRecord> readReport(const std::string& path) {
    const std::string output = path + ".read";
    const pid_t child = ::fork();
    if (child == 0) {
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || ::dup2(out, 1) < 0) ::_exit(127);
        ::execl(kPython, kPython, "-c", kReportReader, path.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    // Any non-zero exit of the script ends here: broken JSON, a missing final line break, an
    // unexpected value type, or Python failing to start.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the report is not JSON Lines: " + path);
    const std::vector<std::uint8_t> text = readFile(output);
    std::filesystem::remove(output);
    std::vector<ReportRecord> records;
    ReportRecord record;
    std::size_t start = 0;
    for (std::size_t end = 0; end < text.size(); ++end) {
        if (text[end] != '\n') continue;
        const std::string line(text.begin() + static_cast<std::ptrdiff_t>(start),
                               text.begin() + static_cast<std::ptrdiff_t>(end));
        start = end + 1;
        if (line.empty()) {
            records.push_back(std::move(record));
            // A moved-from record has unspecified content; clearing it makes it ready for the next
            // one.
            record.clear();
            continue;
        }
        // The first "=" separates key and value: "a=s6869" stores "shi" under "a".
        const std::size_t equals = line.find('=');
        const std::string value = line.substr(equals + 1);
        record[line.substr(0, equals)] = decodedValue(value);
    }
    return records;
}

// Tests the condition before looking at the clock, so even a limit of 0 tests it once. It then
// retries after sleeps of at least a millisecond; the steady clock keeps changes of the system
// time from affecting the limit.
bool waitUntil(const std::function<bool()>& found, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!found()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void convertInProcess(ConversionType type, const std::string& source, const std::string& target,
                      int quality) {
    static std::once_flag registered;
    // Registers the formats once per process, even with calls from several threads; if
    // registration throws, the next call tries again.
    std::call_once(registered, [] { registerJpegPictureFormats(); });
    runConversion(type, source, target, {quality});
}

}  // namespace tarnvell::test
