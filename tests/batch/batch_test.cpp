#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <stop_token>
#include <thread>

#include "batch/Batch.h"
#include "imaging/io/ConversionLog.h"
#include "imaging/io/Errors.h"
#include "imaging/io/Messages.h"
#include "imaging/io/Paths.h"
#include "imaging/io/Streams.h"
#include "support/TestFiles.h"

using namespace tarnvell;
using namespace tarnvell::batch;
using namespace tarnvell::test;
using ::testing::StartsWith;

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

// Writes the target the way the real conversions do: created when they are ready to write, then closed.
void writeContent(const TargetFile& target, const std::string& content) {
    target.write([&](TStream& out) { out.writeBuffer(content.data(), content.size()); });
}

// Waits for a signal from another job; a generous limit keeps a broken scheduler from hanging the test.
void await(std::shared_future<void> signal) {
    ASSERT_EQ(signal.wait_for(30s), std::future_status::ready);
}

// What a scripted conversion does with a job: its source, and the target it writes through.
using Script = std::function<void(const std::string& source, const TargetFile& target)>;

class ScriptedBatch : public ::testing::Test {
protected:
    ScratchFolder dir;
    std::mutex mutex;
    std::set<std::string> started;

    std::vector<BatchJob> jobsNamed(std::initializer_list<const char*> names) {
        std::vector<BatchJob> jobs;
        for (const char* name : names)
            jobs.push_back({name, dir.path(), std::string(name) + ".out"});
        return jobs;
    }
    void noteStart(const std::string& source) {
        std::lock_guard lock(mutex);
        started.insert(source);
    }
    std::vector<std::string> hiddenFiles() const {
        std::vector<std::string> names;
        for (const std::string& name : dir.fileNames(dir.path()))
            if (name.front() == '.') names.push_back(name);
        return names;
    }
    static MakeConverter scripted(const std::vector<BatchJob>& jobs, Script script) {
        return [&jobs, script] {
            return
                [&jobs, script](std::size_t k, const TargetFile& target) { script(jobs[k].source, target); };
        };
    }
    static BatchResult run(const std::vector<BatchJob>& jobs, unsigned workers, const Script& script,
                           bool keepGoing = false, std::vector<std::size_t>* failed = nullptr) {
        BatchSettings settings;
        settings.workers = workers;
        settings.keepGoing = keepGoing;
        BatchEvents events;
        if (failed)
            events.settled = [failed](std::size_t k, const JobOutcome& outcome) {
                if (outcome.status == JobStatus::Failed) failed->push_back(k);
            };
        return runBatch(jobs, settings, scripted(jobs, script), events);
    }
};

TEST_F(ScriptedBatch, EachJobWritesAFreshHiddenFileBesideItsTargetThatNoReaderTakesForAPicture) {
    const auto jobs = jobsNamed({"photo"});
    std::vector<std::string> hiddenBefore, hiddenWhileWriting;
    Bytes contentAtStart{1};
    const BatchResult result = run(jobs, 1, [&](const std::string&, const TargetFile& target) {
        EXPECT_EQ(target.path(), jobs[0].target());  // messages name the target the user knows
        hiddenBefore = hiddenFiles();                // the file exists only once the conversion writes
        target.write([&](TStream& out) {
            hiddenWhileWriting = hiddenFiles();
            if (hiddenWhileWriting.size() == 1) contentAtStart = readFile(dir / hiddenWhileWriting[0]);
            out.writeBuffer("new", 3);
        });
    });
    EXPECT_EQ(result.outcomes.at(0).status, JobStatus::Converted);
    EXPECT_TRUE(hiddenBefore.empty());
    ASSERT_EQ(hiddenWhileWriting.size(), 1u);
    EXPECT_EQ(contentAtStart, Bytes{});
    EXPECT_THAT(hiddenWhileWriting[0], StartsWith(".photo.out."));
    EXPECT_THAT(extractFileExt(hiddenWhileWriting[0]), StartsWith(".tarnvell-"));  // no image extension
    EXPECT_EQ(dir.fileNames(dir.path()), std::vector<std::string>{"photo.out"});
    EXPECT_EQ(readFile(jobs[0].target()), bytesOf("new"));
    EXPECT_EQ(result.outcomes[0].bytesOut, 3u);
}

