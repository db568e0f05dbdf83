#include "cli/ProcessSetup.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

#include "batch/Batch.h"

namespace tarnvell::cli {

void openStandardDescriptors() {
    // In order: open() takes the lowest free number, which is then the closed one.
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) ::close(opened);  // a lower one was closed and could not be opened
    }
}

StopSignals::StopSignals() {
    ::signal(SIGXFSZ, SIG_IGN);
    const sigset_t set = batch::stopSignalSet();
    if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0)
        fd_ = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

StopSignals::~StopSignals() {
    if (fd_ >= 0) ::close(fd_);
}

int StopSignals::pending() const {
    sigset_t pending;
    if (::sigpending(&pending) != 0) return 0;
    const sigset_t set = batch::stopSignalSet();
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        if (sigismember(&set, signal) == 1 && sigismember(&pending, signal) == 1) return signal;
    return 0;
}

}  // namespace tarnvell::cli
