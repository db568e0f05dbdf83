#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "CliSupport.h"
#include "cli/Batch.h"
#include "imaging/Errors.h"
#include "imaging/Messages.h"
#include "imaging/Paths.h"
#include "imaging/Streams.h"

using namespace tarnvell;
using namespace tarnvell::cli;
using namespace tarnvell::test;

namespace {

using namespace std::chrono_literals;

// ---- The batch logic, driven with scripted conversions ----

// A conversion that creates its target the way the real ones do, through TFileStream.
void writeTarget(const BatchJob& job, const std::string& content) {
    TFileStream file(job.target, TFileStream::Mode::Create);
    file.writeBuffer(content.data(), content.size());
}

// Waits for a signal from another job; a generous limit keeps a broken scheduler from hanging the test.
void await(std::shared_future<void> signal) {
    ASSERT_EQ(signal.wait_for(10s), std::future_status::ready);
}

class ScriptedBatch : public ::testing::Test {
protected:
    ScratchDir dir;
    std::mutex mutex;
    std::set<std::string> started;

    std::vector<BatchJob> jobsNamed(std::initializer_list<const char*> names) {
        std::vector<BatchJob> jobs;
        for (const char* name : names)
            jobs.push_back({name, dir / (std::string(name) + ".out")});
        return jobs;
    }
    void noteStart(const BatchJob& job) {
        std::lock_guard lock(mutex);
        started.insert(job.source);
    }
};

TEST_F(ScriptedBatch, LaterJobCreatesNothingWhenAnEarlierOneFailsAfterIt) {
    std::promise<void> secondAtItsTarget;
    const std::shared_future<void> reached = secondAtItsTarget.get_future().share();
    const auto jobs = jobsNamed({"first", "second", "third"});
    const auto failure = runBatch(jobs, 2, [&](TPicture&, const BatchJob& job) {
        noteStart(job);
        if (job.source == "first") {
            await(reached);  // the second job is done converting and about to create its file
            throw EReadError();
        }
        if (job.source == "second") secondAtItsTarget.set_value();
        writeTarget(job, job.source);
    });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->index, 0u);
    EXPECT_EQ(failure->message, msg::ReadError);
    EXPECT_TRUE(dir.fileNames(dir.path()).empty());
    EXPECT_EQ(started, (std::set<std::string>{"first", "second"}));
}

TEST_F(ScriptedBatch, FirstFailureInListOrderIsReportedAndNothingStartsAfterAKnownFailure) {
    std::promise<void> secondFailed;
    const std::shared_future<void> failed = secondFailed.get_future().share();
    const auto jobs = jobsNamed({"first", "second", "third", "fourth", "fifth"});
    const auto failure = runBatch(jobs, 2, [&](TPicture&, const BatchJob& job) {
        noteStart(job);
        if (job.source == "second") {
            secondFailed.set_value();
            throw std::runtime_error("second failed");
        }
        if (job.source == "first") {
            await(failed);
            std::this_thread::sleep_for(50ms);  // room for a faulty scheduler to start the third job
            throw EConvertError("first failed");
        }
        writeTarget(job, job.source);
    });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->index, 0u);
    EXPECT_EQ(failure->message, "first failed");
    EXPECT_EQ(started, (std::set<std::string>{"first", "second"}));
    EXPECT_TRUE(dir.fileNames(dir.path()).empty());
}

TEST_F(ScriptedBatch, OfTwoJobsWithOneTargetTheLaterWinsWhicheverFinishesFirst) {
    std::promise<void> laterAtItsTarget;
    const std::shared_future<void> reached = laterAtItsTarget.get_future().share();
    const std::vector<BatchJob> jobs = {{"earlier", dir / "same.out"}, {"later", dir / "./same.out"}};
    const auto failure = runBatch(jobs, 2, [&](TPicture&, const BatchJob& job) {
        if (job.source == "earlier") await(reached);
        if (job.source == "later") laterAtItsTarget.set_value();
        writeTarget(job, job.source);
    });
    EXPECT_FALSE(failure.has_value());
    const std::vector<std::uint8_t> later = {'l', 'a', 't', 'e', 'r'};
    EXPECT_EQ(readBytes(dir / "same.out"), later);
}

