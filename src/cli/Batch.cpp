#include "cli/Batch.h"

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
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

// Whether `path` names a regular file or nothing at all: what a held-back target may stand in for.
bool isRegularFileOrNone(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return errno == ENOENT;
    return S_ISREG(info.st_mode);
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

// Jobs run side by side, and each job's target is written in list order. A job whose target comes up while
// jobs before it are still being converted does not wait if its file is small: the bytes go to memory, and
// the job is held back there until every job before it has been converted; then whichever worker finished
// the last of those creates the file and writes the bytes. The workers keep converting meanwhile. At most
// one job per worker is held back at a time, and a job that writes more than kHeldBackBytes waits for its
// turn at that point and writes on into its file directly: copying a large file through memory costs more
// than the wait. A target that exists and is not a regular file (a pipe, a device) is never held back: it
// must see the job's writes and seeks as they come.
constexpr std::size_t kHeldBackBytes = std::size_t{1} << 20;

class BatchRun {
public:
    BatchRun(const std::vector<BatchJob>& jobs, const ConvertJob& convert)
        : jobs_(jobs), convert_(convert), producers_(findProducers(jobs)), converted_(jobs.size(), false),
          heldBack_(jobs.size()), messages_(jobs.size()), firstFailure_(jobs.size()) {}

    std::optional<BatchFailure> run(unsigned workers, const ReportProgress& report) {
        const unsigned count = std::max(1u, std::min<unsigned>(workers, static_cast<unsigned>(jobs_.size())));
        running_ = count;
        heldBackLimit_ = count;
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
    // Stands in for the target of job k, which came up before its turn: keeps what the job writes in memory,
    // up to kHeldBackBytes; past that it waits for the job's turn, creates the file and goes on there.
    class HeldBackTarget final : public TStream {
    public:
        HeldBackTarget(BatchRun& run, std::size_t k, std::string path, std::vector<std::uint8_t> buffer)
            : run_(run), k_(k), path_(std::move(path)), memory_(std::move(buffer)) {}

        std::size_t read(void* buffer, std::size_t count) override { return stream().read(buffer, count); }
        std::size_t write(const void* buffer, std::size_t count) override {
            if (!file_ && static_cast<std::size_t>(memory_.position()) + count > kHeldBackBytes)
                createFileInTurn();
            return stream().write(buffer, count);
        }
        std::int64_t position() const override { return stream().position(); }
        void seek(std::int64_t offset) override { stream().seek(offset); }
        std::int64_t size() const override { return stream().size(); }

        bool inFile() const { return file_ != nullptr; }
        const std::string& path() const { return path_; }
        TMemoryStream& memory() { return memory_; }

        std::exception_ptr error;  // how the conversion ended while the job was held back

    private:
        TStream& stream() { return file_ ? static_cast<TStream&>(*file_) : memory_; }
        const TStream& stream() const { return file_ ? static_cast<const TStream&>(*file_) : memory_; }

        void createFileInTurn() {
            run_.waitForTurn(k_);
            file_ = std::make_unique<TFileStream>(path_, TFileStream::Mode::Create);  // in turn: no stand-in
            file_->writeBuffer(memory_.bytes());
            if (memory_.position() != memory_.size()) file_->seek(memory_.position());
            run_.releaseHeldBackMemory(memory_.takeBytes());
        }

        BatchRun& run_;
        const std::size_t k_;
        const std::string path_;
        TMemoryStream memory_;
        std::unique_ptr<TFileStream> file_;
    };

    // Buffers of written jobs are used again, cleared but with their room, so that each held-back target
    // after the first few is written into memory already in place rather than into fresh pages.
    std::vector<std::uint8_t> takeSpareBuffer() {  // called with mutex_ held
        if (spareBuffers_.empty()) return {};
        std::vector<std::uint8_t> buffer = std::move(spareBuffers_.back());
        spareBuffers_.pop_back();
        return buffer;
    }
    // A held-back target no longer holds its bytes in memory: its buffer is kept for the next one.
    void releaseHeldBackMemory(std::vector<std::uint8_t> buffer) {
        buffer.clear();
        std::lock_guard lock(mutex_);
        --heldBackCount_;
        try {
            spareBuffers_.push_back(std::move(buffer));
        } catch (const std::bad_alloc&) {
            // the buffer is simply freed
        }
    }

    void work() {
        TPicture scratch;  // never shared: each worker loads its sources into its own picture
        while (const std::optional<std::size_t> k = nextJob()) {
            convertOne(scratch, *k);
            writeHeldBackJobsInTurn(scratch);
        }
        std::lock_guard lock(mutex_);
        --running_;
        changed_.notify_all();
    }

    // The next job to start, once it may start; none when the batch has nothing more to start. No job
    // starts after a job that failed, even one held back whose failure is not final until it runs again.
    std::optional<std::size_t> nextJob() {
        std::unique_lock lock(mutex_);
        changed_.wait(
            lock, [&] { return next_ == jobs_.size() || firstFailure_ < next_ || unsettledFailures_ == 0; });
        if (next_ == jobs_.size() || firstFailure_ < next_) return std::nullopt;
        const std::size_t k = next_++;
        if (const auto producer = producers_[k]) {
            changed_.wait(lock, [&] { return converted_[*producer] || firstFailure_ < k; });
            if (firstFailure_ < k) return std::nullopt;
        }
        return k;
    }

    void convertOne(TPicture& scratch, std::size_t k) {
        std::unique_ptr<HeldBackTarget> heldBack;
        setFileCreateHookForThisThread([this, k, &heldBack](const std::string& path) -> TStream* {
            const bool mayHoldBack = !heldBack && isRegularFileOrNone(path);
            std::unique_lock lock(mutex_);
            // Job k would never have run after an earlier failure: it stops without touching the file system.
            if (firstFailure_ < k) throw JobCancelled();
            if (convertedPrefix_ >= k) return nullptr;  // its turn: the file is created now
            if (mayHoldBack && heldBackCount_ < heldBackLimit_) {
                heldBack = std::make_unique<HeldBackTarget>(*this, k, path, takeSpareBuffer());
                ++heldBackCount_;
                return heldBack.get();
            }
            waitForTurn(lock, k);
            return nullptr;
        });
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
        const bool holdsMemory = heldBack && !heldBack->inFile();
        if (cancelled) {
            if (holdsMemory) releaseHeldBackMemory(heldBack->memory().takeBytes());
            return;
        }
        if (holdsMemory) {
            heldBack->error = error;
            std::lock_guard lock(mutex_);
            if (error) ++unsettledFailures_;
            heldBack_[k] = std::move(heldBack);
            return;
        }
        heldBack.reset();  // closes the file it went on writing in, before the next job may create its own
        finish(k, error);
    }

    // Job k may create its target once every job before it has been converted; if one of them failed,
    // job k would never have run, so it stops here without touching the file system.
    void waitForTurn(std::size_t k) {
        std::unique_lock lock(mutex_);
        waitForTurn(lock, k);
    }
    void waitForTurn(std::unique_lock<std::mutex>& lock, std::size_t k) {
        changed_.wait(lock, [&] { return convertedPrefix_ >= k || firstFailure_ < k; });
        if (firstFailure_ < k) throw JobCancelled();
    }

    // Writes the held-back jobs whose turn has come, in list order, until the next job in line is not held
    // back. A held-back job whose conversion failed runs again instead, now that it is its turn: what it
    // leaves is then exactly what it leaves when run after the jobs before it.
    void writeHeldBackJobsInTurn(TPicture& scratch) {
        for (;;) {
            std::unique_ptr<HeldBackTarget> job;
            std::size_t k = 0;
            {
                std::lock_guard lock(mutex_);
                k = convertedPrefix_;
                if (k == jobs_.size() || firstFailure_ <= k || !heldBack_[k]) return;
                job = std::move(heldBack_[k]);
            }
            if (job->error) {
                releaseHeldBackMemory(job->memory().takeBytes());
                convertOne(scratch, k);  // its turn has come, so it writes its file directly
                {
                    std::lock_guard lock(mutex_);
                    --unsettledFailures_;  // only now is its outcome final
                }
                changed_.notify_all();
                continue;
            }
            std::exception_ptr error;
            try {
                TFileStream file(job->path(), TFileStream::Mode::Create);
                file.writeBuffer(job->memory().bytes());
            } catch (...) {
                error = std::current_exception();
            }
            releaseHeldBackMemory(job->memory().takeBytes());
            finish(k, error);
        }
    }

    void finish(std::size_t k, std::exception_ptr error) {
        std::string message = error ? messageOf(error) : std::string();
        std::lock_guard lock(mutex_);
        if (error) {
            firstFailure_ = std::min(firstFailure_, k);
            messages_[k] = std::move(message);
        } else {
            converted_[k] = true;
            ++done_;
            while (convertedPrefix_ < jobs_.size() && converted_[convertedPrefix_])
                ++convertedPrefix_;
        }
        changed_.notify_all();
    }

    const std::vector<BatchJob>& jobs_;
    const ConvertJob& convert_;
    const std::vector<std::optional<std::size_t>> producers_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<bool> converted_;
    std::vector<std::unique_ptr<HeldBackTarget>> heldBack_;
    std::vector<std::vector<std::uint8_t>> spareBuffers_;
    std::vector<std::string> messages_;
    std::size_t firstFailure_;           // jobs_.size() while there is none
    std::size_t next_ = 0;               // the next job to start
    std::size_t convertedPrefix_ = 0;    // jobs [0, convertedPrefix_) have all been converted
    std::size_t heldBackCount_ = 0;      // held-back targets that hold their bytes in memory
    std::size_t heldBackLimit_ = 1;      // one per worker
    std::size_t unsettledFailures_ = 0;  // held-back jobs that failed and have not yet run again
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
