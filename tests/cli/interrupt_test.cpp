// A batch stopped by a signal in the middle of a large conversion: never a partial file under a target's
// name, an existing target as it was, and a run with --skip-existing afterwards finishes exactly the rest.
//
// The read of the large source's pixels is held (tests/support/read_faults.c) while the test signals or
// kills the process: the job is under way then, its headers read and checked (converting to TIFF, its
// temporary file made), however fast or slow the machine converts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "CliSupport.h"

using namespace tarnvell;
using namespace tarnvell::test;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The hidden files of `folder`: what the program's jobs write before their targets are renamed into place.
std::vector<std::string> temporaryFiles(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().front() == '.')
            names.push_back(entry.path().filename().string());
    return names;
}

// A temporary file of the target named `targetName`.
bool hasTemporaryFileOf(const std::string& folder, const std::string& targetName) {
    for (const std::string& name : temporaryFiles(folder))
        if (name.rfind("." + targetName + ".", 0) == 0) return true;
    return false;
}

// The size of the large source's headers: where its pixels start.
constexpr std::uint64_t kPixelsAt = 54;

class Interrupted : public ::testing::Test {
protected:
    ScratchFolder dir;
    std::string out = dir.makeDir("out");
    std::string big = dir / "big.bmp";
    std::string errFile = dir / "stderr.txt";
    std::string holdFolder = dir.makeDir("hold");

    void SetUp() override { writeFile(big, makeBmp24(1000, 750, 7)); }
};

TEST_F(Interrupted, KillLeavesNoPartialTargetAndAnExistingTargetAsItWas) {
    const Bytes oldTarget = {'o', 'l', 'd'};
    for (const char* type : {"bmp2tiff", "bmp2jpg"}) {
        SCOPED_TRACE(type);
        const std::string targetName =
            std::string("big.") + (type == std::string("bmp2tiff") ? "tif" : "jpg");
        for (const bool existed : {false, true}) {
            if (existed) writeFile(out + "/" + targetName, oldTarget);
            const ReadHold hold(holdFolder, "/big.bmp", kPixelsAt);
            CliProcess process({"-t", type, "-o", out, big}, errFile, {.hold = &hold});
            ASSERT_TRUE(hold.waitReached(process.pid())) << readText(errFile);
            // Converting to TIFF the temporary file is there, and stays: kill -9 leaves it.
            if (type == std::string("bmp2tiff")) {
                EXPECT_TRUE(hasTemporaryFileOf(out, targetName));
            }
            process.signal(SIGKILL);
            EXPECT_EQ(process.wait(), -1);
            EXPECT_EQ(process.endSignal(), SIGKILL);

            // At most the temporary file is left.
            if (existed)
                EXPECT_EQ(readFile(out + "/" + targetName), oldTarget);
            else
                EXPECT_FALSE(fs::exists(fs::symlink_status(out + "/" + targetName)));
            for (const std::string& name : dir.fileNames(out))
                EXPECT_TRUE(name == targetName || name.front() == '.') << name;
            fs::remove_all(out);
            fs::create_directory(out);
        }
    }
}

TEST_F(Interrupted, SignalRemovesTheTemporaryFilesAndExitsWith128PlusItsNumber) {
    const Bytes oldTarget = {'o', 'l', 'd'};
    for (const char* type : {"bmp2tiff", "bmp2jpg"}) {
        const std::string targetName =
            std::string("big.") + (type == std::string("bmp2tiff") ? "tif" : "jpg");
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(type) + " " + strsignal(signal));
            writeFile(out + "/" + targetName, oldTarget);
            const ReadHold hold(holdFolder, "/big.bmp", kPixelsAt);
            CliProcess process({"-t", type, "-o", out, big}, errFile, {.hold = &hold});
            ASSERT_TRUE(hold.waitReached(process.pid())) << readText(errFile);
            if (type == std::string("bmp2tiff")) {
                EXPECT_TRUE(hasTemporaryFileOf(out, targetName));
            }
            process.signal(signal);
            EXPECT_EQ(process.wait(), 128 + signal);
            EXPECT_EQ(dir.fileNames(out), std::vector<std::string>{targetName});
            EXPECT_EQ(readFile(out + "/" + targetName), oldTarget);
            EXPECT_EQ(readFile(errFile), Bytes{});  // a signal the user sent needs no message
            std::filesystem::remove(out + "/" + targetName);
        }
    }
}

TEST_F(Interrupted, SkipExistingAfterAnInterruptedBatchConvertsExactlyTheRest) {
    std::vector<std::string> args = {"-t", "bmp2jpg", "-j", "1", "-o", out};
    const std::vector<std::string> names = {"s0", "s1", "big", "s3", "s4"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] != "big")
            writeFile(dir / (names[i] + ".bmp"), makeBmp24(40, 30, static_cast<unsigned>(i)));
        args.push_back(dir / (names[i] + ".bmp"));
    }
    {
        const ReadHold hold(holdFolder, "/big.bmp", kPixelsAt);
        CliProcess process(args, errFile, {.hold = &hold});
        ASSERT_TRUE(hold.waitReached(process.pid()));
        process.signal(SIGINT);
        EXPECT_EQ(process.wait(), 130);
    }
    EXPECT_EQ(dir.fileNames(out), (std::vector<std::string>{"s0.jpg", "s1.jpg"}));
    const auto firstRun = fs::last_write_time(out + "/s0.jpg");

    args.insert(args.begin(), {"--skip-existing", "--report", "-"});
    const CliResult again = runCli(args);

    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(dir.fileNames(out),
              (std::vector<std::string>{"big.jpg", "s0.jpg", "s1.jpg", "s3.jpg", "s4.jpg"}));
    EXPECT_EQ(fs::last_write_time(out + "/s0.jpg"), firstRun);
    for (const std::string& name : names) {
        convertInProcess(ConversionType::BmpToJpg, dir / (name + ".bmp"), dir / "expected.jpg");
        EXPECT_EQ(readFile(out + "/" + name + ".jpg"), readFile(dir / "expected.jpg")) << name;
    }
    std::vector<std::string> statuses;
    for (std::size_t at = again.out.find("\"status\":\""); at != std::string::npos;
         at = again.out.find("\"status\":\"", at + 1))
        statuses.push_back(again.out.substr(at + 10, again.out.find('"', at + 10) - at - 10));
    EXPECT_EQ(statuses,
              (std::vector<std::string>{"skipped", "skipped", "converted", "converted", "converted"}));
}

}  // namespace
