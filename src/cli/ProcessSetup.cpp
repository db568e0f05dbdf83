#include "cli/ProcessSetup.h"

#include <atomic>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace tarnvell::cli {

namespace {

// Every signal that can be caught and whose default action ends the process, less SIGXFSZ (see
// StopSignals); SIGPOLL is SIGIO on Linux.
constexpr int kStopSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE, SIGALRM,   SIGTERM,
                                SIGUSR1, SIGUSR2, SIGPOLL, SIGPROF, SIGVTALRM, SIGXCPU};

// The number of a signal read from a signalfd, or 0 when none is there.
int takeSignal(int fd) {
    signalfd_siginfo info{};
    if (fd < 0 || ::read(fd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return 0;
    return static_cast<int>(info.ssi_signo);
}

}  // namespace

void openStandardDescriptors() {
    // In order: open() takes the lowest free number, which is then the closed one.
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) ::close(opened);  // a lower one was closed and could not be opened
    }
}

sigset_t stopSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kStopSignals) {
        struct sigaction action {};
        if (::sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;
        sigaddset(&set, signal);
    }
    return set;
}

std::string signalName(int signal) {
    const char* abbreviation = ::sigabbrev_np(signal);
    return abbreviation != nullptr ? std::string("SIG") + abbreviation : "signal " + std::to_string(signal);
}

StopSignals::StopSignals() : set_(stopSignalSet()) {
    ::signal(SIGXFSZ, SIG_IGN);
    if (::pthread_sigmask(SIG_BLOCK, &set_, nullptr) == 0)
        fd_ = ::signalfd(-1, &set_, SFD_NONBLOCK | SFD_CLOEXEC);
}

StopSignals::~StopSignals() {
    if (fd_ >= 0) ::close(fd_);
}

int StopSignals::pending() const {
    sigset_t pending;
    if (::sigpending(&pending) != 0) return 0;
    for (const int signal : kStopSignals)
        if (catches(signal) && sigismember(&pending, signal) == 1) return signal;
    return 0;
}

SignalWatch::SignalWatch(const StopSignals& signals, std::chrono::milliseconds grace)
    : signals_(signals), grace_(grace) {
    stopFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (signals.fd() < 0 || stopFd_ < 0) return;
    endFd_ = ::eventfd(0, EFD_CLOEXEC);
    if (endFd_ < 0) return;
    // The thread inherits the blocked stop signals; it alone reads them, through the program's descriptor.
    thread_ = std::thread([this, fd = signals.fd()] { watch(fd); });
}

SignalWatch::~SignalWatch() {
    end();
    for (const int fd : {endFd_, stopFd_})
        if (fd >= 0) ::close(fd);
}

void SignalWatch::watch(int signalFd) {
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> deadline;  // when the watch ends the process itself
    for (;;) {
        // Before a stop the watch sleeps until a signal comes or the main thread stops the run itself
        // (stopFd); after one, it looks again every tenth of the grace at whether the main thread still
        // leaves the end to it.
        const bool stopped = signal_ != 0;
        pollfd fds[3] = {{signalFd, POLLIN, 0}, {endFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        const int timeout = stopped ? std::max<int>(1, static_cast<int>(grace_.count() / 10)) : -1;
        if (::poll(fds, stopped ? 2 : 3, timeout) < 0 && errno != EINTR) break;
        bool second = false;
        {
            std::lock_guard lock(takeMutex_);
            if (const int signal = takeSignal(signalFd)) {
                second = signal_ != 0;
                stopWith(signal);
            }
        }
        if (second) endProcess(false);  // at once
        if (fds[1].revents & POLLIN) break;
        if (signal_ == 0) continue;
        if (!deadline) deadline = Clock::now() + grace_;
        if (Clock::now() < *deadline) continue;
        {
            std::lock_guard lock(mutex_);
            if (!mayEndAlone_) continue;
            ending_ = true;
        }
        endProcess(true);
    }
    // A signal that came as the watch ended counts as well. Read on this thread, the descriptor gives the
    // signals sent to the process, not a SIGPIPE of the main thread's own write, which EPIPE tells.
    std::lock_guard lock(takeMutex_);
    if (const int signal = takeSignal(signalFd)) stopWith(signal);
}

int SignalWatch::stopSignal() const {
    std::lock_guard lock(takeMutex_);
    return signal_ != 0 ? signal_.load() : signals_.pending();
}

void SignalWatch::endProcess(bool alone) {
    std::string report;
    bool beforeTheBatch = alone;
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
        beforeTheBatch = beforeTheBatch || mayEndAlone_;
        report = reportToEmpty_;
    }
    // Before the batch nothing has settled: the report is left empty, not a stale one from an earlier run.
    // Never waited for: a FIFO that no program reads is left alone.
    if (beforeTheBatch && !report.empty()) {
        const int fd =
            ::open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd >= 0) ::close(fd);
    }
    std::_Exit(128 + signal_);
}

