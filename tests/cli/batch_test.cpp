/*
 * Tests the batch runner in two ways. The first fixture calls runBatch in this process with small
 * lambdas as conversions, which use promises and sleeps to force a chosen order of events between
 * worker threads, then checks outcomes, event order and the files left in a scratch folder. The
 * second runs the real program on generated bitmaps with one, two and four jobs and expects the
 * same exit status, error text and output files each time. In both, a job writes to a temporary
 * name, and its target may appear only when the jobs listed before it are settled.
 */
#include <signal.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "CliSupport.h"
#include "cli/Batch.h"
#include "cli/Sources.h"
#include "imaging/Errors.h"
#include "imaging/Messages.h"
#include "imaging/Paths.h"
#include "imaging/Streams.h"

using namespace tarnvell;
using namespace tarnvell::cli;
using namespace tarnvell::test;
using ::testing::ElementsAre;

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

// A conversion that writes its target the way the real ones do, through TFileStream.
void writeThroughStream(const std::string& path, const std::string& content) {
    TFileStream file(path, TFileStream::Mode::Create);
    file.writeBuffer(content.data(), content.size());
}

// Waits for a signal from another job; a generous limit keeps a broken scheduler from hanging the test.
void await(std::shared_future<void> signal) {
    // A fatal assertion leaves only this helper. After a timeout the calling conversion goes on
    // with its next line, so the test is marked failed but still runs to its end.
    ASSERT_EQ(signal.wait_for(30s), std::future_status::ready);
}

// ---- The batch logic, driven with scripted conversions ----

class ScriptedBatch : public ::testing::Test {
protected:
    ScratchFolder dir;
    // Guards `started`, which conversions fill from several worker threads through noteStart. The
    // test reads the set without the lock, after run has returned.
    std::mutex mutex;
    std::set<std::string> started;

    // The source is the bare name and no file is made for it; the scripted conversions use it only
    // to tell jobs apart. "photo" gives the source "photo" and the target photo.out in the scratch
    // folder.
    std::vector<BatchJob> jobsNamed(std::initializer_list<const char*> names) {
        std::vector<BatchJob> jobs;
        for (const char* name : names)
            jobs.push_back({name, dir / (std::string(name) + ".out")});
        return jobs;
    }
    void noteStart(const std::string& source) {
        std::lock_guard lock(mutex);
        started.insert(source);
    }
    // Runs the jobs through runBatch with the given number of workers. When `failed` is given, it
    // collects the list positions of the failed jobs, counted from 0, in the order in which the
    // batch reports them.
    BatchResult run(const std::vector<BatchJob>& jobs, unsigned workers, const ConvertJob& convert,
                    bool keepGoing = false, std::vector<std::size_t>* failed = nullptr) {
        BatchSettings settings;
        settings.workers = workers;
        settings.keepGoing = keepGoing;
        BatchEvents events;
        if (failed) events.failed = [failed](std::size_t k, const std::string&) { failed->push_back(k); };
        return runBatch(jobs, settings, convert, events);
    }
};

// The conversion is handed a temporary path, not the job's target. The test keeps that path to
// check its folder and name, then checks that only the real target is left.
TEST_F(ScriptedBatch, EachJobWritesAFreshHiddenFileBesideItsTargetThatNoReaderTakesForAPicture) {
    const auto jobs = jobsNamed({"photo"});
    std::string written;
    const BatchResult result = run(jobs, 1, [&](TPicture&, const std::string&, const std::string& target) {
        written = target;
        EXPECT_TRUE(fileExists(target));  // created exclusively before the conversion starts
        EXPECT_EQ(readFile(target), Bytes{});
        writeThroughStream(target, "new");
    });
    EXPECT_EQ(result.outcomes.at(0).status, JobStatus::Converted);
    EXPECT_EQ(extractFilePath(written), extractFilePath(jobs[0].target));
    EXPECT_EQ(extractFileName(written).front(), '.');
    // The temporary name must not fit the source extension of any conversion type, or a file left
    // behind could be taken up as a source.
    for (const ConversionTypeInfo& info : kConversionTypes)
        EXPECT_FALSE(extensionFits(info.type, written)) << written;
    EXPECT_EQ(dir.fileNames(dir.path()), std::vector<std::string>{"photo.out"});
    EXPECT_EQ(readFile(jobs[0].target), bytesOf("new"));
    // The three bytes of "new".
    EXPECT_EQ(result.outcomes[0].bytesOut, 3u);
}

