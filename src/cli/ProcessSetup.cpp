#include "cli/ProcessSetup.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

SignalWatch::SignalWatch(const StopSignals& signals) {
    if (signals.fd() < 0) return;
    endFd_ = ::eventfd(0, EFD_CLOEXEC);
    if (endFd_ < 0) return;
    // The thread inherits the blocked stop signals; it alone reads them, through the program's descriptor.
    thread_ = std::thread([this, fd = signals.fd()] { watch(fd); });
}

SignalWatch::~SignalWatch() {
    end();
    if (endFd_ >= 0) ::close(endFd_);
}

void SignalWatch::watch(int signalFd) {
    for (;;) {
        pollfd fds[2] = {{signalFd, POLLIN, 0}, {endFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
        if (const int signal = takeSignal(signalFd)) stopWith(signal);
        if (fds[1].revents & POLLIN) break;
    }
    // A signal that came as the watch ended counts as well. Read on this thread, the descriptor gives the
    // signals sent to the process, not a SIGPIPE of the main thread's own write, which EPIPE tells.
    if (const int signal = takeSignal(signalFd)) stopWith(signal);
}

void SignalWatch::stopWith(int signal) {
    int none = 0;
    if (signal_.compare_exchange_strong(none, signal)) abandon_.request_stop();
}

int SignalWatch::end() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(endFd_, &one, sizeof one);
        thread_.join();
    }
    return signal_;
}

}  // namespace tarnvell::cli