TEST_F(ScriptedBatch, FailedJobLeavesNoFileAndAnExistingTargetAsItWas) {
    const auto jobs = jobsNamed({"fresh", "existing"});
    writeFile(jobs[1].target(), bytesOf("old"));
    std::vector<std::size_t> failed;
    const BatchResult result = run(
        jobs, 1,
        [&](const std::string&, const TargetFile& target) {
            target.write([](TStream& out) {
                out.writeBuffer("partial", 7);
                throw EWriteError();  // after writing part of its file, as a full disk would
            });
        },
        true, &failed);
    EXPECT_EQ(result.firstFailure, 0u);
    EXPECT_EQ(failed, (std::vector<std::size_t>{0, 1}));
    for (const JobOutcome& outcome : result.outcomes) {
        EXPECT_EQ(outcome.status, JobStatus::Failed);
        EXPECT_EQ(outcome.message, msg::WriteError);
    }
    EXPECT_EQ(dir.fileNames(dir.path()), std::vector<std::string>{"existing.out"});
    EXPECT_EQ(readFile(jobs[1].target()), bytesOf("old"));
}

// A file system that reports at close that it could not store the file (as NFS does on a full quota).
class FailingClose {
public:
    FailingClose() : previous_(replaceCloseCall(&failingClose)) {}
    ~FailingClose() { replaceCloseCall(previous_); }
    FailingClose(const FailingClose&) = delete;
    FailingClose& operator=(const FailingClose&) = delete;

private:
    static int failingClose(int fd) {
        ::close(fd);
        errno = EDQUOT;
        return -1;
    }
    CloseCall previous_;
};

TEST_F(ScriptedBatch, AFileThatFailsToCloseFailsItsJobAndKeepsTheOldTarget) {
    const auto jobs = jobsNamed({"quota"});
    writeFile(jobs[0].target(), bytesOf("old"));
    BatchResult result;
    {
        const FailingClose nfsOverQuota;
        result =
            run(jobs, 1, [](const std::string&, const TargetFile& target) { writeContent(target, "new"); });
    }
    EXPECT_EQ(result.firstFailure, 0u);
    EXPECT_EQ(result.outcomes.at(0).status, JobStatus::Failed);
    EXPECT_EQ(result.outcomes[0].message, msg::WriteError);
    EXPECT_EQ(dir.fileNames(dir.path()), std::vector<std::string>{"quota.out"});
    EXPECT_EQ(readFile(jobs[0].target()), bytesOf("old"));
}

TEST_F(ScriptedBatch, AnAbandonEndsTheBatchAtOnceAndLeavesTheTemporaryFilesForTheCallerToRemoveLast) {
    const auto jobs = jobsNamed({"photo"});
    // Shared with the worker, which the abandon leaves running after the batch has returned.
    auto release = std::make_shared<std::promise<void>>();
    const std::shared_future<void> released = release->get_future().share();
    std::stop_source abandon;
    BatchSettings settings;
    settings.abandon = abandon.get_token();
    settings.abandonMessage = [] { return std::string("Interrupted by SIGINT"); };
    const BatchResult result = runBatch(jobs, settings, [released, &abandon] {
        return [released, &abandon](std::size_t, const TargetFile& target) {
            target.write([&](TStream& out) {
                out.writeBuffer("partial", 7);
                abandon.request_stop();  // as the command line's signal watch does
                released.wait();
            });
        };
    });

    EXPECT_TRUE(result.abandoned);
    ASSERT_EQ(result.outcomes.size(), 1u);
    EXPECT_EQ(result.outcomes[0].status, JobStatus::Failed);
    EXPECT_EQ(result.outcomes[0].message, "Interrupted by SIGINT");
    // The caller writes its report first; the conversion under way may still write its file meanwhile.
    EXPECT_EQ(hiddenFiles().size(), 1u);
    ASSERT_TRUE(result.removeTemporaryFiles);
    result.removeTemporaryFiles();
    EXPECT_TRUE(dir.fileNames(dir.path()).empty());
    release->set_value();
}

