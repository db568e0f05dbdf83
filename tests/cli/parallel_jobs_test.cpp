/*
 * Runs the command-line program over small batches in a scratch folder and checks that exit
 * status, standard error and output files do not depend on the number of jobs. The fixture takes a
 * run with one job as the reference, compares the runs with 2 and 4 jobs against it, and returns
 * it, so a test checks its own expectations on that one outcome. The output folder is emptied
 * before each run, while sources lie beside it and last for the whole test. A test that needs
 * something in the output folder sets the prepare hook before its first run.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>

#include "CliSupport.h"
#include "imaging/io/Errors.h"
#include "imaging/io/Messages.h"
#include "imaging/io/Paths.h"

using namespace tarnvell;
using namespace tarnvell::test;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

// ---- The real program: --jobs N gives what --jobs 1 gives ----

struct Outcome {
    int status;
    std::string err;
    std::map<std::string, Bytes> files;  // every file in the output folder, hidden ones too
};

class ParallelLikeSequential : public ::testing::Test {
protected:
    ScratchFolder dir;

    Outcome run(std::vector<std::string> args, const std::string& out, const std::string& jobs) {
        // Files left by the run before would be counted as this run's, so the folder is made anew;
        // the hook comes after that, since it puts things into the folder.
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        if (prepare) prepare(out);
        // Put in front of the test's own arguments, so that the sources stay last.
        args.insert(args.begin(), {"--jobs", jobs, "--output-dir", out});
        const CliResult result = runCli(args);
        Outcome outcome{result.status, result.err, {}};
        // Folders are not recorded, only regular files by their path below the output folder; a
        // folder made by the hook therefore does not show in the outcome.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(out))
            if (entry.is_regular_file())
                outcome.files[entry.path().lexically_relative(out).string()] =
                    readFile(entry.path().string());
        EXPECT_EQ(result.out, "");
        return outcome;
    }

    // Runs the batch with 1, 2 and 4 jobs and expects the same outcome each time; returns it.
    Outcome expectSameForEveryJobCount(const std::vector<std::string>& args) {
        const std::string out = dir / "out";
        const Outcome sequential = run(args, out, "1");
        for (const char* jobs : {"2", "4"}) {
            // The workers' timing differs from run to run, so each job count gets three chances to
            // show a result that depends on it.
            for (int round = 0; round < 3; ++round) {
                SCOPED_TRACE(std::string("--jobs ") + jobs);
                const Outcome parallel = run(args, out, jobs);
                EXPECT_EQ(parallel.status, sequential.status);
                EXPECT_EQ(parallel.err, sequential.err);
                EXPECT_EQ(parallel.files, sequential.files);
            }
        }
        return sequential;
    }

    // Called with the output folder in each of the seven runs (one with a single job, three with 2
    // and three with 4); left empty, it is passed over.
    std::function<void(const std::string& out)> prepare;
};

// The line expected for a source that does not exist. The name stands in it twice: as given, then
// expanded inside the message.
std::string openErrorLine(const std::string& path) {
    // The message of the stream layer with the full stop that the error box adds.
    return path + ": " + formatMessage(msg::FOpenError, expandFileName(path), systemErrorText(ENOENT)) +
           ".\n";
}

TEST_F(ParallelLikeSequential, MissingSourceStopsTheBatchAfterTheFilesBeforeIt) {
    writeFile(dir / "a.bmp", makeBmp24(300, 200, 1));
    writeFile(dir / "c.bmp", makeBmp24(30, 20, 3));
    writeFile(dir / "d.bmp", makeBmp24(30, 20, 4));
    const Outcome outcome = expectSameForEveryJobCount(
        {"--type", "bmp2jpg", dir / "a.bmp", dir / "missing.bmp", dir / "c.bmp", dir / "d.bmp"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, openErrorLine(dir / "missing.bmp"));
    EXPECT_EQ(outcome.files.size(), 1u);
    EXPECT_TRUE(outcome.files.count("a.jpg"));
}

TEST_F(ParallelLikeSequential, KeepGoingConvertsAllOthersAndPrintsEachFailure) {
    std::vector<std::string> args = {"--type", "bmp2tiff", "-k"};
    for (int i = 0; i < 8; ++i) {
        const std::string source = dir / ("s" + std::to_string(i) + ".bmp");
        if (i == 2 || i == 5)
            writeFile(source, bytesOf("This is a text file, not an image of any kind; no reader takes it."));
        else
            writeFile(source, makeBmp24(90 + i * 40, 60, static_cast<unsigned>(i)));
        args.push_back(source);
    }
    const Outcome outcome = expectSameForEveryJobCount(args);
    EXPECT_EQ(outcome.status, 1);
    // Failures are expected in the order of the sources, s2 before s5, whichever worker meets its
    // bad file first.
    EXPECT_EQ(outcome.err, dir / "s2.bmp: " + msg::BitmapNotValid + ".\n" +
                               dir / "s5.bmp: " + msg::BitmapNotValid + ".\n");
    EXPECT_EQ(outcome.files.size(), 6u);
    for (const int i : {0, 1, 3, 4, 6, 7}) {
        // The reference is converted in this process, outside the output folder, and overwritten
        // for each source; the bytes are thus checked against more than another run of the
        // program.
        convertInProcess(ConversionType::BmpToTiff, dir / ("s" + std::to_string(i) + ".bmp"),
                         dir / "expected.tif");
        EXPECT_EQ(outcome.files.at("s" + std::to_string(i) + ".tif"), readFile(dir / "expected.tif")) << i;
    }
}

// The first source is by far the largest, so other workers have time to finish the small ones
// before it settles. Its failure must still leave none of their targets behind.
TEST_F(ParallelLikeSequential, TargetNameTakenByAFolderFailsAndLaterSourcesLeaveNothing) {
    writeFile(dir / "big.bmp", makeBmp24(1200, 900, 1));
    writeFile(dir / "small1.bmp", makeBmp24(16, 16, 2));
    writeFile(dir / "small2.bmp", makeBmp24(16, 16, 3));
    // Has to be a hook: the folder big.tif is removed with the rest of the output before every
    // run.
    prepare = [](const std::string& out) { std::filesystem::create_directory(out + "/big.tif"); };
    const Outcome outcome = expectSameForEveryJobCount(
        {"--type", "bmp2tiff", dir / "big.bmp", dir / "small1.bmp", dir / "small2.bmp"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err,
              dir / "big.bmp: " +
                  formatMessage(msg::FCreateError, dir / "out/big.tif", systemErrorText(EISDIR)) + ".\n");
    EXPECT_TRUE(outcome.files.empty());
}

// A source that is a link to an earlier job's target, leading nowhere when the batch is planned, waits for
// that target whatever --jobs is: the TIFF it then reads is no bitmap.
TEST_F(ParallelLikeSequential, ALinkToAnEarlierTargetWaitsForItWhateverTheJobCount) {
    writeFile(dir / "a.bmp", makeBmp24(300, 200, 1));
    const std::string link = dir / "made.bmp";
    ASSERT_EQ(::symlink((dir / "out/a.tif").c_str(), link.c_str()), 0);
    const Outcome outcome = expectSameForEveryJobCount({"-k", "--type", "bmp2tiff", dir / "a.bmp", link});
    EXPECT_EQ(outcome.status, 1);
    // Had the second job not waited, the link would lead nowhere and the message would be that the
    // file cannot be opened. "Not valid" shows that a.tif was there and was read.
    EXPECT_EQ(outcome.err, link + ": " + msg::BitmapNotValid + ".\n");
    EXPECT_EQ(outcome.files.size(), 1u);
}

TEST_F(ParallelLikeSequential, ManySourcesAllConverted) {
    std::vector<std::string> args = {"--type", "bmp2tiff"};
    for (int i = 0; i < 24; ++i) {
        const std::string source = dir / ("s" + std::to_string(i) + ".bmp");
        // Four large pictures (0, 6, 12 and 18) among twenty small ones make later jobs likely to
        // finish before earlier ones.
        if (i % 6 == 0)
            writeFile(source, makeBmp24(800, 600, static_cast<unsigned>(i)));
        else
            writeFile(source, makeBmp24(40 + i * 7, 30 + i * 3, static_cast<unsigned>(i)));
        args.push_back(source);
    }
    const Outcome outcome = expectSameForEveryJobCount(args);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.files.size(), 24u);
}

}  // namespace
