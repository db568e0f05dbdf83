#include "batch/Batch.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>

#include "batch/ErrorBoxText.h"
#include "batch/ListOrder.h"
#include "batch/TargetFolders.h"
#include "imaging/io/ConversionLog.h"
#include "imaging/io/Errors.h"
#include "imaging/io/Paths.h"

namespace tarnvell::batch {

namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(100);
// Raised where a job finds that the batch no longer needs it: it ends without an outcome of its own.
struct JobAbandoned {};

// The workers of every batch that have not ended, those an abandon left behind included.
std::atomic<unsigned> workersAlive{0};

struct WorkerCount {
    WorkerCount() { ++workersAlive; }
    ~WorkerCount() { --workersAlive; }
    WorkerCount(const WorkerCount&) = delete;
    WorkerCount& operator=(const WorkerCount&) = delete;
};

enum class Phase { Waiting, Running, Finished, Settled };

struct JobState {
    Phase phase = Phase::Waiting;
    JobOutcome outcome;
};

// The workers and the policy of one job. Held by shared pointers, so that it outlives the call to runBatch
// for workers that an abandon left behind.
class Batch : public std::enable_shared_from_this<Batch> {
public:
    Batch(const std::vector<BatchJob>& jobs, const BatchSettings& settings,
          const MakeConverter& makeConverter)
        : jobs_(jobs), settings_(settings), makeConverter_(makeConverter), producers_(findProducers(jobs)),
          foldersHeld_(settings.folders ? settings.folders : std::make_shared<TargetFolders>()),
          folders_(*foldersHeld_), temporaries_(folders_), states_(jobs.size()),
          order_(jobs.size(), settings.keepGoing) {
        wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wakeFd_ < 0) throw EOSError(errno);
    }
    ~Batch() { ::close(wakeFd_); }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    BatchResult run(const BatchEvents& events) {
        // A stop or an abandon ends the workers' waits (their stop token) and this thread's (its wake).
        const std::stop_callback onStop(settings_.stop, [this] {
            halt_.request_stop();
            wake();
        });
        const std::stop_callback onAbandon(settings_.abandon, [this] {
            abandonAsked_ = true;
            halt_.request_stop();
            wake();
        });
        // Every target folder held from the start, before any source is read: where the run writes is
        // where the paths led now.
        for (const BatchJob& job : jobs_)
            if (job.failure.empty()) folders_.hold(job.targetFolder);
        const unsigned count =
            std::max(1u, std::min<unsigned>(settings_.workers, static_cast<unsigned>(jobs_.size())));
        running_ = count;
        std::vector<std::thread> threads;
        // Whatever leaves this function, no worker is left running on the batch's state unawares: a caller's
        // event that raises stops the batch and waits for the jobs under way.
        struct JoinOnExit {
            Batch& batch;
            std::vector<std::thread>& threads;
            ~JoinOnExit() {
                for (std::thread& thread : threads)
                    if (thread.joinable()) {
                        batch.halt_.request_stop();
                        thread.join();
                    }
            }
        } const joinOnExit{*this, threads};
        try {
            for (unsigned i = 0; i < count; ++i)
                threads.emplace_back([self = shared_from_this()] { self->work(); });
        } catch (const std::system_error&) {
            // Fewer workers than asked for still give the same result; with none, this thread works alone.
            std::lock_guard lock(mutex_);
            running_ -= count - static_cast<unsigned>(threads.size());
        }
        if (threads.empty()) {
            running_ = 1;
            work();
        }

        std::optional<std::chrono::steady_clock::time_point> giveUpAt;
        for (;;) {
            pollfd fds[1] = {{wakeFd_, POLLIN, 0}};
            int timeout = events.progress ? static_cast<int>(kProgressInterval.count()) : -1;
            if (settings_.stopWait && settings_.stop.stop_requested()) {
                // Stopped: the jobs under way have until then to finish, and are given up on after it.
                if (!giveUpAt) giveUpAt = std::chrono::steady_clock::now() + *settings_.stopWait;
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                    *giveUpAt - std::chrono::steady_clock::now());
                timeout = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(
                    left.count(), 0, timeout < 0 ? std::numeric_limits<int>::max() : timeout));
            }
            if (::poll(fds, 1, timeout) > 0 && (fds[0].revents & POLLIN)) {
                std::uint64_t ignored = 0;
                [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &ignored, sizeof ignored);
            }
            if (giveUpAt && std::chrono::steady_clock::now() >= *giveUpAt && !workersEnded()) {
                // A job that does not finish (a source whose read never returns): the batch ends without
                // it, as at an abandon, and the files of the jobs given up on go at once.
                reportEvents(events);
                for (std::thread& thread : threads)
                    thread.detach();
                BatchResult result = abandon();
                result.removeTemporaryFiles();
                result.removeTemporaryFiles = nullptr;
                folders_.removeEmptyFoldersMade();
                return result;
            }
            if (abandonAsked_) {
                for (std::thread& thread : threads)
                    thread.detach();
                return abandon();
            }
            if (reportEvents(events)) break;  // every worker has ended
        }
        for (std::thread& thread : threads)
            thread.join();
        reportEvents(events);

        std::lock_guard lock(mutex_);
        forgetUnsettledJobs();
        folders_.removeEmptyFoldersMade();
        BatchResult result;
        result.firstFailure = order_.firstFailure();
        for (const JobState& state : states_)
            result.outcomes.push_back(state.outcome);
        return result;
    }

