// Every signal that ends a process by default stops a batch the same way: the temporary files go and the
// program exits with 128 + the signal's number; a report pipe that nobody reads any more is SIGPIPE's stop.
//
// Mid-batch without timing: the read of one source's pixels is held (tests/support/read_faults.c) until the
// program has ended, so that its job is under way when the stop comes, whatever the machine's speed. The
// small jobs after it convert beside it and wait, with their temporary files, for their turn to be renamed
// behind it.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "CliSupport.h"

using namespace tarnvell;
using namespace tarnvell::test;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// The size of a source's headers: where its pixels start.
constexpr std::uint64_t kPixelsAt = 54;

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

class StopSignals : public ::testing::Test {
protected:
    ScratchFolder dir;
    std::string out = dir.makeDir("out");
    std::string holdFolder = dir.makeDir("hold");
    std::string report = dir / "report.jsonl";
    std::string errFile = dir / "stderr.txt";

    std::string bmp(const std::string& name, unsigned seed) const {
        return dir.write(name, makeBmp24(64, 48, seed));
    }
    // Whether each of these targets has its temporary file.
    bool haveTemporaryFiles(const std::vector<std::string>& targets) const {
        for (const std::string& target : targets) {
            bool found = false;
            for (const std::string& name : hiddenFiles(out))
                found = found || name.rfind("." + target + ".", 0) == 0;
            if (!found) return false;
        }
        return true;
    }
};

TEST_F(StopSignals, AnySignalThatEndsAProcessStopsTheBatchWithItsNumberAndNoTemporaryFileLeft) {
    const std::string big = dir.write("big.bmp", makeBmp24(400, 300, 7));
    for (const int signal : {SIGQUIT, SIGUSR1, SIGALRM, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        const ReadHold hold(holdFolder, "/big.bmp", kPixelsAt);
        CliProcess process({"-t", "bmp2jpg", "-j", "3", "--report", report, "-o", out, "--", big,
                            bmp("a.bmp", 1), bmp("b.bmp", 2)},
                           errFile, {.hold = &hold});
        ASSERT_TRUE(hold.waitReached(process.pid())) << readText(errFile);
        // The small jobs cannot settle before the held one: they come to wait with their files, for sure.
        ASSERT_TRUE(waitUntil(
            [&] {
                return haveTemporaryFiles({"a.jpg", "b.jpg"}) || process.hasEnded();
            },
            5min));
        ASSERT_FALSE(process.hasEnded()) << readText(errFile);
        process.signal(signal);
        EXPECT_EQ(process.wait(), 128 + signal);
        EXPECT_TRUE(hiddenFiles(out).empty());
        EXPECT_TRUE(dir.fileNames(out).empty());  // no job was renamed into place
        const std::string lines = readText(report);
        EXPECT_EQ(count(lines, std::string("Interrupted by SIG") + sigabbrev_np(signal)), 3u) << lines;
    }
}

// Fills the pipe that `writeEnd` writes to: a write of a line then waits until the pipe is read or closed.
void fill(int writeEnd) {
    const int flags = ::fcntl(writeEnd, F_GETFL);
    ASSERT_EQ(::fcntl(writeEnd, F_SETFL, flags | O_NONBLOCK), 0);
    const std::string block(4096, 'x');
    while (::write(writeEnd, block.data(), block.size()) > 0) {
    }
    while (::write(writeEnd, "x", 1) > 0) {
    }
    ASSERT_EQ(errno, EAGAIN);
    ASSERT_EQ(::fcntl(writeEnd, F_SETFL, flags), 0);
}

// "--report -" into a pipe whose reader goes while the program writes its first line: the batch stops as
// SIGPIPE would, with a job still under way (its read held, its temporary file there).
TEST_F(StopSignals, AReportPipeThatNobodyReadsStopsTheBatchAsSigpipeWould) {
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    fill(pipeFds[1]);
    const std::string held = dir.write("held.bmp", makeBmp24(400, 300, 8));
    const ReadHold hold(holdFolder, "/held.bmp", kPixelsAt);
    CliProcess process({"-t", "bmp2tiff", "-k", "-j", "3", "--report", "-", "-o", out, "--", bmp("a.bmp", 1),
                        bmp("c.bmp", 3), held},
                       errFile, {.hold = &hold, .stdoutFd = pipeFds[1]});
    ::close(pipeFds[1]);
    ASSERT_TRUE(hold.waitReached(process.pid())) << readText(errFile);
    ASSERT_TRUE(haveTemporaryFiles({"held.tif"}));  // made before the rows are read
    ::close(pipeFds[0]);  // the first line waits for room in the pipe, or has yet to come
    EXPECT_EQ(process.wait(), 128 + SIGPIPE) << "ended by signal " << process.endSignal();
    EXPECT_TRUE(hiddenFiles(out).empty());
    EXPECT_EQ(readText(errFile).find("cannot write --report"), std::string::npos) << readText(errFile);
}

// ---- A stop heard in every wait ----

// Whether the process holds `fifo` open, or waits in open(2) for the FIFO's other end (as /proc says).
bool waitsOnFifo(pid_t pid, const std::string& fifo) {
    const std::string proc = "/proc/" + std::to_string(pid);
    if (readText(proc + "/wchan") == "wait_for_partner") return true;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(proc + "/fd", error)) {
        std::error_code unreadable;
        if (fs::read_symlink(entry.path(), unreadable) == fifo) return true;
    }
    return false;
}

