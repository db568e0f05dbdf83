// A batch over as many folders as a photo library has runs to its end under a small limit of open files
// (`ulimit -n 64`, set in the child): the run keeps a few folders open whatever their number, and finished
// jobs that wait for an earlier one to settle hold none. Every file is converted, with the same targets and
// messages for any --jobs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CliSupport.h"
#include "batch/JobListFile.h"

using namespace tarnvell;
using namespace tarnvell::test;

namespace {

constexpr int kFolders = 1100;
constexpr std::uint64_t kOpenFiles = 64;

// "d0007" for 7: names that sort as the numbers do.
std::string folderName(int k) {
    char name[16];
    std::snprintf(name, sizeof name, "d%04d", k);
    return name;
}

// Every file below `folder`, hidden ones included, by its path below it.
std::map<std::string, Bytes> filesBelow(const std::string& folder) {
    std::map<std::string, Bytes> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[std::filesystem::relative(entry.path(), folder).string()] = readFile(entry.path().string());
    return files;
}

class ManyFolders : public ::testing::Test {
protected:
    ScratchFolder dir;

    // photos/dNNNN/pNNNN.bmp, one small picture a folder.
    void SetUp() override {
        for (int k = 0; k < kFolders; ++k)
            dir.write("photos/" + folderName(k) + "/p" + folderName(k).substr(1) + ".bmp",
                      makeBmp24(4, 3, static_cast<std::uint8_t>(k)));
    }

    void expectEveryFileConverted(const std::map<std::string, Bytes>& files) const {
        ASSERT_EQ(files.size(), static_cast<std::size_t>(kFolders));
        for (int k = 0; k < kFolders; ++k) {
            const std::string name = folderName(k) + "/p" + folderName(k).substr(1) + ".tif";
            ASSERT_EQ(files.count(name), 1u) << name;
        }
    }

    // The run ended well and silently, every file is converted, and the files are those of the first run
    // (`first`, taken from this run when empty).
    void expectConvertedAsBefore(const CliResult& result, const std::string& out,
                                 std::map<std::string, Bytes>& first) const {
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        const std::map<std::string, Bytes> files = filesBelow(out);
        expectEveryFileConverted(files);
        if (first.empty())
            first = files;
        else
            EXPECT_TRUE(files == first);
    }
};

// -r over 1,100 folders: -j 2 gives what -j 1 gives, every file converted, nothing said.
TEST_F(ManyFolders, ARecursiveRunOverThousandsOfFoldersConvertsEveryFileForAnyJobs) {
    std::map<std::string, Bytes> first;
    for (const char* jobs : {"1", "2"}) {
        SCOPED_TRACE(jobs);
        const std::string out = dir / (std::string("out") + jobs);
        CliOptions options;
        options.openFileLimit = kOpenFiles;
        const CliResult result =
            runCli({"-t", "bmp2tiff", "-r", "-j", jobs, "-o", out, dir / "photos"}, options);
        expectConvertedAsBefore(result, out, first);
    }
}

// A job list of 1,100 rows, each into a folder of its own (that exists): -j 1 and -j 2 alike.
TEST_F(ManyFolders, AListOfRowsInThousandsOfFoldersConvertsEveryRowForAnyJobs) {
    std::map<std::string, Bytes> first;
    for (const char* jobs : {"1", "2"}) {
        SCOPED_TRACE(jobs);
        const std::string out = dir / (std::string("out") + jobs);
        std::vector<batch::ListedJob> rows;
        for (int k = 0; k < kFolders; ++k) {
            const std::string folder = dir.makeDir(std::string("out") + jobs + "/" + folderName(k));
            rows.push_back({dir / ("photos/" + folderName(k) + "/p" + folderName(k).substr(1) + ".bmp"),
                            folder, "", "p" + folderName(k).substr(1), ConversionType::BmpToTiff, 0, false});
        }
        const std::string list = dir / (std::string("jobs") + jobs + ".tvlist");
        writeText(list, batch::jobListText(rows));
        CliOptions options;
        options.openFileLimit = kOpenFiles;
        const CliResult result = runCli({"--list", list, "-j", jobs}, options);
        expectConvertedAsBefore(result, out, first);
    }
}

// A first source whose read is held while the other worker converts every later one: 1,099 finished jobs
// wait for it to settle, and none of them holds a folder. Once it is let go, every file is in place.
TEST_F(ManyFolders, FinishedJobsWaitingForASlowFirstSourceHoldNoFolder) {
    dir.makeDir("hold");
    auto hold = std::make_unique<ReadHold>(dir / "hold", "/p0000.bmp", 54);  // the pixels, after the headers
    StartOptions options;
    options.hold = hold.get();
    options.openFileLimit = kOpenFiles;
    const std::string out = dir / "out";
    auto process = std::make_unique<CliProcess>(
        std::vector<std::string>{"-t", "bmp2tiff", "-r", "-j", "2", "-o", out, dir / "photos"},
        dir / "err.txt", options);
    ASSERT_TRUE(hold->waitReached(process->pid()));
    // The last job has made its temporary file: every job between has finished, and waits.
    const std::string last = out + "/" + folderName(kFolders - 1);
    ASSERT_TRUE(waitUntil(
        [&] {
            return process->hasEnded() || (std::filesystem::exists(last) && !dir.fileNames(last).empty());
        },
        std::chrono::minutes(5)));
    ASSERT_FALSE(process->hasEnded()) << readText(dir / "err.txt");
    hold.reset();  // lets the read go on
    EXPECT_EQ(process->wait(), 0);
    EXPECT_EQ(readText(dir / "err.txt"), "");
    expectEveryFileConverted(filesBelow(out));
}

}  // namespace