TEST_F(ScriptedBatch, JobWhoseSourceAnEarlierJobWritesWaitsForIt) {
    const std::string produced = dir / "produced.out";
    // The same file spelt two ways: the later job must still see the earlier job's file.
    const std::vector<BatchJob> jobs = {{"maker", produced},
                                        {dir.path() + "/./produced.out", dir / "user.out"}};
    std::atomic<bool> sawFile{false};
    const auto failure = runBatch(jobs, 2, [&](TPicture&, const BatchJob& job) {
        if (job.source == "maker") {
            std::this_thread::sleep_for(100ms);  // a faulty scheduler starts the user meanwhile
            writeTarget(job, "made");
            return;
        }
        sawFile = fileExists(job.source);
        writeTarget(job, "used");
    });
    EXPECT_FALSE(failure.has_value());
    EXPECT_TRUE(sawFile);
}

TEST_F(ScriptedBatch, EachWorkerKeepsItsOwnScratchPictureAndEveryJobRunsOnce) {
    std::vector<BatchJob> jobs;
    for (int i = 0; i < 200; ++i)
        jobs.push_back({std::to_string(i), dir / (std::to_string(i) + ".out")});
    std::mutex pictures;
    std::map<std::thread::id, std::set<TPicture*>> picturesOfThread;
    std::atomic<int> runs{0};
    std::size_t lastReported = 0;
    const auto failure = runBatch(
        jobs, 4,
        [&](TPicture& scratch, const BatchJob& job) {
            {
                std::lock_guard lock(pictures);
                picturesOfThread[std::this_thread::get_id()].insert(&scratch);
            }
            ++runs;
            writeTarget(job, job.source);
        },
        [&](std::size_t done) {
            EXPECT_GE(done, lastReported);
            lastReported = done;
        });
    EXPECT_FALSE(failure.has_value());
    EXPECT_EQ(runs, 200);
    EXPECT_EQ(dir.fileNames(dir.path()).size(), 200u);
    std::set<TPicture*> all;
    for (const auto& [thread, set] : picturesOfThread) {
        EXPECT_EQ(set.size(), 1u);
        all.insert(set.begin(), set.end());
    }
    EXPECT_EQ(all.size(), picturesOfThread.size());  // no picture shared by two threads
    EXPECT_LE(picturesOfThread.size(), 4u);
}

// ---- The real program: --jobs N gives what --jobs 1 gives ----

struct Outcome {
    int status;
    std::string err;
    std::map<std::string, std::vector<std::uint8_t>> files;
};

class ParallelLikeSequential : public ::testing::Test {
protected:
    ScratchDir dir;

    Outcome run(std::vector<std::string> args, const std::string& out, const std::string& jobs) {
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        if (prepare) prepare(out);
        args.insert(args.begin(), {"--jobs", jobs, "--output-dir", out});
        const CliResult result = runCli(args);
        Outcome outcome{result.status, result.err, {}};
        for (const auto& entry : std::filesystem::directory_iterator(out))
            if (entry.is_regular_file())
                outcome.files[entry.path().filename().string()] = readBytes(entry.path().string());
        EXPECT_EQ(result.out, "");
        return outcome;
    }

