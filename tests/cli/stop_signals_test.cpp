// Every signal that ends a process by default stops a batch the same way: the temporary files go and the
// program exits with 128 + the signal's number; a report pipe that nobody reads any more is SIGPIPE's stop.
//
// Mid-batch without timing: the first source is large, and the small ones after it convert beside it and
// wait, with their temporary files, for their turn to be renamed behind it. Once their files are there the
// test stops the process (SIGSTOP) and looks again: files still there prove the first job still under way,
// whatever the machine's speed, and the signal comes while it is.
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

// Stops the process `pid` (SIGSTOP) and waits until it has stopped; false when it ended instead.
bool stopProcess(pid_t pid) {
    ::kill(pid, SIGSTOP);
    int status = 0;
    while (::waitpid(pid, &status, WUNTRACED) < 0 && errno == EINTR) {
    }
    return WIFSTOPPED(status);
}

bool hasEnded(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

class StopSignals : public ::testing::Test {
protected:
    ScratchFolder dir;
    std::string out = dir.makeDir("out");
    std::string big = dir / "big.bmp";
    std::string report = dir / "report.jsonl";
    std::string errFile = dir / "stderr.txt";

    void SetUp() override {
        // 36 MB of pixels, converted while the small sources after it are done and wait.
        writeFile(big, makeBmp24(4000, 3000, 7));
    }
    std::string bmp(const std::string& name, unsigned seed) const {
        return dir.write(name, makeBmp24(64, 48, seed));
    }
    // Whether each of these targets has its temporary file, waiting for its turn behind the large job.
    bool waiting(const std::vector<std::string>& targets) const {
        for (const std::string& target : targets) {
            bool found = false;
            for (const std::string& name : hiddenFiles(out))
                found = found || name.rfind("." + target + ".", 0) == 0;
            if (!found) return false;
        }
        return true;
    }
    // Waits until the small jobs of `targets` wait behind the large one, and stops the process then. Skips
    // when the large one was over first: the signal may only come mid-batch.
    void stopWithJobsWaiting(pid_t pid, const std::vector<std::string>& targets) {
        ASSERT_TRUE(waitUntil([&] { return waiting(targets) || hasEnded(pid); }, 120s));
        if (hasEnded(pid)) GTEST_SKIP() << "the program ended first: " << readText(errFile);
        ASSERT_TRUE(stopProcess(pid));
        if (!waiting(targets)) GTEST_SKIP() << "the large job was over before the stop";
    }
};

TEST_F(StopSignals, AnySignalThatEndsAProcessStopsTheBatchWithItsNumberAndNoTemporaryFileLeft) {
    for (const int signal : {SIGQUIT, SIGUSR1, SIGALRM, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        CliProcess process({"-t", "bmp2jpg", "-j", "3", "--report", report, "-o", out, "--", big,
                            bmp("a.bmp", 1), bmp("b.bmp", 2)},
                           errFile);
        stopWithJobsWaiting(process.pid(), {"a.jpg", "b.jpg"});
        if (IsSkipped() || HasFatalFailure()) return;
        process.signal(signal);
        process.signal(SIGCONT);
        EXPECT_EQ(process.wait(), 128 + signal);
        EXPECT_TRUE(hiddenFiles(out).empty());
        EXPECT_TRUE(dir.fileNames(out).empty());  // no job was renamed into place
        const std::string lines = readText(report);
        EXPECT_EQ(count(lines, std::string("Interrupted by SIG") + sigabbrev_np(signal)), 3u) << lines;
    }
}

// Runs the program with its standard output on `outFd`, standard error to `errFile`.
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

// "--report -" into a pipe whose reader has gone: the first line stops the batch as SIGPIPE would, with
// a job still under way.
TEST_F(StopSignals, AReportPipeThatNobodyReadsStopsTheBatchAsSigpipeWould) {
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    const std::string bigger = dir / "bigger.bmp";
    writeFile(bigger, makeBmp24(4000, 6000, 8));
    const pid_t child = startWithOutput(
        {"-t", "bmp2jpg", "-k", "-j", "3", "--report", "-", "-o", out, "--", big, bmp("c.bmp", 3), bigger},
        pipeFds[1], errFile);
    ::close(pipeFds[1]);
    ASSERT_GT(child, 0);
    stopWithJobsWaiting(child, {"c.jpg"});
    ::close(pipeFds[0]);  // before any line was written: nothing has settled
    if (IsSkipped() || HasFatalFailure()) ::kill(child, SIGKILL);
    ::kill(child, SIGCONT);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGPIPE);
    EXPECT_TRUE(hiddenFiles(out).empty());
    EXPECT_EQ(readText(errFile).find("cannot write --report"), std::string::npos) << readText(errFile);
}

}  // namespace