private:
    // Passes on the jobs settled since the last call and the progress; true once every worker is done.
    bool reportEvents(const BatchEvents& events) {
        std::vector<std::pair<std::size_t, JobOutcome>> settledJobs;
        std::size_t settled = 0;
        bool finished = false;
        {
            std::lock_guard lock(mutex_);
            for (const std::size_t k : settledToReport_)
                settledJobs.emplace_back(k, states_[k].outcome);
            settledToReport_.clear();
            settled = order_.settledCount();
            finished = running_ == 0;
        }
        if (events.settled)
            for (const auto& [k, outcome] : settledJobs)
                events.settled(k, outcome);
        if (events.progress) events.progress(settled);
        return finished;
    }

    // Ends the batch at once; the temporary files stay until the caller removes them, as late as it can,
    // since a conversion that is still running may write its file until then.
    BatchResult abandon() {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        BatchResult result;
        result.abandoned = true;
        result.firstFailure = order_.firstFailure();
        result.removeTemporaryFiles = [self = shared_from_this()] { self->removeTemporaryFiles(); };
        const std::string message = settings_.abandonMessage ? settings_.abandonMessage() : "Interrupted";
        for (std::size_t k = 0; k < states_.size(); ++k) {
            JobState& state = states_[k];
            const bool underWay =
                state.phase == Phase::Running ||
                (state.phase == Phase::Finished && state.outcome.status == JobStatus::Converted);
            if (underWay && !order_.cancelled(k)) {
                state.outcome.status = JobStatus::Failed;
                state.outcome.message = message;
                state.outcome.bytesOut = 0;
            }
            result.outcomes.push_back(state.outcome);
        }
        return result;
    }

    // After a stop, a job that was waiting for an earlier job's target never started, and the jobs after it
    // that finished meanwhile cannot settle before it: they count as not started, and their files go.
    void forgetUnsettledJobs() {
        for (std::size_t k = order_.settledUpTo(); k < states_.size(); ++k) {
            temporaries_.discard(k);
            states_[k].outcome = {};
        }
    }

    void removeTemporaryFiles() {
        std::lock_guard lock(mutex_);
        temporaries_.discardAll();
    }

    bool workersEnded() {
        std::lock_guard lock(mutex_);
        return running_ == 0;
    }

    void work() {
        const WorkerCount counted;
        ConvertJob convert;
        std::exception_ptr noConverter;  // why this worker has none: each of its jobs fails with it
        try {
            convert = makeConverter_();
        } catch (...) {
            noConverter = std::current_exception();
        }
        while (const std::optional<std::size_t> k = nextJob())
            runJob(convert, noConverter, *k);
        std::lock_guard lock(mutex_);
        --running_;
        wake();
    }

    // The next job to start, once it may start; none when the batch has nothing more to start. A job whose
    // source is an earlier job's target waits until that job has settled, or the batch stops.
    std::optional<std::size_t> nextJob() {
        const std::stop_token halted = halt_.get_token();
        std::unique_lock lock(mutex_);
        if (halted.stop_requested() || next_ >= jobs_.size() || order_.cancelled(next_)) return std::nullopt;
        const std::size_t k = next_++;
        if (const auto producer = producers_[k])
            changed_.wait(lock, halted,
                          [&] { return order_.settledUpTo() > *producer || order_.cancelled(k); });
        if (halted.stop_requested() || order_.cancelled(k)) return std::nullopt;
        states_[k].phase = Phase::Running;
        return k;
    }

    void runJob(const ConvertJob& convert, const std::exception_ptr& noConverter, std::size_t k) {
        const BatchJob& job = jobs_[k];
        const std::string target = job.target();
        JobOutcome outcome;
        try {
            if (!job.failure.empty()) throw Exception(job.failure);
            // What is at the target's name now, through the folders the run holds; none yet when a folder on
            // the way is still to be made.
            const std::optional<TargetPlace> place =
                folders_.find(job.targetFolder, job.targetBelow, false, target);
            struct stat info {};
            // Only a file is a finished target: a folder still fails, a link that leads nowhere is replaced.
            if (settings_.skipExisting && place &&
                ::fstatat(place->folder(), place->name.c_str(), &info, 0) == 0 && S_ISREG(info.st_mode)) {
                outcome.status = JobStatus::Skipped;
                finish(k, std::move(outcome));
                return;
            }
            if (place && ::fstatat(place->folder(), place->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISDIR(info.st_mode))
                throw EFCreateError(target, EISDIR);
            if (noConverter) std::rethrow_exception(noConverter);

            const auto start = std::chrono::steady_clock::now();
            const ConversionLog log;
            const auto noteLog = [&] {
                outcome.time = std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::steady_clock::now() - start);
                outcome.bytesIn = log.bytesRead();
                outcome.warnings = log.warnings();
            };
            try {
                convert(k, TargetFile(
                               target, [this, k] { return createTemporary(k); },
                               [this, k] { return replacedFile(k); }));
            } catch (...) {
                noteLog();
                throw;
            }
            noteLog();
            if (settings_.failOnWarnings && !outcome.warnings.empty()) throw Exception(kDamagedSource);
            outcome.bytesOut = temporaries_.size(k).value_or(0);
            outcome.status = JobStatus::Converted;
        } catch (const JobAbandoned&) {
            outcome = {};  // finish sees that the batch no longer needs the job
        } catch (...) {
            outcome.status = JobStatus::Failed;
            FailureText failure = describeFailure(std::current_exception());
            outcome.message = std::move(failure.message);
            outcome.cause = std::move(failure.cause);
            outcome.causeNumber = failure.causeNumber;
        }
        finish(k, std::move(outcome));
    }

    // Creates job k's temporary file when its conversion is ready to write, unless the batch has been
    // abandoned or no longer needs the job. Its folders too are made only now, so that a source that fails
    // leaves nothing behind.
    std::unique_ptr<TFileStream> createTemporary(std::size_t k) {
        std::lock_guard lock(mutex_);
        if (stopped_ || abandonAsked_ || order_.cancelled(k)) throw JobAbandoned{};
        const BatchJob& job = jobs_[k];
        const std::string target = job.target();
        const std::optional<TargetPlace> place =
            folders_.find(job.targetFolder, job.targetBelow, true, target);
        return temporaries_.create(k, *place, target);
    }

    // The file that job k's temporary file would be renamed over now: what is at the target's name in the
    // folder the run holds, a final link followed; none when there is nothing, or a folder on the way is
    // still to be made. Its path may lead elsewhere by now, so this, not the path, tells whether the job
    // would replace its source.
    std::optional<FileIdentity> replacedFile(std::size_t k) {
        const BatchJob& job = jobs_[k];
        const std::optional<TargetPlace> place =
            folders_.find(job.targetFolder, job.targetBelow, false, job.target());
        struct stat info {};
        if (!place || ::fstatat(place->folder(), place->name.c_str(), &info, 0) != 0) return std::nullopt;
        return fileIdentity(info);
    }

    void finish(std::size_t k, JobOutcome outcome) {
        std::lock_guard lock(mutex_);
        changed_.notify_all();
        wake();
        if (stopped_ || abandonAsked_) {
            // Abandoned: what the conversion wrote goes. An abandon asked for that the calling thread has
            // not seen yet counts already: the job stays under way, for abandon() to fail.
            temporaries_.discard(k);
            return;
        }
        const bool failed = outcome.status == JobStatus::Failed;
        if (failed) temporaries_.discard(k);
        for (const std::size_t j : order_.finish(k, failed)) {
            temporaries_.discard(j);
            if (j == k) return;  // an earlier failure is known: the job no longer counts
            states_[j].outcome = {};
        }
        states_[k].outcome = std::move(outcome);
        states_[k].phase = Phase::Finished;
        settleInOrder();
    }

    // Renames the targets of the finished jobs whose turn has come, in list order.
    void settleInOrder() {
        while (const std::optional<std::size_t> next = order_.next()) {
            const std::size_t k = *next;
            JobState& state = states_[k];
            if (state.outcome.status == JobStatus::Converted)
                if (std::optional<std::string> error = temporaries_.commit(k)) {
                    state.outcome.status = JobStatus::Failed;
                    state.outcome.message = std::move(*error);
                    state.outcome.bytesOut = 0;
                }
            state.phase = Phase::Settled;
            settledToReport_.push_back(k);
            for (const std::size_t j : order_.settle(state.outcome.status == JobStatus::Failed)) {
                temporaries_.discard(j);
                states_[j].outcome = {};
            }
        }
        changed_.notify_all();
    }

    void wake() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
    }

    const std::vector<BatchJob> jobs_;
    const BatchSettings settings_;
    const MakeConverter makeConverter_;
    const std::vector<std::optional<std::size_t>> producers_;

    // The caller's, when it holds some folders already; shared with workers that an abandon left behind.
    const std::shared_ptr<TargetFolders> foldersHeld_;
    TargetFolders& folders_;
    TemporaryFiles temporaries_;
    std::stop_source halt_;  // a stop or an abandon: no job starts any more
    std::atomic<bool> abandonAsked_{false};

    std::mutex mutex_;
    std::condition_variable_any changed_;  // a job settled, or no longer counts
    int wakeFd_ = -1;  // tells the calling thread that something settled or a worker ended
    std::vector<JobState> states_;
    ListOrder order_;
    std::vector<std::size_t> settledToReport_;
    std::size_t next_ = 0;  // the next job to start
    unsigned running_ = 0;  // workers that have not ended
    bool stopped_ = false;  // the batch was abandoned
};

}  // namespace

std::vector<std::optional<std::size_t>> findProducers(const std::vector<BatchJob>& jobs) {
    std::vector<std::optional<std::size_t>> producers(jobs.size());
    std::map<std::string, std::size_t> latestWriter;
    for (std::size_t k = 0; k < jobs.size(); ++k) {
        if (!jobs[k].failure.empty()) continue;  // writes nothing
        if (const auto found = latestWriter.find(fileKey(jobs[k].source)); found != latestWriter.end())
            producers[k] = found->second;
        latestWriter[fileKey(jobs[k].target())] = k;
    }
    return producers;
}

BatchResult runBatch(const std::vector<BatchJob>& jobs, const BatchSettings& settings,
                     const MakeConverter& makeConverter, const BatchEvents& events) {
    if (jobs.empty()) return {};
    return std::make_shared<Batch>(jobs, settings, makeConverter)->run(events);
}

unsigned workersStillRunning() {
    return workersAlive;
}

void raiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

unsigned availableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace tarnvell::batch