// A job that never finishes (a source whose read never returns) after a stop, with a wait for the jobs
// under way (here none): the batch gives up on it and returns, its temporary file already removed and its
// target not written; it counts as not converted, and its worker stays blocked until it is let go.
TEST_F(ScriptedBatch, AStopGivesUpOnAJobThatDoesNotFinishAfterItsWait) {
    const auto jobs = jobsNamed({"hung", "later"});
    auto release = std::make_shared<std::promise<void>>();
    const std::shared_future<void> released = release->get_future().share();
    std::stop_source stop;
    BatchSettings settings;
    settings.stop = stop.get_token();
    settings.stopWait = 0ms;
    const BatchResult result = runBatch(jobs, settings, [released, &stop] {
        return [released, &stop](std::size_t, const TargetFile& target) {
            target.write([&](TStream& out) {
                out.writeBuffer("partial", 7);
                stop.request_stop();  // 停止转换
                released.wait();
            });
        };
    });

    ASSERT_EQ(result.outcomes.size(), 2u);
    EXPECT_NE(result.outcomes[0].status, JobStatus::Converted);
    EXPECT_EQ(result.outcomes[1].status, JobStatus::NotStarted);
    EXPECT_FALSE(result.firstFailure.has_value());
    EXPECT_TRUE(dir.fileNames(dir.path()).empty());  // no temporary file, no target
    EXPECT_GE(workersStillRunning(), 1u);            // the job's, still blocked
    release->set_value();
    while (workersStillRunning() != 0)  // sure to come once every job held by a test is let go
        std::this_thread::yield();
    EXPECT_TRUE(dir.fileNames(dir.path()).empty());
}