bool SignalWatch::mayEndAlone(bool may) {
    std::lock_guard lock(mutex_);
    if (ending_) return false;
    mayEndAlone_ = may;
    return true;
}

void SignalWatch::setReportToEmpty(const std::string& path) {
    std::lock_guard lock(mutex_);
    reportToEmpty_ = path;
}

void SignalWatch::waitForTheEnd() {
    for (;;)
        ::pause();
}

void SignalWatch::stopWith(int signal) {
    int none = 0;
    if (!signal_.compare_exchange_strong(none, signal)) return;
    if (stopFd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(stopFd_, &one, sizeof one);
    }
    abandon_.request_stop();
}

int SignalWatch::end() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(endFd_, &one, sizeof one);
        thread_.join();
    }
    return signal_;
}

int writeWatched(int fd, const char* data, std::size_t size, int stopFd) {
    struct stat info {};
    const bool known = ::fstat(fd, &info) == 0;
    // A regular file or a disk takes what it is given without a wait that poll(2) could tell.
    const bool mayWait = !known || !(S_ISREG(info.st_mode) || S_ISBLK(info.st_mode));
    const bool socket = known && S_ISSOCK(info.st_mode);
    // After poll(2) has shown room, a pipe takes PIPE_BUF bytes without waiting; a terminal's room may be
    // smaller, so it gets less at a time.
    const std::size_t chunk = known && S_ISCHR(info.st_mode) ? 128 : PIPE_BUF;
    std::size_t written = 0;
    while (written < size) {
        std::size_t count = size - written;
        if (mayWait) {
            pollfd fds[2] = {{fd, POLLOUT, 0}, {stopFd, POLLIN, 0}};
            if (::poll(fds, stopFd >= 0 ? 2 : 1, -1) < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            if (fds[0].revents == 0) return EAGAIN;  // a stop came while the descriptor took nothing
            count = std::min(count, chunk);
        }
        const ssize_t n = socket ? ::send(fd, data + written, count, MSG_DONTWAIT | MSG_NOSIGNAL)
                                 : ::write(fd, data + written, count);
        if (n < 0 && (errno == EINTR || (mayWait && errno == EAGAIN))) continue;
        if (n < 0) return errno;
        if (n == 0) return ENOSPC;
        written += static_cast<std::size_t>(n);
    }
    return 0;
}

namespace {

struct WatchedDescriptor {
    int fd;
    int stopFd;
};

ssize_t writeToWatched(void* cookie, const char* data, std::size_t size) {
    const auto* watched = static_cast<const WatchedDescriptor*>(cookie);
    const int error = writeWatched(watched->fd, data, size, watched->stopFd);
    // A message that a stop cut off is dropped, not kept for a later write.
    if (error == 0 || error == EAGAIN) return static_cast<ssize_t>(size);
    errno = error;
    return -1;
}

// A watched stream lives as long as the process (never closed, flushed as it exits), so its cookie sits in
// static storage that nothing destroys, not on the heap, where it would be a leak that is never freed.
constexpr int kMaxWatchedStreams = 4;
WatchedDescriptor watchedCookies[kMaxWatchedStreams];
std::atomic<int> watchedStreams{0};

}  // namespace

std::FILE* watchedStream(int fd, int stopFd, std::FILE* fallback) {
    const int slot = watchedStreams.fetch_add(1);
    if (slot >= kMaxWatchedStreams) return fallback;
    WatchedDescriptor* cookie = &watchedCookies[slot];
    *cookie = {fd, stopFd};
    cookie_io_functions_t functions{};
    functions.write = writeToWatched;
    std::FILE* stream = ::fopencookie(cookie, "w", functions);
    if (stream == nullptr) return fallback;
    std::setvbuf(stream, nullptr, _IOLBF, 0);
    return stream;
}

}  // namespace tarnvell::cli