// Whether a signal sent to the process waits for it to be taken (/proc's shared pending set).
bool signalPending(pid_t pid) {
    std::istringstream status(readText("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("ShdPnd:")) return std::stoull(line.substr(7), nullptr, 16) != 0;
    return false;
}

// Waits (bounded, for a program that hangs) for the process to end; its status, or -2 when it hangs.
int endOf(CliProcess& process) {
    if (!waitUntil([&] { return process.hasEnded(); }, 2min)) return -2;
    return process.wait();
}

// A FIFO that no program ever opens, as the report or as the list of sources or jobs: the program waits
// there for ever unless a stop ends the wait, with an empty report and nothing converted.
TEST_F(StopSignals, AStopEndsTheWaitForAFifoThatNobodyOpens) {
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string source = bmp("a.bmp", 1);
    struct Case {
        const char* what;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"--report FIFO", {"-t", "bmp2jpg", "--report", fifo, "-o", out, source}},
        {"--files-from FIFO", {"-t", "bmp2jpg", "--report", report, "-o", out, "--files-from", fifo}},
        {"--list FIFO", {"--list", fifo, "--report", report}},
    };
    for (const Case& c : cases)
        for (const int signal : {SIGINT, SIGTERM}) {
            SCOPED_TRACE(std::string(c.what) + " " + sigabbrev_np(signal));
            writeText(report, "stale\n");
            CliProcess process(c.args, errFile);
            ASSERT_TRUE(
                waitUntil([&] { return waitsOnFifo(process.pid(), fifo) || process.hasEnded(); }, 5min));
            ASSERT_FALSE(process.hasEnded()) << readText(errFile);
            process.signal(signal);
            EXPECT_EQ(endOf(process), 128 + signal);
            EXPECT_TRUE(fs::is_empty(out));
            if (c.args[3] != fifo) {
                EXPECT_EQ(readText(report), "");  // no stale report stays
            }
            EXPECT_EQ(readText(errFile), "");
        }
}

// Standard error a pipe that nobody reads: the failures of -k, three times what it holds, fill it while a
// held job has its temporary file (pages of a pipe are not filled to the last byte: half full says that the
// messages are being written, and they cannot all be). A stop ends the wait for room, the temporary file
// goes.
TEST_F(StopSignals, AStopEndsTheWaitForRoomOnStandardError) {
    const std::string fifo = dir / "stderr.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string held = dir.write("held.bmp", makeBmp24(400, 300, 8));
    std::vector<std::string> args = {"-t", "bmp2tiff", "-k", "-j", "2", "-o", out, "--"};
    for (int i = 0; i < 2000; ++i)
        args.push_back(dir / ("missing-" + std::to_string(i) + ".bmp"));  // ~100 bytes of message each
    args.push_back(held);
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sigabbrev_np(signal));
        // The test's end, opened first so that the program's open does not wait, is never read.
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        const int capacity = ::fcntl(reader, F_GETPIPE_SZ);
        const ReadHold hold(holdFolder, "/held.bmp", kPixelsAt);
        CliProcess process(args, fifo, {.hold = &hold});
        ASSERT_TRUE(hold.waitReached(process.pid()));
        ASSERT_TRUE(waitUntil(
            [&] {
                int queued = 0;
                return (::ioctl(reader, FIONREAD, &queued) == 0 && queued > capacity / 2) ||
                       process.hasEnded();
            },
            5min));
        ASSERT_FALSE(process.hasEnded());
        ASSERT_TRUE(haveTemporaryFiles({"held.tif"}));
        process.signal(signal);
        EXPECT_EQ(endOf(process), 128 + signal);
        EXPECT_TRUE(hiddenFiles(out).empty());
        ::close(reader);
    }
}

// --write-list: a stop while the list is being written (its first write held) leaves neither the list nor a
// file of its own. A second stop while the first is not yet answered ends the program at once.
TEST_F(StopSignals, AStopWhileAListIsWrittenLeavesNoListAndASecondOneEndsItAtOnce) {
    const std::string list = dir / "jobs.tvlist";
    std::vector<std::string> args = {"-t", "bmp2jpg", "-o", out, "--write-list", list};
    for (int i = 0; i < 300; ++i)
        args.push_back(dir / ("s" + std::to_string(i) + ".bmp"));
    const auto listFiles = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (entry.path().filename().string().find("tvlist") != std::string::npos ||
                entry.path().filename().string().starts_with(".tarnvell-list-"))
                names.push_back(entry.path().filename().string());
        return names;
    };
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sigabbrev_np(signal));
        std::optional<ReadHold> hold(std::in_place, holdFolder, ".tmp", 0, ReadHold::Call::Write);
        CliProcess process(args, errFile, {.hold = &*hold});
        ASSERT_TRUE(hold->waitReached(process.pid())) << readText(errFile);
        process.signal(signal);
        hold.reset();  // the write goes on, and the stop is found before the list is put in place
        EXPECT_EQ(endOf(process), 128 + signal);
        EXPECT_EQ(listFiles(), std::vector<std::string>{});
    }
    std::optional<ReadHold> hold(std::in_place, holdFolder, ".tmp", 0, ReadHold::Call::Write);
    CliProcess process(args, errFile, {.hold = &*hold});
    ASSERT_TRUE(hold->waitReached(process.pid()));
    process.signal(SIGTERM);
    // Once the program has taken the first (it is no longer pending), the second comes.
    ASSERT_TRUE(waitUntil([&] { return !signalPending(process.pid()) || process.hasEnded(); }, 5min));
    ASSERT_FALSE(process.hasEnded());
    process.signal(SIGINT);
    EXPECT_EQ(endOf(process), 128 + SIGTERM);  // the signal that stopped the run
    EXPECT_FALSE(fs::exists(list));
}

}  // namespace