// Covers both starting points: "fresh" has no target before the run, "existing" holds "old".
// Keep-going is on, so the second job is tried although the first has failed.
TEST_F(ScriptedBatch, FailedJobLeavesNoFileAndAnExistingTargetAsItWas) {
    const auto jobs = jobsNamed({"fresh", "existing"});
    writeFile(jobs[1].target, bytesOf("old"));
    std::vector<std::size_t> failed;
    const BatchResult result = run(
        jobs, 1,
        [&](TPicture&, const std::string&, const std::string& target) {
            writeThroughStream(target, "partial");
            throw EWriteError();  // after writing part of its file, as a full disk would
        },
        true, &failed);
    // Keep-going does not move this value: both jobs fail, and the first in the list is still the
    // one named.
    EXPECT_EQ(result.firstFailure, 0u);
    EXPECT_EQ(failed, (std::vector<std::size_t>{0, 1}));
    for (const JobOutcome& outcome : result.outcomes) {
        EXPECT_EQ(outcome.status, JobStatus::Failed);
        EXPECT_EQ(outcome.message, msg::WriteError);
    }
    // The exact listing also proves that neither partial temporary file was left and that
    // fresh.out never came into being.
    EXPECT_EQ(dir.fileNames(dir.path()), std::vector<std::string>{"existing.out"});
    EXPECT_EQ(readFile(jobs[1].target), bytesOf("old"));
}

TEST_F(ScriptedBatch, SignalStopsTheBatchAndLeavesTheTemporaryFilesForTheCallerToRemoveLast) {
    const auto jobs = jobsNamed({"photo"});
    // Shared with the worker, which the signal leaves running after the batch has returned.
    auto release = std::make_shared<std::promise<void>>();
    const std::shared_future<void> released = release->get_future().share();
    BatchSettings settings;
    settings.stopOnSignals = true;
    // The lambda holds its own copy of `released`. The worker may still be waiting on it when this
    // function's locals are gone, so a reference would dangle.
    const BatchResult result =
        runBatch(jobs, settings, [released](TPicture&, const std::string&, const std::string& target) {
            // Written before the signal is sent, so that a temporary file with content exists when
            // the batch is interrupted.
            writeThroughStream(target, "partial");
            ::kill(::getpid(), SIGINT);
            // Keeps the only job unfinished, so the batch can return only because of the signal.
            released.wait();
        });
    const auto hiddenFiles = [&] {
        std::vector<std::string> names;
        for (const std::string& name : dir.fileNames(dir.path()))
            if (name.front() == '.') names.push_back(name);
        return names;
    };

    EXPECT_EQ(result.signal, SIGINT);
    ASSERT_EQ(result.outcomes.size(), 1u);
    EXPECT_EQ(result.outcomes[0].status, JobStatus::Failed);
    EXPECT_EQ(result.outcomes[0].message, "Interrupted by SIGINT");
    // The caller writes its report first; the conversion under way may still write its file meanwhile.
    EXPECT_EQ(hiddenFiles().size(), 1u);
    // Ends the test here if no clean-up function was handed back, before the next line calls it.
    ASSERT_TRUE(result.removeTemporaryFiles);
    result.removeTemporaryFiles();
    EXPECT_TRUE(dir.fileNames(dir.path()).empty());
    // The worker is let go only after the folder has been checked, so nothing it does on finishing
    // can change the result. If an assertion returns early, destroying the promise also makes the
    // future ready, and the worker does not wait for ever.
    release->set_value();
}

