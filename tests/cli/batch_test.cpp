#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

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
    EXPECT_TRUE(dir.fileNames(dir.path()).empty());  // the second and any third held back, then dropped
}

TEST_F(ScriptedBatch, JobReadyBeforeItsTurnGoesOnAndItsFileIsWrittenAfterTheEarlierOnes) {
    std::promise<void> secondConverted;
    const std::shared_future<void> converted = secondConverted.get_future().share();
    bool secondFileExistedBeforeFirst = true;
    const auto jobs = jobsNamed({"first", "second"});
    const auto failure = runBatch(jobs, 2, [&](TPicture&, const BatchJob& job) {
        if (job.source == "first") {
            await(converted);  // a batch that made the second job wait for its turn never gets past this
            secondFileExistedBeforeFirst = fileExists(jobs[1].target);
        }
        writeTarget(job, job.source);
        if (job.source == "second") secondConverted.set_value();
    });
    EXPECT_FALSE(failure.has_value());
    EXPECT_FALSE(secondFileExistedBeforeFirst);
    EXPECT_EQ(readBytes(jobs[0].target), (std::vector<std::uint8_t>{'f', 'i', 'r', 's', 't'}));
    EXPECT_EQ(readBytes(jobs[1].target), (std::vector<std::uint8_t>{'s', 'e', 'c', 'o', 'n', 'd'}));
}

TEST_F(ScriptedBatch, LargeTargetReadyBeforeItsTurnWaitsForItAndIsWrittenWhole) {
    std::promise<void> secondWriting;
    const std::shared_future<void> writing = secondWriting.get_future().share();
    bool secondFileExistedBeforeFirst = true;
    std::atomic<bool> secondDone{false};
    bool secondDoneBeforeFirst = true;
    std::vector<std::uint8_t> large(3 << 20);
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
    const auto jobs = jobsNamed({"first", "second"});
    const auto failure = runBatch(jobs, 2, [&](TPicture&, const BatchJob& job) {
        if (job.source == "first") {
            await(writing);
            std::this_thread::sleep_for(50ms);  // room for the second job to write past what memory holds
            secondFileExistedBeforeFirst = fileExists(jobs[1].target);
            secondDoneBeforeFirst = secondDone;
            writeTarget(job, "first");
            return;
        }
        {
            TFileStream file(job.target, TFileStream::Mode::Create);
            file.writeBuffer(large.data(), 16);  // held in memory until the file is created
            secondWriting.set_value();
            for (std::size_t at = 16; at < large.size(); at += 64 << 10)
                file.writeBuffer(large.data() + at, std::min<std::size_t>(64 << 10, large.size() - at));
            file.seek(4);
            file.writeBuffer("PTCH", 4);  // patched at the end, as the TIFF writer patches its header
        }
        secondDone = true;
    });
    EXPECT_FALSE(failure.has_value());
    EXPECT_FALSE(secondFileExistedBeforeFirst);
    EXPECT_FALSE(secondDoneBeforeFirst);  // it waited for its turn rather than holding megabytes back
    EXPECT_EQ(readBytes(jobs[0].target), (std::vector<std::uint8_t>{'f', 'i', 'r', 's', 't'}));
    std::copy_n("PTCH", 4, large.begin() + 4);
    EXPECT_EQ(readBytes(jobs[1].target), large);
}

TEST_F(ScriptedBatch, HeldBackJobThatFailsLeavesWhatItLeavesInTurnAndStopsTheBatch) {
    std::promise<void> secondFailed;
    const std::shared_future<void> failed = secondFailed.get_future().share();
    std::atomic<bool> signalled{false};
    bool secondFileExistedBeforeFirst = true;
    const auto jobs = jobsNamed({"first", "second", "third"});
    const auto failure = runBatch(jobs, 2, [&](TPicture&, const BatchJob& job) {
        noteStart(job);
        if (job.source == "first") {
            await(failed);
            std::this_thread::sleep_for(50ms);  // room for a faulty scheduler to start the third job
            secondFileExistedBeforeFirst = fileExists(jobs[1].target);
            writeTarget(job, "first");
            return;
        }
        if (job.source == "second") {
            {
                TFileStream file(job.target, TFileStream::Mode::Create);
                file.writeBuffer("part", 4);
            }
            if (!signalled.exchange(true)) secondFailed.set_value();
            throw EWriteError();  // after writing part of its file, as a full disk would
        }
        writeTarget(job, job.source);
    });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->index, 1u);
    EXPECT_EQ(failure->message, msg::WriteError);
    EXPECT_FALSE(secondFileExistedBeforeFirst);
    EXPECT_EQ(readBytes(jobs[0].target), (std::vector<std::uint8_t>{'f', 'i', 'r', 's', 't'}));
    EXPECT_EQ(readBytes(jobs[1].target), (std::vector<std::uint8_t>{'p', 'a', 'r', 't'}));
    EXPECT_FALSE(fileExists(jobs[2].target));
    EXPECT_EQ(started, (std::set<std::string>{"first", "second"}));
}

