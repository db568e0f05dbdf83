#pragma once

#include <signal.h>

#include <atomic>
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

// Watches the stop signals on a thread of its own while the batch runs: the first one that comes asks the
// batch to abandon (abandon()), and names itself (signal()).
class SignalWatch {
public:
    explicit SignalWatch(const StopSignals& signals);
    ~SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    // The request the batch takes (BatchSettings::abandon).
    std::stop_token abandon() const { return abandon_.get_token(); }
    // Stops the batch as `signal` would have (a closed report pipe is SIGPIPE's stop).
    void stopWith(int signal);
    // Ends the watch, taking a stop signal that came meanwhile too, and says which signal stopped the run;
    // 0 when none did.
    int end();
    // The signal that stopped the run so far, 0 while none has.
    int signal() const { return signal_; }

private:
    void watch(int signalFd);

    std::stop_source abandon_;
    std::atomic<int> signal_{0};
    int endFd_ = -1;  // readable once the watch is to end
    std::thread thread_;
};

}  // namespace tarnvell::cli
