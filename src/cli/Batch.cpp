#include "cli/Batch.h"

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "imaging/Errors.h"
#include "imaging/Messages.h"
#include "imaging/Picture.h"
#include "imaging/Streams.h"

namespace tarnvell::cli {

namespace {

constexpr auto kReportInterval = std::chrono::milliseconds(100);

// Thrown from the file-creation hook to stop a job whose turn will never come because an earlier job
// failed. Deliberately not a std::exception, so that no handler inside a conversion mistakes it for a
// failure of its own.
struct JobCancelled {};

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
        if (const auto found = latestWriter.find(fileKey(jobs[k].source)); found != latestWriter.end())
            producers[k] = found->second;
        latestWriter[fileKey(jobs[k].target)] = k;
    }
    return producers;
}

std::string messageOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return e.message();
    } catch (const std::bad_alloc&) {
        return msg::OutOfMemory;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

class BatchRun {
public:
    BatchRun(const std::vector<BatchJob>& jobs, const ConvertJob& convert)
        : jobs_(jobs), convert_(convert), producers_(findProducers(jobs)), converted_(jobs.size(), false),
          messages_(jobs.size()), firstFailure_(jobs.size()) {}

    std::optional<BatchFailure> run(unsigned workers, const ReportProgress& report) {
        const unsigned count = std::max(1u, std::min<unsigned>(workers, static_cast<unsigned>(jobs_.size())));
        running_ = count;
        std::vector<std::thread> threads;
        try {
            for (unsigned i = 0; i < count; ++i)
                threads.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // Fewer workers than asked for still give the same result; with none, this thread works alone.
            std::unique_lock lock(mutex_);
            running_ -= count - static_cast<unsigned>(threads.size());
            if (threads.empty()) {
                running_ = 1;
                lock.unlock();
                work();
            }
        }
        {
            std::unique_lock lock(mutex_);
            while (running_ > 0) {
                changed_.wait_for(lock, kReportInterval);
                if (report) {
                    const std::size_t done = done_;
                    lock.unlock();
                    report(done);
                    lock.lock();
                }
            }
        }
        for (std::thread& thread : threads)
            thread.join();
        if (firstFailure_ == jobs_.size()) return std::nullopt;
        return BatchFailure{firstFailure_, messages_[firstFailure_]};
    }

private:
    void work() {
        TPicture scratch;  // never shared: each worker loads its sources into its own picture
        for (;;) {
            std::size_t k = 0;
            {
                std::unique_lock lock(mutex_);
                if (next_ == jobs_.size() || firstFailure_ < next_) break;
                k = next_++;
                if (const auto producer = producers_[k]) {
                    changed_.wait(lock, [&] { return converted_[*producer] || firstFailure_ < k; });
                    if (firstFailure_ < k) break;
                }
            }
            convertOne(scratch, k);
        }
        std::lock_guard lock(mutex_);
        --running_;
        changed_.notify_all();
    }

    void convertOne(TPicture& scratch, std::size_t k) {
        setFileCreateHookForThisThread([this, k](const std::string&) { waitForTurn(k); });
        std::exception_ptr error;
        bool cancelled = false;
        try {
            convert_(scratch, jobs_[k]);
        } catch (const JobCancelled&) {
            cancelled = true;
        } catch (...) {
            error = std::current_exception();
        }
        setFileCreateHookForThisThread({});
        // Nobody looks at the last source afterwards: its memory goes back now, not at the next job.
        scratch.Clear();
        std::string message = error ? messageOf(error) : std::string();

        std::lock_guard lock(mutex_);
        if (error) {
            firstFailure_ = std::min(firstFailure_, k);
            messages_[k] = std::move(message);
        } else if (!cancelled) {
            converted_[k] = true;
            ++done_;
            while (convertedPrefix_ < jobs_.size() && converted_[convertedPrefix_])
                ++convertedPrefix_;
        }
        changed_.notify_all();
    }

    // Job k may create its target once every job before it has been converted; if one of them failed,
    // job k would never have run, so it stops here without touching the file system.
    void waitForTurn(std::size_t k) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return convertedPrefix_ >= k || firstFailure_ < k; });
        if (firstFailure_ < k) throw JobCancelled();
    }

    const std::vector<BatchJob>& jobs_;
    const ConvertJob& convert_;
    const std::vector<std::optional<std::size_t>> producers_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<bool> converted_;
    std::vector<std::string> messages_;
    std::size_t firstFailure_;         // jobs_.size() while there is none
    std::size_t next_ = 0;             // the next job to start
    std::size_t convertedPrefix_ = 0;  // jobs [0, convertedPrefix_) have all been converted
    std::size_t done_ = 0;
    unsigned running_ = 0;
};

}  // namespace

std::optional<BatchFailure> runBatch(const std::vector<BatchJob>& jobs, unsigned workers,
                                     const ConvertJob& convert, const ReportProgress& report) {
    if (jobs.empty()) return std::nullopt;
    BatchRun run(jobs, convert);
    return run.run(workers, report);
}

unsigned availableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace tarnvell::cli
