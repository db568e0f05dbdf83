#include "batch/Batch.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <stop_token>
#include <system_error>
#include <thread>

#include "imaging/ConversionLog.h"
#include "imaging/Errors.h"
#include "imaging/Messages.h"
#include "imaging/Paths.h"

namespace tarnvell::batch {

namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(100);
// How often a worker waiting for an earlier job's target looks whether the batch was asked to stop: the ask
// comes from the caller's thread (a window's), which must not wait for the batch's lock.
constexpr auto kStopLook = std::chrono::milliseconds(50);

// A name for the file a path leads to, equal for two paths to the same file: the device and inode of an
// existing file, otherwise the absolute path with symbolic links and "." and ".." resolved.
std::string fileKey(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0)
        return "inode:" + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    if (error) resolved = std::filesystem::absolute(path, error).lexically_normal();
    return "path:" + resolved.string();
}

// For each job, the latest earlier job whose target is this job's source, or none.
std::vector<std::optional<std::size_t>> findProducers(const std::vector<BatchJob>& jobs) {
    std::vector<std::optional<std::size_t>> producers(jobs.size());
    std::map<std::string, std::size_t> latestWriter;
    for (std::size_t k = 0; k < jobs.size(); ++k) {
        if (!jobs[k].failure.empty()) continue;  // writes nothing
        if (const auto found = latestWriter.find(fileKey(jobs[k].source)); found != latestWriter.end())
            producers[k] = found->second;
        latestWriter[fileKey(jobs[k].target)] = k;
    }
    return producers;
}

// A failed job's message, and the cause that a read or write error's fixed text leaves out.
void describeFailure(std::exception_ptr error, JobOutcome& outcome) {
    try {
        std::rethrow_exception(error);
    } catch (const EStreamError& e) {
        outcome.message = e.message();
        if (e.errorNumber() != 0) {
            outcome.cause = systemErrorText(e.errorNumber());
            outcome.causeNumber = e.errorNumber();
        }
    } catch (const Exception& e) {
        outcome.message = e.message();
    } catch (const std::bad_alloc&) {
        outcome.message = msg::OutOfMemory;
    } catch (const std::exception& e) {
        outcome.message = e.what();
    } catch (...) {
        outcome.message = "Unknown error";
    }
}