TEST_F(ScriptedBatch, TargetOfAJobDoneEarlyAppearsOnlyAfterTheEarlierJobs) {
    std::promise<void> secondConverted;
    const std::shared_future<void> converted = secondConverted.get_future().share();
    // Starts as true, so the test also fails if the first conversion never reaches its look at the
    // folder.
    bool secondTargetBeforeFirst = true;
    const auto jobs = jobsNamed({"first", "second"});
    const BatchResult result =
        run(jobs, 2, [&](TPicture&, const std::string& source, const std::string& target) {
            if (source == "first") {
                await(converted);  // a batch that made the second job wait for the first never gets past this
                // By now the second job has written its temporary file. Its target must still be
                // absent, because the first job is not settled.
                secondTargetBeforeFirst = fileExists(jobs[1].target);
            }
            writeThroughStream(target, source);
            // Set while the second conversion is still returning, so the first job may look before
            // or after the batch has dealt with the second. The answer has to be the same in both
            // cases.
            if (source == "second") secondConverted.set_value();
        });
    EXPECT_FALSE(result.firstFailure.has_value());
    EXPECT_FALSE(secondTargetBeforeFirst);
    EXPECT_EQ(readFile(jobs[0].target), bytesOf("first"));
    EXPECT_EQ(readFile(jobs[1].target), bytesOf("second"));
}

// The first job fails only after the second has written its file. Without keep-going the result
// must match a run with one worker, which would have stopped at the first job.
TEST_F(ScriptedBatch, LaterJobDoneBeforeAnEarlierFailureLeavesNothingAndCountsAsNotStarted) {
    std::promise<void> secondConverted;
    const std::shared_future<void> converted = secondConverted.get_future().share();
    const auto jobs = jobsNamed({"first", "second", "third"});
    writeFile(jobs[1].target, bytesOf("old"));
    std::vector<std::size_t> failed;
    const BatchResult result = run(
        jobs, 2,
        [&](TPicture&, const std::string& source, const std::string& target) {
            if (source == "first") {
                await(converted);
                throw EReadError();
            }
            writeThroughStream(target, source);
            if (source == "second") secondConverted.set_value();
        },
        false, &failed);
    EXPECT_EQ(result.firstFailure, 0u);
    EXPECT_EQ(failed, std::vector<std::size_t>{0});
    ASSERT_EQ(result.outcomes.size(), 3u);
    EXPECT_EQ(result.outcomes[0].message, msg::ReadError);
    // This job did run, but its work is thrown away because an earlier one failed. The third may
    // also have begun on the free worker, and its outcome must be the same.
    EXPECT_EQ(result.outcomes[1].status, JobStatus::NotStarted);
    EXPECT_EQ(result.outcomes[2].status, JobStatus::NotStarted);
    // Only the target that was there beforehand remains: no first.out, no third.out and no
    // temporary file.
    EXPECT_EQ(dir.fileNames(dir.path()), std::vector<std::string>{"second.out"});
    EXPECT_EQ(readFile(jobs[1].target), bytesOf("old"));
}

TEST_F(ScriptedBatch, FirstFailureInListOrderCountsWhicheverFailsFirst) {
    std::promise<void> secondFailed;
    const std::shared_future<void> failedSignal = secondFailed.get_future().share();
    const auto jobs = jobsNamed({"first", "second", "third", "fourth"});
    std::vector<std::size_t> failed;
    const BatchResult result = run(
        jobs, 2,
        [&](TPicture&, const std::string& source, const std::string& target) {
            noteStart(source);
            if (source == "second") {
                // Lets the first job go on only when the second is about to throw, so the second
                // failure comes earlier in time although it is later in the list.
                secondFailed.set_value();
                throw std::runtime_error("second failed");
            }
            if (source == "first") {
                await(failedSignal);
                std::this_thread::sleep_for(50ms);  // room for a faulty scheduler to start the third job
                throw EConvertError("first failed");
            }
            writeThroughStream(target, source);
        },
        false, &failed);
    EXPECT_EQ(result.firstFailure, 0u);
    // The failure at position 1 is not reported at all, since a run with one worker would never
    // have reached that job.
    EXPECT_EQ(failed, std::vector<std::size_t>{0});
    EXPECT_EQ(result.outcomes[0].message, "first failed");
    EXPECT_EQ(result.outcomes[1].status, JobStatus::NotStarted);
    // Once the second job has failed, no later job may start, even though the first is still
    // running and a worker is free.
    EXPECT_EQ(started, (std::set<std::string>{"first", "second"}));
    EXPECT_TRUE(dir.fileNames(dir.path()).empty());
}