TEST_F(ScriptedBatch, AStopStartsNoFurtherJobAndTheJobsUnderWayFinishInOrder) {
    const auto jobs = jobsNamed({"first", "second", "third", "fourth", "fifth"});
    std::stop_source stop;
    std::promise<void> bothRunning;
    const std::shared_future<void> running = bothRunning.get_future().share();
    std::atomic<int> underWay{0};
    BatchSettings settings;
    settings.workers = 2;
    settings.stop = stop.get_token();
    std::vector<std::size_t> settledJobs;
    BatchEvents events;
    events.settled = [&](std::size_t k, const JobOutcome&) { settledJobs.push_back(k); };
    const BatchResult result = runBatch(
        jobs, settings,
        scripted(jobs,
                 [&](const std::string& source, const TargetFile& target) {
                     noteStart(source);
                     if (++underWay == 2) {
                         stop.request_stop();  // as the window's 停止转换 does while two rows convert
                         bothRunning.set_value();
                     }
                     await(running);
                     writeContent(target, source);
                 }),
        events);
    EXPECT_FALSE(result.firstFailure.has_value());
    EXPECT_EQ(started, (std::set<std::string>{"first", "second"}));
    EXPECT_EQ(settledJobs, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(result.outcomes[0].status, JobStatus::Converted);
    EXPECT_EQ(result.outcomes[1].status, JobStatus::Converted);
    for (std::size_t k = 2; k < jobs.size(); ++k)
        EXPECT_EQ(result.outcomes[k].status, JobStatus::NotStarted) << k;
    EXPECT_EQ(dir.fileNames(dir.path()), (std::vector<std::string>{"first.out", "second.out"}));
}

// A job waiting for an earlier job's target when the stop comes never starts; a later job done meanwhile
// cannot be renamed before it, so it counts as not started and leaves no file.
TEST_F(ScriptedBatch, AStopReachesAJobWaitingForAnEarlierTarget) {
    const std::string made = dir / "made.out";
    const std::vector<BatchJob> jobs = {{"maker", dir.path(), "made.out"},
                                        {made, dir.path(), "user.out"},
                                        {"other", dir.path(), "other.out"}};
    std::stop_source stop;
    std::promise<void> otherDone;
    const std::shared_future<void> otherWritten = otherDone.get_future().share();
    BatchSettings settings;
    settings.workers = 3;
    settings.stop = stop.get_token();
    const BatchResult result =
        runBatch(jobs, settings, scripted(jobs, [&](const std::string& source, const TargetFile& target) {
                     noteStart(source);
                     if (source == "maker") {
                         // The user job was taken before the other one: it waits for this target, or is
                         // about to, when the stop comes.
                         await(otherWritten);
                         stop.request_stop();
                     }
                     writeContent(target, source);
                     if (source == "other") otherDone.set_value();
                 }));
    EXPECT_FALSE(result.firstFailure.has_value());
    EXPECT_EQ(started, (std::set<std::string>{"maker", "other"}));
    EXPECT_EQ(result.outcomes[0].status, JobStatus::Converted);
    EXPECT_EQ(result.outcomes[1].status, JobStatus::NotStarted);
    EXPECT_EQ(result.outcomes[2].status, JobStatus::NotStarted);
    EXPECT_EQ(dir.fileNames(dir.path()), std::vector<std::string>{"made.out"});
}

// The conversion writes through the descriptor it was given: a link put in the file's place while it writes
// leads nowhere the job writes to.
TEST_F(ScriptedBatch, TheTemporaryFileIsNeverOpenedAgainByName) {
    const auto jobs = jobsNamed({"photo"});
    const std::string victim = dir.write("victim", bytesOf("precious"));
    const BatchResult result = run(jobs, 1, [&](const std::string&, const TargetFile& target) {
        target.write([&](TStream& out) {
            out.writeBuffer("first ", 6);
            const std::vector<std::string> hidden = hiddenFiles();
            ASSERT_EQ(hidden.size(), 1u);
            const std::string temporary = dir / hidden[0];
            ASSERT_EQ(::rename(temporary.c_str(), (dir / "moved-aside").c_str()), 0);
            ASSERT_EQ(::symlink(victim.c_str(), temporary.c_str()), 0);
            out.writeBuffer("second", 6);
        });
    });
    EXPECT_EQ(readFile(victim), bytesOf("precious"));
    EXPECT_EQ(readFile(dir / "moved-aside"), bytesOf("first second"));
    // The rename took what stood at the name, the link, and the job's own file stayed where it was moved.
    EXPECT_EQ(result.outcomes.at(0).status, JobStatus::Converted);
}

TEST_F(ScriptedBatch, TargetOfAJobDoneEarlyAppearsOnlyAfterTheEarlierJobs) {
    std::promise<void> secondConverted;
    const std::shared_future<void> converted = secondConverted.get_future().share();
    bool secondTargetBeforeFirst = true;
    const auto jobs = jobsNamed({"first", "second"});
    const BatchResult result = run(jobs, 2, [&](const std::string& source, const TargetFile& target) {
        if (source == "first") {
            await(converted);  // a batch that made the second job wait for the first never gets past this
            secondTargetBeforeFirst = fileExists(jobs[1].target());
        }
        writeContent(target, source);
        if (source == "second") secondConverted.set_value();
    });
    EXPECT_FALSE(result.firstFailure.has_value());
    EXPECT_FALSE(secondTargetBeforeFirst);
    EXPECT_EQ(readFile(jobs[0].target()), bytesOf("first"));
    EXPECT_EQ(readFile(jobs[1].target()), bytesOf("second"));
}

TEST_F(ScriptedBatch, LaterJobDoneBeforeAnEarlierFailureLeavesNothingAndCountsAsNotStarted) {
    std::promise<void> secondConverted;
    const std::shared_future<void> converted = secondConverted.get_future().share();
    const auto jobs = jobsNamed({"first", "second", "third"});
    writeFile(jobs[1].target(), bytesOf("old"));
    std::vector<std::size_t> failed;
    const BatchResult result = run(
        jobs, 2,
        [&](const std::string& source, const TargetFile& target) {
            if (source == "first") {
                await(converted);
                throw EReadError();
            }
            writeContent(target, source);
            if (source == "second") secondConverted.set_value();
        },
        false, &failed);
    EXPECT_EQ(result.firstFailure, 0u);
    EXPECT_EQ(failed, std::vector<std::size_t>{0});
    ASSERT_EQ(result.outcomes.size(), 3u);
    EXPECT_EQ(result.outcomes[0].message, msg::ReadError);
    EXPECT_EQ(result.outcomes[1].status, JobStatus::NotStarted);
    EXPECT_EQ(result.outcomes[2].status, JobStatus::NotStarted);
    EXPECT_EQ(dir.fileNames(dir.path()), std::vector<std::string>{"second.out"});
    EXPECT_EQ(readFile(jobs[1].target()), bytesOf("old"));
}

// Calls `onEnd`, once set, as it goes: held by a worker's converter, it tells that the worker has ended.
struct WorkerEnd {
    std::function<void()> onEnd;
    ~WorkerEnd() {
        if (onEnd) onEnd();
    }
};

TEST_F(ScriptedBatch, FirstFailureInListOrderCountsWhicheverFailsFirst) {
    // The first job fails only once the worker whose job failed first has ended: a scheduler that starts
    // a later job after a failure has started the third on it by then.
    std::promise<void> secondWorkerEnded;
    const std::shared_future<void> ended = secondWorkerEnded.get_future().share();
    const auto jobs = jobsNamed({"first", "second", "third", "fourth"});
    BatchSettings settings;
    settings.workers = 2;
    std::vector<std::size_t> failed;
    BatchEvents events;
    events.settled = [&failed](std::size_t k, const JobOutcome& outcome) {
        if (outcome.status == JobStatus::Failed) failed.push_back(k);
    };
    const BatchResult result = runBatch(
        jobs, settings,
        [&] {
            auto end = std::make_shared<WorkerEnd>();
            return [&, end](std::size_t k, const TargetFile& target) {
                const std::string& source = jobs[k].source;
                noteStart(source);
                if (source == "second") {
                    end->onEnd = [&] { secondWorkerEnded.set_value(); };
                    throw std::runtime_error("second failed");
                }
                if (source == "first") {
                    await(ended);
                    throw EConvertError("first failed");
                }
                writeContent(target, source);
            };
        },
        events);
    EXPECT_EQ(result.firstFailure, 0u);
    EXPECT_EQ(failed, std::vector<std::size_t>{0});
    EXPECT_EQ(result.outcomes[0].message, "first failed");
    EXPECT_EQ(result.outcomes[1].status, JobStatus::NotStarted);
    EXPECT_EQ(started, (std::set<std::string>{"first", "second"}));
    EXPECT_TRUE(dir.fileNames(dir.path()).empty());
}

TEST_F(ScriptedBatch, KeepGoingConvertsEveryOtherJobAndReportsEachFailureInListOrder) {
    const auto jobs = jobsNamed({"a", "bad1", "b", "bad2", "c", "d"});
    std::vector<std::size_t> failed;
    const BatchResult result = run(
        jobs, 3,
        [&](const std::string& source, const TargetFile& target) {
            if (source.rfind("bad", 0) == 0) throw EInvalidGraphic(msg::BitmapNotValid);
            writeContent(target, source);
        },
        true, &failed);
    EXPECT_EQ(result.firstFailure, 1u);
    EXPECT_EQ(failed, (std::vector<std::size_t>{1, 3}));
    EXPECT_EQ(dir.fileNames(dir.path()), (std::vector<std::string>{"a.out", "b.out", "c.out", "d.out"}));
}

TEST_F(ScriptedBatch, JobWhoseSourceAnEarlierJobWritesWaitsForItsTarget) {
    // The same file spelt two ways: the later job must still see the earlier job's file.
    const std::vector<BatchJob> jobs = {{"maker", dir.path(), "produced.out"},
                                        {dir.path() + "/./produced.out", dir.path(), "user.out"}};
    std::atomic<bool> sawFile{false};
    const BatchResult result = run(jobs, 2, [&](const std::string& source, const TargetFile& target) {
        if (source == "maker") {
            std::this_thread::sleep_for(100ms);  // a faulty scheduler starts the user meanwhile
            writeContent(target, "made");
            return;
        }
        sawFile = fileExists(source);
        writeContent(target, "used");
    });
    EXPECT_FALSE(result.firstFailure.has_value());
    EXPECT_TRUE(sawFile);
}

TEST_F(ScriptedBatch, EachWorkerMakesItsOwnConverterOnItsOwnThreadAndEveryJobRunsOnce) {
    std::vector<BatchJob> jobs;
    for (int i = 0; i < 200; ++i)
        jobs.push_back({std::to_string(i), dir.path(), std::to_string(i) + ".out"});
    std::mutex converters;
    std::map<std::thread::id, std::set<const int*>> scratchOfThread;  // what each thread's jobs were given
    std::atomic<int> runs{0};
    std::size_t lastReported = 0;
    BatchSettings settings;
    settings.workers = 4;
    BatchEvents events;
    events.progress = [&](std::size_t settled) {
        EXPECT_GE(settled, lastReported);
        lastReported = settled;
    };
    const BatchResult result = runBatch(
        jobs, settings,
        [&] {
            auto scratch = std::make_shared<int>(0);  // stands for what a worker keeps between jobs
            const std::thread::id maker = std::this_thread::get_id();
            return [&, scratch, maker](std::size_t k, const TargetFile& target) {
                EXPECT_EQ(std::this_thread::get_id(), maker);
                {
                    std::lock_guard lock(converters);
                    scratchOfThread[maker].insert(scratch.get());
                }
                ++runs;
                writeContent(target, jobs[k].source);
            };
        },
        events);
    EXPECT_FALSE(result.firstFailure.has_value());
    EXPECT_EQ(runs, 200);
    EXPECT_EQ(lastReported, 200u);
    EXPECT_EQ(dir.fileNames(dir.path()).size(), 200u);
    std::set<const int*> all;
    for (const auto& [thread, set] : scratchOfThread) {
        EXPECT_EQ(set.size(), 1u);
        all.insert(set.begin(), set.end());
    }
    EXPECT_EQ(all.size(), scratchOfThread.size());  // no scratch shared by two threads
    EXPECT_LE(scratchOfThread.size(), 4u);
}

TEST_F(ScriptedBatch, OneAtATimeIsStrictlySequential) {
    std::atomic<int> inFlight{0};
    std::atomic<int> most{0};
    const auto jobs = jobsNamed({"a", "b", "c", "d", "e", "f"});
    const BatchResult result = run(jobs, 1, [&](const std::string& source, const TargetFile& target) {
        most = std::max(most.load(), ++inFlight);
        std::this_thread::sleep_for(5ms);
        writeContent(target, source);
        --inFlight;
    });
    EXPECT_FALSE(result.firstFailure.has_value());
    EXPECT_EQ(most, 1);
}

}  // namespace