const char* signalName(int signal) {
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

// The temporary file of a target: in the target's folder, so that the rename stays on one file system;
// hidden by its leading "."; and ending in neither the target's extension nor any other image extension,
// so that nothing takes it for a picture. The target's own name is kept (cut to fit the 255 bytes a file
// name may have) so that a file left behind by a killed run tells where it belongs.
std::string temporaryPathFor(const std::string& target, const std::string& suffix) {
    constexpr std::size_t kNameMax = 255;
    std::string name = extractFileName(target);
    const std::size_t room = kNameMax - 1 - suffix.size();
    if (name.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;  // not inside a UTF-8 character
        name.resize(cut);
    }
    return extractFilePath(target) + "." + name + suffix;
}

void removeFile(const std::string& path) {
    if (!path.empty()) ::unlink(path.c_str());
}

// Raised where a job finds that the batch no longer needs it: it ends without an outcome of its own.
struct JobAbandoned {};

// Blocks the stop signals in the calling thread (and the threads it starts) and receives them
// through a descriptor instead; restores the signal mask at the end.
class SignalWatch {
public:
    explicit SignalWatch(bool active) {
        if (!active) return;
        set_ = stopSignalSet();
        if (::pthread_sigmask(SIG_BLOCK, &set_, &previous_) != 0) return;
        fd_ = ::signalfd(-1, &set_, SFD_NONBLOCK | SFD_CLOEXEC);
        if (fd_ < 0) ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    ~SignalWatch() {
        if (fd_ < 0) return;
        ::close(fd_);
        ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    int fd() const { return fd_; }
    // The number of a signal that has come, or 0.
    int take() const {
        signalfd_siginfo info{};
        if (fd_ < 0 || ::read(fd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return 0;
        return static_cast<int>(info.ssi_signo);
    }

private:
    sigset_t set_{};
    sigset_t previous_{};
    int fd_ = -1;
};

enum class Phase { Waiting, Running, Finished, Settled };

struct JobState {
    Phase phase = Phase::Waiting;
    JobOutcome outcome;
    std::string temporary;  // the job's temporary file, while it may exist
};

// The state the workers share. Held by shared pointers, so that it outlives the call to runBatch for
// workers that a signal left behind.
class Batch : public std::enable_shared_from_this<Batch> {
public:
    Batch(const std::vector<BatchJob>& jobs, const BatchSettings& settings,
          const MakeConverter& makeConverter)
        : jobs_(jobs), settings_(settings), makeConverter_(makeConverter), producers_(findProducers(jobs)),
          states_(jobs.size()), failureKnownAt_(jobs.size()),
          suffixStart_(".tarnvell-" + std::to_string(::getpid()) + "-") {
        wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wakeFd_ < 0) throw EOSError(errno);
    }
    ~Batch() { ::close(wakeFd_); }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    BatchResult run(const BatchEvents& events) {
        const SignalWatch signals(settings_.stopOnSignals);
        const std::stop_callback onStop(settings_.stop, [this] {
            stopAsked_ = true;
            changed_.notify_all();
        });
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
                        batch.stopAsked_ = true;
                        batch.changed_.notify_all();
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

        for (;;) {
            pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {signals.fd(), POLLIN, 0}};
            const int timeout = events.progress ? static_cast<int>(kProgressInterval.count()) : -1;
            if (::poll(fds, signals.fd() >= 0 ? 2 : 1, timeout) > 0 && (fds[0].revents & POLLIN)) {
                std::uint64_t ignored = 0;
                [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &ignored, sizeof ignored);
            }
            if (const int signal = signals.take()) {
                for (std::thread& thread : threads)
                    thread.detach();
                return interrupt(signal);
            }
            if (reportEvents(events)) break;  // every worker has ended
        }
        for (std::thread& thread : threads)
            thread.join();
        reportEvents(events);

        std::lock_guard lock(mutex_);
        forgetUnsettledJobs();
        BatchResult result;
        result.firstFailure = firstFailure_;
        for (const JobState& state : states_)
            result.outcomes.push_back(state.outcome);
        // A signal that came as the last job settled: everything is done, but the caller still hears of it.
        result.signal = signals.take();
        return result;
    }

private:
    bool cancelled(std::size_t k) const { return !settings_.keepGoing && failureKnownAt_ < k; }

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
            settled = settledCount_;
            finished = running_ == 0;
        }
        if (events.settled)
            for (const auto& [k, outcome] : settledJobs)
                events.settled(k, outcome);
        if (events.progress) events.progress(settled);
        return finished;
    }

    // Stops the batch; the temporary files stay until the caller removes them, as late as it can, since a
    // conversion that is still running may write its file until then.
    BatchResult interrupt(int signal) {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        changed_.notify_all();  // workers waiting for an earlier job's target end now
        BatchResult result;
        result.signal = signal;
        result.firstFailure = firstFailure_;
        result.removeTemporaryFiles = [self = shared_from_this()] { self->removeTemporaryFiles(); };
        for (std::size_t k = 0; k < states_.size(); ++k) {
            JobState& state = states_[k];
            const bool underWay =
                state.phase == Phase::Running ||
                (state.phase == Phase::Finished && state.outcome.status == JobStatus::Converted);
            if (underWay && !cancelled(k)) {
                state.outcome.status = JobStatus::Failed;
                state.outcome.message = std::string("Interrupted by ") + signalName(signal);
                state.outcome.bytesOut = 0;
            }
            result.outcomes.push_back(state.outcome);
        }
        return result;
    }

    // After a stop, a job that was waiting for an earlier job's target never started, and the jobs after it
    // that finished meanwhile cannot settle before it: they count as not started, and their files go.
    void forgetUnsettledJobs() {
        for (std::size_t k = settled_; k < states_.size(); ++k) {
            removeFile(states_[k].temporary);
            states_[k].temporary.clear();
            states_[k].outcome = {};
        }
    }

    void removeTemporaryFiles() {
        std::lock_guard lock(mutex_);
        for (JobState& state : states_) {
            removeFile(state.temporary);
            state.temporary.clear();
        }
    }

    void work() {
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
        changed_.notify_all();
        wake();
    }

    // The next job to start, once it may start; none when the batch has nothing more to start.
    std::optional<std::size_t> nextJob() {
        std::unique_lock lock(mutex_);
        while (!stopped_ && !stopAsked_ && next_ < jobs_.size() && !cancelled(next_)) {
            const std::size_t k = next_++;
            if (const auto producer = producers_[k])
                while (!(stopped_ || stopAsked_ || settled_ > *producer || cancelled(k)))
                    changed_.wait_for(lock, kStopLook);
            if (stopped_ || stopAsked_ || cancelled(k)) break;
            states_[k].phase = Phase::Running;
            return k;
        }
        return std::nullopt;
    }

    void runJob(const ConvertJob& convert, const std::exception_ptr& noConverter, std::size_t k) {
        const BatchJob& job = jobs_[k];
        JobOutcome outcome;
        try {
            if (!job.failure.empty()) throw Exception(job.failure);
            struct stat info {};
            // Only a file is a finished target: a folder still fails, a link that leads nowhere is replaced.
            if (settings_.skipExisting && ::stat(job.target.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
                outcome.status = JobStatus::Skipped;
                finish(k, std::move(outcome));
                return;
            }
            // The rename would put the conversion over its own source.
            if (sameFile(job.source, job.target)) throw EFCreateError(job.target, msg::TargetIsSource);
            if (::lstat(job.target.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
                throw EFCreateError(job.target, EISDIR);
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
                convert(k, TargetFile(job.target, [this, k] { return createTemporary(k); }));
            } catch (...) {
                noteLog();
                throw;
            }
            noteLog();
            if (settings_.failOnWarnings && !outcome.warnings.empty()) throw Exception(kDamagedSource);
            if (const std::string temporary = temporaryOf(k);
                !temporary.empty() && ::stat(temporary.c_str(), &info) == 0)
                outcome.bytesOut = static_cast<std::uint64_t>(info.st_size);
            outcome.status = JobStatus::Converted;
        } catch (const JobAbandoned&) {
            outcome = {};  // finish sees that the batch no longer needs the job
        } catch (...) {
            outcome.status = JobStatus::Failed;
            describeFailure(std::current_exception(), outcome);
        }
        finish(k, std::move(outcome));
    }

    std::string temporaryOf(std::size_t k) {
        std::lock_guard lock(mutex_);
        return states_[k].temporary;
    }

    // Creates job k's temporary file when its conversion is ready to write, unless the batch has stopped
    // or no longer needs the job. Exclusive and not following a link: whatever is found at the name is
    // never opened, and the conversion writes through this descriptor only, so that nobody can swap the
    // file for a link to another one. A regular file at the name is a leftover of a killed process that
    // had the same id, and the next name is taken; anything else there fails the job.
    std::unique_ptr<TFileStream> createTemporary(std::size_t k) {
        std::lock_guard lock(mutex_);
        if (stopped_ || cancelled(k)) throw JobAbandoned{};
        // Its folders too are made only now, so that a source that fails leaves nothing behind.
        if (jobs_[k].makeFolders) {
            std::error_code error;
            std::filesystem::create_directories(extractFilePath(jobs_[k].target), error);
            if (error) throw EFCreateError(jobs_[k].target, error.value());
        }
        for (;;) {
            const std::string path =
                temporaryPathFor(jobs_[k].target, suffixStart_ + std::to_string(nextSerial_++));
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd >= 0) {
                states_[k].temporary = path;
                return std::make_unique<TFileStream>(fd);
            }
            const int error = errno;
            struct stat info {};
            if (error != EEXIST || ::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
                throw EFCreateError(jobs_[k].target, error);
        }
    }

    void finish(std::size_t k, JobOutcome outcome) {
        std::lock_guard lock(mutex_);
        changed_.notify_all();
        wake();
        JobState& state = states_[k];
        if (stopped_ || cancelled(k) || stopSignalPending()) {
            // Abandoned: what the conversion wrote goes. A stop signal that has come but that the calling
            // thread has not taken yet counts already: the job stays under way, for interrupt() to fail.
            removeFile(state.temporary);
            state.temporary.clear();
            return;
        }
        if (outcome.status == JobStatus::Failed) {
            removeFile(state.temporary);
            state.temporary.clear();
            if (!settings_.keepGoing) cancelAfter(k);
        }
        state.outcome = std::move(outcome);
        state.phase = Phase::Finished;
        settleInOrder();
    }

    // A failure of job k is known: without keepGoing no job after it counts, whichever job fails first.
    void cancelAfter(std::size_t k) {
        failureKnownAt_ = std::min(failureKnownAt_, k);
        for (std::size_t j = k + 1; j < states_.size(); ++j) {
            if (states_[j].phase != Phase::Finished) continue;
            removeFile(states_[j].temporary);
            states_[j].temporary.clear();
            states_[j].outcome = {};
        }
    }

    // Renames the targets of the finished jobs whose turn has come, in list order.
    void settleInOrder() {
        while (settled_ < states_.size() && states_[settled_].phase == Phase::Finished) {
            const std::size_t k = settled_;
            ++settledCount_;
            JobState& state = states_[k];
            if (state.outcome.status == JobStatus::Converted) {
                if (::rename(state.temporary.c_str(), jobs_[k].target.c_str()) != 0) {
                    state.outcome.status = JobStatus::Failed;
                    state.outcome.message = EFCreateError(jobs_[k].target, errno).message();
                    state.outcome.bytesOut = 0;
                    removeFile(state.temporary);
                }
                state.temporary.clear();
            }
            state.phase = Phase::Settled;
            ++settled_;
            settledToReport_.push_back(k);
            if (state.outcome.status != JobStatus::Failed) continue;
            if (!firstFailure_) firstFailure_ = k;
            if (!settings_.keepGoing) {
                cancelAfter(k);
                settled_ = states_.size();
            }
        }
    }

    bool stopSignalPending() const {
        if (!settings_.stopOnSignals) return false;
        sigset_t pending;
        if (::sigpending(&pending) != 0) return false;
        for (const int signal : {SIGINT, SIGTERM, SIGHUP})
            if (sigismember(&stopSignals_, signal) == 1 && sigismember(&pending, signal) == 1) return true;
        return false;
    }

    void wake() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
    }

    const std::vector<BatchJob> jobs_;
    const BatchSettings settings_;
    const MakeConverter makeConverter_;
    const std::vector<std::optional<std::size_t>> producers_;
    const sigset_t stopSignals_ = stopSignalSet();

    std::mutex mutex_;
    std::condition_variable changed_;
    int wakeFd_ = -1;  // tells the calling thread that something settled or a worker ended
    std::vector<JobState> states_;
    std::vector<std::size_t> settledToReport_;
    std::optional<std::size_t> firstFailure_;
    std::size_t failureKnownAt_;    // the earliest job known to have failed; jobs_.size() while none has
    std::size_t next_ = 0;          // the next job to start
    std::size_t settled_ = 0;       // jobs [0, settled_) have settled, or count no more after a failure
    std::size_t settledCount_ = 0;  // jobs that have settled, for the progress
    unsigned running_ = 0;          // workers that have not ended
    bool stopped_ = false;          // a signal came
    std::atomic<bool> stopAsked_{false};  // the caller asked the batch to stop: no job starts any more
    const std::string suffixStart_;
    std::uint64_t nextSerial_ = 0;
};

}  // namespace

BatchResult runBatch(const std::vector<BatchJob>& jobs, const BatchSettings& settings,
                     const MakeConverter& makeConverter, const BatchEvents& events) {
    if (jobs.empty()) return {};
    return std::make_shared<Batch>(jobs, settings, makeConverter)->run(events);
}

sigset_t stopSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        if (::sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;
        sigaddset(&set, signal);
    }
    return set;
}

unsigned availableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace tarnvell::batch