TEST_F(ScriptedBatch, KeepGoingConvertsEveryOtherJobAndReportsEachFailureInListOrder) {
    const auto jobs = jobsNamed({"a", "bad1", "b", "bad2", "c", "d"});
    std::vector<std::size_t> failed;
    const BatchResult result = run(
        jobs, 3,
        [&](TPicture&, const std::string& source, const std::string& target) {
            // With a start position of 0, rfind compares only the beginning of the name, so "bad1"
            // and "bad2" match and "b" does not.
            if (source.rfind("bad", 0) == 0) throw EInvalidGraphic(msg::BitmapNotValid);
            writeThroughStream(target, source);
        },
        true, &failed);
    EXPECT_EQ(result.firstFailure, 1u);
    // The positions of bad1 and bad2 in the list a, bad1, b, bad2, c, d. Three workers may fail
    // them in either order, but the reports must follow the list.
    EXPECT_EQ(failed, (std::vector<std::size_t>{1, 3}));
    EXPECT_EQ(dir.fileNames(dir.path()), (std::vector<std::string>{"a.out", "b.out", "c.out", "d.out"}));
}

TEST_F(ScriptedBatch, JobWhoseSourceAnEarlierJobWritesWaitsForItsTarget) {
    const std::string produced = dir / "produced.out";
    // The same file spelt two ways: the later job must still see the earlier job's file.
    const std::vector<BatchJob> jobs = {{"maker", produced},
                                        {dir.path() + "/./produced.out", dir / "user.out"}};
    std::atomic<bool> sawFile{false};
    const BatchResult result =
        run(jobs, 2, [&](TPicture&, const std::string& source, const std::string& target) {
            if (source == "maker") {
                std::this_thread::sleep_for(100ms);  // a faulty scheduler starts the user meanwhile
                writeThroughStream(target, "made");
                return;
            }
            // Looks for the maker's final name. Its temporary file would not be enough, so this
            // job must not start until the earlier target is in place.
            sawFile = fileExists(source);
            writeThroughStream(target, "used");
        });
    EXPECT_FALSE(result.firstFailure.has_value());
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
    BatchSettings settings;
    settings.workers = 4;
    BatchEvents events;
    events.progress = [&](std::size_t settled) {
        // Reports may repeat a count but never go back.
        EXPECT_GE(settled, lastReported);
        lastReported = settled;
    };
    const BatchResult result = runBatch(
        jobs, settings,
        [&](TPicture& scratch, const std::string& source, const std::string& target) {
            {
                std::lock_guard lock(pictures);
                // Records which picture each thread was given, by address, under this test's own
                // lock because the workers run at the same time.
                picturesOfThread[std::this_thread::get_id()].insert(&scratch);
            }
            ++runs;
            writeThroughStream(target, source);
        },
        events);
    EXPECT_FALSE(result.firstFailure.has_value());
    EXPECT_EQ(runs, 200);
    EXPECT_EQ(lastReported, 200u);
    EXPECT_EQ(dir.fileNames(dir.path()).size(), 200u);
    std::set<TPicture*> all;
    for (const auto& [thread, set] : picturesOfThread) {
        EXPECT_EQ(set.size(), 1u);
        all.insert(set.begin(), set.end());
    }
    // A shared picture would be counted once in `all` but under two threads: four threads with
    // three different pictures give 3 against 4.
    EXPECT_EQ(all.size(), picturesOfThread.size());  // no picture shared by two threads
    // An upper limit only, as fast workers may finish the list before every worker has had a job.
    EXPECT_LE(picturesOfThread.size(), 4u);
}

