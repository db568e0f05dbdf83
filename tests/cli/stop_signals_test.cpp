// Every signal that ends a process by default stops a batch the same way: the temporary files go and the
// program exits with 128 + the signal's number; a report pipe that nobody reads any more is SIGPIPE's stop.
//
// Mid-batch without timing: the read of one source's pixels is held (tests/support/read_faults.c) until the
// program has ended, so that its job is under way when the stop comes, whatever the machine's speed. The
// small jobs after it convert beside it and wait, with their temporary files, for their turn to be renamed
// behind it.
#include <fcntl.h>
#include <sys/stat.h>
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

}  // namespace