namespace {

// What a conversion's readers noted goes to its job's outcome: the warnings and the bytes read, for a job
// that converted and for one that failed after reading; with failOnWarnings a job that warned fails and
// keeps the old target, while a sound one converts.
TEST_F(ScriptedBatch, AJobsOutcomeHoldsWhatItsConversionNotedAndFailOnWarningsRefusesADamagedSource) {
    const auto jobs = jobsNamed({"sound", "damaged", "failing"});
    for (const BatchJob& job : jobs)
        writeFile(job.target(), bytesOf("old"));
    const Script script = [](const std::string& source, const TargetFile& target) {
        ConversionLog::countRead(source.size() * 100);
        if (source != "sound") ConversionLog::warn("rows missing in " + source);
        if (source == "failing") throw EReadError();
        writeContent(target, "new " + source);
    };
    for (const bool failOnWarnings : {false, true}) {
        SCOPED_TRACE(failOnWarnings);
        BatchSettings settings;
        settings.workers = 2;
        settings.keepGoing = true;
        settings.failOnWarnings = failOnWarnings;
        const BatchResult result = runBatch(jobs, settings, scripted(jobs, script));

        const JobOutcome& sound = result.outcomes.at(0);
        const JobOutcome& damaged = result.outcomes.at(1);
        const JobOutcome& failing = result.outcomes.at(2);
        EXPECT_EQ(sound.status, JobStatus::Converted);
        EXPECT_TRUE(sound.warnings.empty());
        EXPECT_EQ(sound.bytesIn, 500u);
        EXPECT_EQ(damaged.warnings, std::vector<std::string>{"rows missing in damaged"});
        EXPECT_EQ(damaged.bytesIn, 700u);
        EXPECT_EQ(failing.status, JobStatus::Failed);
        EXPECT_EQ(failing.message, msg::ReadError);
        EXPECT_EQ(failing.warnings, std::vector<std::string>{"rows missing in failing"});
        EXPECT_EQ(failing.bytesIn, 700u);
        EXPECT_EQ(readFile(jobs[0].target()), bytesOf("new sound"));
        if (failOnWarnings) {
            EXPECT_EQ(damaged.status, JobStatus::Failed);
            EXPECT_EQ(damaged.message, kDamagedSource);
            EXPECT_EQ(damaged.bytesOut, 0u);
            EXPECT_EQ(readFile(jobs[1].target()), bytesOf("old"));
        } else {
            EXPECT_EQ(damaged.status, JobStatus::Converted);
            EXPECT_EQ(readFile(jobs[1].target()), bytesOf("new damaged"));
        }
        EXPECT_EQ(readFile(jobs[2].target()), bytesOf("old"));
        EXPECT_TRUE(hiddenFiles().empty());
        writeFile(jobs[1].target(), bytesOf("old"));
    }
}

// A write error keeps its fixed message; the system's reason for it goes beside it. Other failures name
// their reason in the message already.
TEST_F(ScriptedBatch, AFailedWriteNamesItsCauseBesideItsMessage) {
    const auto jobs = jobsNamed({"full", "too_large", "unknown", "missing"});
    const BatchResult result = run(
        jobs, 1,
        [](const std::string& source, const TargetFile&) {
            if (source == "full") throw EWriteError(ENOSPC);
            if (source == "too_large") throw EWriteError(EFBIG);
            if (source == "unknown") throw EWriteError();
            throw EFOpenError(source, ENOENT);
        },
        true);
    const std::vector<std::string> causes = {systemErrorText(ENOSPC), systemErrorText(EFBIG), "", ""};
    const std::vector<int> numbers = {ENOSPC, EFBIG, 0, 0};  // for a front end that words it its own way
    for (std::size_t k = 0; k < jobs.size(); ++k) {
        SCOPED_TRACE(jobs[k].source);
        EXPECT_EQ(result.outcomes[k].status, JobStatus::Failed);
        EXPECT_EQ(result.outcomes[k].cause, causes[k]);
        EXPECT_EQ(result.outcomes[k].causeNumber, numbers[k]);
    }
    EXPECT_EQ(result.outcomes[0].message, msg::WriteError);
}

// A job that failed before the batch (a folder that could not be read) settles in its place in the list,
// converting nothing: with keepGoing the jobs around it convert; without, it stops the batch there.
TEST_F(ScriptedBatch, AJobGivenAsFailedSettlesInItsPlaceAndConvertsNothing) {
    for (const bool keepGoing : {true, false}) {
        SCOPED_TRACE(keepGoing);
        auto jobs = jobsNamed({"a", "b"});
        jobs.insert(jobs.begin() + 1, BatchJob{dir / "locked", "", "", "Permission denied"});
        std::vector<std::size_t> failed;
        std::vector<std::string> converted;
        const BatchResult result = run(
            jobs, 2,
            [&](const std::string& source, const TargetFile& target) {
                noteStart(source);
                writeContent(target, source);
            },
            keepGoing, &failed);
        EXPECT_EQ(failed, std::vector<std::size_t>{1});
        EXPECT_EQ(result.firstFailure, 1u);
        EXPECT_EQ(result.outcomes[1].message, "Permission denied");
        EXPECT_EQ(result.outcomes[1].bytesIn, 0u);
        EXPECT_EQ(started.count(dir / "locked"), 0u);
        EXPECT_EQ(result.outcomes[0].status, JobStatus::Converted);
        EXPECT_EQ(result.outcomes[2].status, keepGoing ? JobStatus::Converted : JobStatus::NotStarted);
        EXPECT_EQ(fileExists(jobs[2].target()), keepGoing);
        ::unlink(jobs[0].target().c_str());
        ::unlink(jobs[2].target().c_str());
        started.clear();
    }
}

}  // namespace