    // Runs the batch with 1, 2 and 4 jobs and expects the same outcome each time; returns it.
    Outcome expectSameForEveryJobCount(const std::vector<std::string>& args) {
        const std::string out = dir / "out";
        const Outcome sequential = run(args, out, "1");
        for (const char* jobs : {"2", "4"}) {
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

    std::function<void(const std::string& out)> prepare;
};

std::string openErrorText(const std::string& path) {
    // The message of the stream layer with the full stop that the error box adds.
    return formatMessage(msg::FOpenError, expandFileName(path), systemErrorText(ENOENT)) + ".\n";
}

TEST_F(ParallelLikeSequential, MissingSourceStopsTheBatchAfterTheFilesBeforeIt) {
    writeBytes(dir / "a.bmp", makeBmp24(300, 200, 1));
    writeBytes(dir / "c.bmp", makeBmp24(30, 20, 3));
    writeBytes(dir / "d.bmp", makeBmp24(30, 20, 4));
    const Outcome outcome = expectSameForEveryJobCount(
        {"--type", "bmp2jpg", dir / "a.bmp", dir / "missing.bmp", dir / "c.bmp", dir / "d.bmp"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, openErrorText(dir / "missing.bmp"));
    ASSERT_EQ(outcome.files.size(), 1u);
    EXPECT_TRUE(outcome.files.count("a.jpg"));
}

TEST_F(ParallelLikeSequential, TargetThatCannotBeCreatedFailsLateAndLaterSourcesLeaveNothing) {
    writeBytes(dir / "big.bmp", makeBmp24(1200, 900, 1));
    writeBytes(dir / "small1.bmp", makeBmp24(16, 16, 2));
    writeBytes(dir / "small2.bmp", makeBmp24(16, 16, 3));
    prepare = [](const std::string& out) { std::filesystem::create_directory(out + "/big.tif"); };
    const Outcome outcome = expectSameForEveryJobCount(
        {"--type", "bmp2tiff", dir / "big.bmp", dir / "small1.bmp", dir / "small2.bmp"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.err,
                ::testing::StartsWith("Cannot create file \"" + dir.path() + "/out/big.tif\". "));
    EXPECT_TRUE(outcome.files.empty());
}

TEST_F(ParallelLikeSequential, SameTargetTwiceKeepsTheLaterSource) {
    dir.makeDir("one");
    dir.makeDir("two");
    writeBytes(dir / "one/x.bmp", makeBmp24(1500, 1000, 1));  // slow, first
    writeBytes(dir / "two/x.bmp", makeBmp24(20, 10, 2));      // fast, second
    const Outcome outcome =
        expectSameForEveryJobCount({"--type", "bmp2jpg", dir / "one/x.bmp", dir / "two/x.bmp"});
    EXPECT_EQ(outcome.status, 0);
    convertInProcess(ConversionType::BmpToJpg, dir / "two/x.bmp", dir / "expected.jpg");
    EXPECT_EQ(outcome.files.at("x.jpg"), readBytes(dir / "expected.jpg"));
}

TEST_F(ParallelLikeSequential, SourceWrittenEarlierInTheBatchIsReadAfterwards) {
    writeBytes(dir / "photo.bmp", makeBmp24(800, 600, 1));
    convertInProcess(ConversionType::BmpToJpg, dir / "photo.bmp", dir / "photo.jpg");
    // The second source is the first one's target: sequentially it exists when the second job starts, and
    // as that job's own target too, it is refused (had it not existed yet, it could not be opened).
    const Outcome outcome =
        expectSameForEveryJobCount({"--type", "jpg2bmp", dir / "photo.jpg", dir / "out/photo.bmp"});
    EXPECT_NE(outcome.err.find(msg::TargetIsSource), std::string::npos) << outcome.err;
}

TEST_F(ParallelLikeSequential, ManySourcesAllConverted) {
    std::vector<std::string> args = {"--type", "bmp2tiff"};
    for (int i = 0; i < 24; ++i) {
        const std::string source = dir / ("s" + std::to_string(i) + ".bmp");
        writeBytes(source, makeBmp24(40 + i * 7, 30 + i * 3, static_cast<unsigned>(i)));
        args.push_back(source);
    }
    const Outcome outcome = expectSameForEveryJobCount(args);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.files.size(), 24u);
}

}  // namespace
