#pragma once

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

// What tarnvell-cli puts in place before anything else, so that an unattended run ends the way it says it
// does: no file takes the place of a closed standard stream, and no stop signal or file-size limit ends the
// process before it has said what became of its jobs.
namespace tarnvell::cli {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no file the program opens later
// gets one of their numbers (a --report file that would also take the error messages, for one).
void openStandardDescriptors();

// The signals that stop a run: every signal that can be caught and whose default action ends the process
// (SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2, SIGPOLL, SIGPROF, SIGVTALRM,
// SIGXCPU), less those the process was started with ignored (SIGHUP under nohup), which stay ignored.
// SIGXFSZ is not one: it is ignored, so that a write past the file-size limit fails one job with EFBIG.
sigset_t stopSignalSet();

// "SIGINT" for SIGINT.
std::string signalName(int signal);

// The stop signals, held from the start of the program: blocked in every thread it starts, so that one that
// comes before the batch waits for the program to look at it instead of ending the process at once, and
// one that comes during the batch reaches a SignalWatch.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Readable while a stop signal is pending, for a wait that a signal must end; -1 when there is none.
    int fd() const { return fd_; }
    // The number of a stop signal that is pending, or 0. It stays pending, for the batch to take.
    int pending() const;
    // Whether `signal` is one of the stop signals (not ignored at the start).
    bool catches(int signal) const { return sigismember(&set_, signal) == 1; }

private:
    sigset_t set_{};
    int fd_ = -1;
};

// Watches the stop signals on a thread of its own from the program's start to its end. The first stop signal
// asks the batch to abandon (abandon()), makes stopFd() readable for every other wait of the program, and
// names itself (signal()). The main thread then ends the run the documented way: every wait of its own
// watches stopFd() or stops between steps. Where it cannot answer (a wait the system holds it in, such as
// opening a FIFO that no program opens, or reading a file on a share that hangs) the watch ends the process
// itself once `grace` has passed: before the batch that is the whole of the documented end (no job has a
// temporary file; an empty report; 128 + the signal's number), so the main thread leaves the end to the
// watch (mayEndAlone) everywhere but where only it can clean up (the batch's temporary files, a list being
// written). A second stop signal ends the process at once, whatever the main thread is doing.
class SignalWatch {
public:
    static constexpr std::chrono::milliseconds kGrace{300};

    explicit SignalWatch(const StopSignals& signals, std::chrono::milliseconds grace = kGrace);
    ~SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    // The request the batch takes (BatchSettings::abandon).
    std::stop_token abandon() const { return abandon_.get_token(); }
    // Readable once a stop has come, for the waits that a stop must end; -1 when there is none.
    int stopFd() const { return stopFd_; }
    // Stops the run as `signal` would have (a closed report pipe is SIGPIPE's stop).
    void stopWith(int signal);
    // The signal that stopped the run so far, 0 while none has.
    int signal() const { return signal_; }
    // The same, counting a stop signal that has come but that the watch has not yet taken: for the main
    // thread's checks between steps, which must see a signal that came before them.
    int stopSignal() const;

    // Whether the watch may end the process itself when the main thread has not answered a stop within the
    // grace (true at the start). Taking it away while the watch has begun ending the process returns false:
    // the main thread must then do nothing more (waitForTheEnd).
    bool mayEndAlone(bool may);
    // The report the watch leaves empty when it ends the process before the batch ("": none, or already
    // opened by the run).
    void setReportToEmpty(const std::string& path);
    // Waits, without returning, for the watch to end the process.
    [[noreturn]] static void waitForTheEnd();

    // Ends the watch, taking a stop signal that came meanwhile too, and says which signal stopped the run;
    // 0 when none did.
    int end();

private:
    void watch(int signalFd);
    [[noreturn]] void endProcess(bool alone);

    const StopSignals& signals_;
    std::stop_source abandon_;
    std::atomic<int> signal_{0};
    mutable std::mutex takeMutex_;  // a signal taken from the descriptor is in signal_ when it is let go
    std::chrono::milliseconds grace_;
    int stopFd_ = -1;  // an eventfd, readable once a stop came
    int endFd_ = -1;   // readable once the watch is to end

    std::mutex mutex_;
    bool mayEndAlone_ = true;
    bool ending_ = false;  // the watch has begun ending the process
    std::string reportToEmpty_;
    std::thread thread_;
};

// Writes `size` bytes of `data` to `fd` without ever waiting for `fd` once `stopFd` is readable (-1: no
// stop to watch): a pipe, a FIFO, a socket or a terminal that nobody reads is written as far as it takes
// the bytes, and the wait for room ends when a stop comes. A regular file is written in one write(2) (a
// report line stays whole). Returns 0 when all was written, else the error number (EAGAIN: stopped while
// the descriptor took no more).
int writeWatched(int fd, const char* data, std::size_t size, int stopFd);

// A stream over `fd` whose writes are writeWatched: for the messages of a run that must stop while
// standard error is a pipe that nobody reads. Never null (stderr-like `fallback` when it cannot be made).
std::FILE* watchedStream(int fd, int stopFd, std::FILE* fallback);

}  // namespace tarnvell::cli