namespace {

// An abandon asked for as a conversion ends, before the calling thread has seen it, already stops the job
// from replacing its target.
TEST_F(ScriptedBatch, AnAbandonAskedForAsAJobEndsKeepsItsTargetAsItWas) {
    const auto jobs = jobsNamed({"photo"});
    writeFile(jobs[0].target(), bytesOf("old"));
    std::stop_source abandon;
    BatchSettings settings;
    settings.abandon = abandon.get_token();
    const BatchResult result =
        runBatch(jobs, settings, scripted(jobs, [&](const std::string&, const TargetFile& target) {
                     writeContent(target, "new");
                     abandon.request_stop();
                 }));
    EXPECT_TRUE(result.abandoned);
    EXPECT_EQ(result.outcomes.at(0).status, JobStatus::Failed);
    EXPECT_EQ(result.outcomes[0].message, "Interrupted");
    if (result.removeTemporaryFiles) result.removeTemporaryFiles();
    EXPECT_EQ(dir.fileNames(dir.path()), std::vector<std::string>{"photo.out"});
    EXPECT_EQ(readFile(jobs[0].target()), bytesOf("old"));
}

}  // namespace

namespace {

// The job whose target a later job reads, found by any name: found when the batch is planned, so that a
// job never starts before the target it reads is in place, whatever the number of workers.
TEST(Producers, AreFoundByAnyNameOfTheTargetTheyWrite) {
    using Producers = std::vector<std::optional<std::size_t>>;
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // name in the folder, where it leads
        std::vector<std::pair<std::string, std::string>> jobs;   // source (in the folder), target below it
        Producers producers;
    };
    const Case cases[] = {
        {"another spelling", {}, {{"maker", "made.out"}, {"./made.out", "user.out"}}, {std::nullopt, 0}},
        {"a link that leads nowhere yet",
         {{"link", "made.out"}},
         {{"maker", "made.out"}, {"link", "user.out"}},
         {std::nullopt, 0}},
        {"a link by its absolute path",
         {{"link", "@/made.out"}},
         {{"maker", "made.out"}, {"link", "user.out"}},
         {std::nullopt, 0}},
        {"a chain of links",
         {{"first", "second"}, {"second", "sub/made.out"}},
         {{"maker", "sub/made.out"}, {"first", "user.out"}},
         {std::nullopt, 0}},
        {"the latest of two writers",
         {},
         {{"a", "made.out"}, {"b", "made.out"}, {"made.out", "user.out"}},
         {std::nullopt, std::nullopt, 1}},
        {"no earlier writer",
         {{"link", "elsewhere"}},
         {{"link", "user.out"}, {"maker", "elsewhere"}},
         {std::nullopt, std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder dir;
        for (const auto& [name, to] : c.links) {
            const std::string destination = to.front() == '@' ? dir.path() + to.substr(1) : to;
            ASSERT_EQ(::symlink(destination.c_str(), (dir / name).c_str()), 0);
        }
        std::vector<BatchJob> jobs;
        for (const auto& [source, below] : c.jobs)
            jobs.push_back({dir / source, dir.path(), below});
        EXPECT_EQ(findProducers(jobs), c.producers);
    }
}

}  // namespace
