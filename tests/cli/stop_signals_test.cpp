// Every signal that ends a process by default stops a batch the same way: the temporary files go and the
// program exits with 128 + the signal's number; a report pipe that nobody reads any more is SIGPIPE's stop.
//
// Mid-batch without timing: the first source is a FIFO that nobody opens for writing, so its job waits in
// open() for as long as the test likes, while the later jobs convert and wait, with their temporary files,
// for their turn to be renamed behind it.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "CliSupport.h"

using namespace tarnvell;
using namespace tarnvell::test;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// The hidden files of `folder`: the temporary files of jobs not yet renamed into place.
std::vector<std::string> hiddenFiles(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().front() == '.')
            names.push_back(entry.path().filename().string());
    return names;
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

std::string readText(const std::string& path) {
    const Bytes bytes = readFile(path);
    return {bytes.begin(), bytes.end()};
}

class StopSignals : public ::testing::Test {
protected:
    ScratchFolder dir;
    std::string out = dir.makeDir("out");
    std::string report = dir / "report.jsonl";
    std::string errFile = dir / "stderr.txt";

    // A FIFO source whose job waits in open() until the test opens it for writing.
    std::string heldSource(const std::string& name) const {
        const std::string path = dir / name;
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        return path;
    }
    std::string bmp(const std::string& name, unsigned seed) const {
        return dir.write(name, makeBmp24(64, 48, seed));
    }
    // Waits until `n` jobs have finished and wait for their turn, their temporary files in `out`.
    void awaitWaitingJobs(std::size_t n, const std::function<bool()>& ended) const {
        ASSERT_TRUE(waitUntil([&] { return hiddenFiles(out).size() == n || ended(); }, 120s));
        ASSERT_FALSE(ended()) << readText(errFile);
        ASSERT_EQ(hiddenFiles(out).size(), n);
    }
};

TEST_F(StopSignals, AnySignalThatEndsAProcessStopsTheBatchWithItsNumberAndNoTemporaryFileLeft) {
    for (const int signal : {SIGQUIT, SIGUSR1, SIGALRM, SIGTERM}) {
        const std::string name = strsignal(signal);
        SCOPED_TRACE(name);
        const std::string held = heldSource("held.bmp");
        CliProcess process({"-t", "bmp2jpg", "-j", "3", "--report", report, "-o", out, "--", held,
                            bmp("a.bmp", 1), bmp("b.bmp", 2)},
                           errFile);
        awaitWaitingJobs(2, [&] { return process.hasEnded(); });
        if (HasFatalFailure()) return;
        process.signal(signal);
        EXPECT_EQ(process.wait(), 128 + signal);
        EXPECT_TRUE(hiddenFiles(out).empty());
        EXPECT_TRUE(dir.fileNames(out).empty());  // no job was renamed into place
        const std::string lines = readText(report);
        const char* abbreviation = sigabbrev_np(signal);
        EXPECT_EQ(count(lines, std::string("Interrupted by SIG") + abbreviation), 3u) << lines;
        fs::remove(held);
    }
}

// Runs the program with its standard output on `out`, standard error to `errFile`.
pid_t startWithOutput(const std::vector<std::string>& args, int outFd, const std::string& errFile) {
    const std::string program = cliPath();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        const int devNull = ::open("/dev/null", O_RDONLY);
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (devNull < 0 || err < 0 || ::dup2(devNull, 0) < 0 || ::dup2(outFd, 1) < 0 || ::dup2(err, 2) < 0)
            ::_exit(127);
        ::signal(SIGPIPE, SIG_DFL);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    return child;
}

bool hasEnded(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

// "--report -" into a pipe whose reader has gone: the next line stops the batch as SIGPIPE would.
TEST_F(StopSignals, AReportPipeThatNobodyReadsStopsTheBatchAsSigpipeWould) {
    const std::string first = heldSource("first.bmp");
    const std::string second = heldSource("second.bmp");
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    const pid_t child = startWithOutput(
        {"-t", "bmp2jpg", "-k", "-j", "3", "--report", "-", "-o", out, "--", first, second, bmp("c.bmp", 3)},
        pipeFds[1], errFile);
    ::close(pipeFds[1]);
    ASSERT_GT(child, 0);
    // c.bmp is converted and waits behind the two held jobs; then nobody reads the report any more.
    awaitWaitingJobs(1, [&] { return hasEnded(child); });
    ::close(pipeFds[0]);
    if (!HasFatalFailure()) {
        // The first job goes on: its source ends at once, it fails and settles, and its report line meets
        // the closed pipe.
        const int writer = ::open(first.c_str(), O_WRONLY | O_CLOEXEC);
        EXPECT_GE(writer, 0);
        ::close(writer);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGPIPE);
    EXPECT_TRUE(hiddenFiles(out).empty());
    EXPECT_TRUE(dir.fileNames(out).empty());
    EXPECT_EQ(readText(errFile).find("cannot write --report"), std::string::npos) << readText(errFile);
}

}  // namespace