TEST_F(ScriptedBatch, OneAtATimeIsStrictlySequential) {
    std::atomic<int> inFlight{0};
    std::atomic<int> most{0};
    const BatchResult result = run(jobsNamed({"a", "b", "c", "d", "e", "f"}), 1,
                                   [&](TPicture&, const std::string& source, const std::string& target) {
                                       most = std::max(most.load(), ++inFlight);
                                       // Holds each job open for a moment, so that a second one
                                       // started too early would overlap it and raise the count to
                                       // 2.
                                       std::this_thread::sleep_for(5ms);
                                       writeThroughStream(target, source);
                                       --inFlight;
                                   });
    EXPECT_FALSE(result.firstFailure.has_value());
    EXPECT_EQ(most, 1);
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

    // Empties the output folder, lets `prepare` fill it, runs the program and gathers what it
    // left. The arguments are taken by value because the common options are put in front of them.
    Outcome run(std::vector<std::string> args, const std::string& out, const std::string& jobs) {
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        if (prepare) prepare(out);
        args.insert(args.begin(), {"--jobs", jobs, "--output-dir", out});
        const CliResult result = runCli(args);
        Outcome outcome{result.status, result.err, {}};
        // Folders themselves are passed over, so one made by `prepare` does not count as output,
        // while a temporary file left behind shows up as an extra entry.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(out))
            if (entry.is_regular_file())
                outcome.files[entry.path().lexically_relative(out).string()] =
                    readFile(entry.path().string());
        EXPECT_EQ(result.out, "");
        return outcome;
    }

    // Runs the batch with 1, 2 and 4 jobs and expects the same outcome each time; returns it.
    Outcome expectSameForEveryJobCount(const std::vector<std::string>& args) {
        // Every run uses the same folder, so error texts that name a target path can be compared
        // word for word.
        const std::string out = dir / "out";
        const Outcome sequential = run(args, out, "1");
        for (const char* jobs : {"2", "4"}) {
            // Thread timing differs from run to run, so each parallel count is tried three times:
            // with the sequential run, seven runs a call.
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

    // Called in every run after the output folder has been emptied and before the program starts;
    // left unset when a test needs nothing there.
    std::function<void(const std::string& out)> prepare;
};

// The path appears twice in the line: as given on the command line before the colon, and expanded
// inside the message.
std::string openErrorLine(const std::string& path) {
    // The message of the stream layer with the full stop that the error box adds.
    return path + ": " + formatMessage(msg::FOpenError, expandFileName(path), systemErrorText(ENOENT)) +
           ".\n";
}

// The first bitmap is much larger than the last two, so with several jobs those may be finished
// before it. They come after the missing source, and so must leave nothing.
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
    // Both lines are expected in list order for each job count. The `/` binds before the `+`, so
    // the colon and space are simply the tail of the joined path.
    EXPECT_EQ(outcome.err, dir / "s2.bmp: " + msg::BitmapNotValid + ".\n" +
                               dir / "s5.bmp: " + msg::BitmapNotValid + ".\n");
    EXPECT_EQ(outcome.files.size(), 6u);
    for (const int i : {0, 1, 3, 4, 6, 7}) {
        // The expected file is overwritten for each source. It lies beside the output folder, not
        // in it, so it is never counted among the results.
        convertInProcess(ConversionType::BmpToTiff, dir / ("s" + std::to_string(i) + ".bmp"),
                         dir / "expected.tif");
        EXPECT_EQ(outcome.files.at("s" + std::to_string(i) + ".tif"), readFile(dir / "expected.tif")) << i;
    }
}

TEST_F(ParallelLikeSequential, TargetNameTakenByAFolderFailsAndLaterSourcesLeaveNothing) {
    writeFile(dir / "big.bmp", makeBmp24(1200, 900, 1));
    writeFile(dir / "small1.bmp", makeBmp24(16, 16, 2));
    writeFile(dir / "small2.bmp", makeBmp24(16, 16, 3));
    // Has to be a hook and not a single call here, because each run removes the output folder and
    // with it this one.
    prepare = [](const std::string& out) { std::filesystem::create_directory(out + "/big.tif"); };
    const Outcome outcome = expectSameForEveryJobCount(
        {"--type", "bmp2tiff", dir / "big.bmp", dir / "small1.bmp", dir / "small2.bmp"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err,
              dir / "big.bmp: " +
                  formatMessage(msg::FCreateError, dir / "out/big.tif", systemErrorText(EISDIR)) + ".\n");
    // The two small bitmaps are probably converted long before the big one fails, yet neither may
    // have a target. The folder big.tif is still there but is not a regular file.
    EXPECT_TRUE(outcome.files.empty());
}

TEST_F(ParallelLikeSequential, ManySourcesAllConverted) {
    std::vector<std::string> args = {"--type", "bmp2tiff"};
    for (int i = 0; i < 24; ++i) {
        const std::string source = dir / ("s" + std::to_string(i) + ".bmp");
        // Sources 0, 6, 12 and 18 are 800 by 600, the others far smaller, such as 47 by 33 for
        // source 1. Later jobs can thus overtake earlier ones when several run at once.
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