TEST_F(ScriptedBatch, NoMoreJobsAreHeldBackThanThereAreWorkers) {
    std::promise<void> threeConverted;
    const std::shared_future<void> converted = threeConverted.get_future().share();
    std::size_t finished = 0;
    std::size_t finishedWhileFirstRan = 0;
    const auto jobs = jobsNamed({"first", "second", "third", "fourth", "fifth", "sixth", "seventh"});
    const auto failure = runBatch(jobs, 3, [&](TPicture&, const BatchJob& job) {
        if (job.source == "first") {
            await(converted);
            std::this_thread::sleep_for(50ms);  // room for a faulty scheduler to hold back a fourth job
            std::lock_guard lock(mutex);
            finishedWhileFirstRan = finished;
        }
        writeTarget(job, job.source);
        std::lock_guard lock(mutex);
        if (++finished == 3 && job.source != "first") threeConverted.set_value();
    });
    EXPECT_FALSE(failure.has_value());
    // Three held back, one per worker; the next ones wait at their files for their turn.
    EXPECT_EQ(finishedWhileFirstRan, 3u);
    for (const BatchJob& job : jobs)
        EXPECT_EQ(readBytes(job.target), std::vector<std::uint8_t>(job.source.begin(), job.source.end()));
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

TEST_F(ScriptedBatch, OneAtATimeIsStrictlySequential) {
    std::atomic<int> inFlight{0};
    std::atomic<int> most{0};
    const auto failure =
        runBatch(jobsNamed({"a", "b", "c", "d", "e", "f"}), 1, [&](TPicture&, const BatchJob& job) {
            most = std::max(most.load(), ++inFlight);
            std::this_thread::sleep_for(5ms);
            writeTarget(job, job.source);
            --inFlight;
        });
    EXPECT_FALSE(failure.has_value());
    EXPECT_EQ(most, 1);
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

TEST_F(ParallelLikeSequential, PipeTargetSeesTheWritesAsTheyComeAndRefusesTheSeek) {
    writeBytes(dir / "big.bmp", makeBmp24(1200, 900, 1));
    writeBytes(dir / "small.bmp", makeBmp24(16, 16, 2));
    writeBytes(dir / "mid.bmp", makeBmp24(64, 48, 3));
    // The TIFF writer goes back to patch its header, which a pipe cannot do: the batch stops there.
    prepare = [](const std::string& out) { ASSERT_EQ(::mkfifo((out + "/small.tif").c_str(), 0600), 0); };
    const Outcome outcome = expectSameForEveryJobCount(
        {"--type", "bmp2tiff", dir / "big.bmp", dir / "small.bmp", dir / "mid.bmp"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, std::string(msg::ReadError) + ".\n");
    EXPECT_EQ(outcome.files.size(), 1u);
    EXPECT_TRUE(outcome.files.count("big.tif"));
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
    // The second source is the first one's target, and so is the second target. Sequentially that file
    // exists when the second job starts, which is refused as a conversion onto its own source; a job
    // started too early would find no source at all.
    const Outcome outcome =
        expectSameForEveryJobCount({"--type", "jpg2bmp", dir / "photo.jpg", dir / "out/photo.bmp"});
    EXPECT_EQ(outcome.err, formatMessage(msg::FCreateError, expandFileName(dir / "out/photo.bmp"),
                                         std::string(msg::TargetIsSource)) +
                               ".\n");
    EXPECT_EQ(outcome.files.size(), 1u);
}

TEST_F(ParallelLikeSequential, ManySourcesAllConverted) {
    std::vector<std::string> args = {"--type", "bmp2tiff"};
    for (int i = 0; i < 24; ++i) {
        const std::string source = dir / ("s" + std::to_string(i) + ".bmp");
        // Every sixth target is too large to be held back in memory and is written in its turn instead.
        if (i % 6 == 0)
            writeBytes(source, makeBmp24(800, 600, static_cast<unsigned>(i)));
        else
            writeBytes(source, makeBmp24(40 + i * 7, 30 + i * 3, static_cast<unsigned>(i)));
        args.push_back(source);
    }
    const Outcome outcome = expectSameForEveryJobCount(args);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.files.size(), 24u);
}

}  // namespace
