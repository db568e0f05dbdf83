#include "support/ReadHold.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace tarnvell::test {

ReadHold::ReadHold(const std::string& folder, std::string path, std::uint64_t after, Call call)
    : path_(std::move(path)), after_(after), call_(call), reachedPath_(folder + "/hold-reached"),
      releasePath_(folder + "/hold-release") {
    for (const std::string& fifo : {reachedPath_, releasePath_})
        if (::mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + fifo);
    // Close-on-exec: the process under test holds no end of them.
    reached_ = ::open(reachedPath_.c_str(), O_RDWR | O_CLOEXEC);
    release_ = ::open(releasePath_.c_str(), O_RDWR | O_CLOEXEC);
    if (reached_ < 0 || release_ < 0) throw std::runtime_error("cannot open the hold's FIFOs");
}

ReadHold::~ReadHold() {
    for (const int fd : {reached_, release_})
        if (fd >= 0) ::close(fd);
    ::unlink(reachedPath_.c_str());
    ::unlink(releasePath_.c_str());
}

std::vector<std::string> ReadHold::settings() const {
    if (call_ == Call::Write)
        return {"TARNVELL_WRITE_HOLD_PATH=" + path_, "TARNVELL_WRITE_HOLD_REACHED=" + reachedPath_,
                "TARNVELL_WRITE_HOLD_RELEASE=" + releasePath_};
    return {"TARNVELL_READ_HOLD_PATH=" + path_, "TARNVELL_READ_HOLD_AFTER=" + std::to_string(after_),
            "TARNVELL_READ_HOLD_REACHED=" + reachedPath_, "TARNVELL_READ_HOLD_RELEASE=" + releasePath_};
}

bool ReadHold::waitReached(const std::function<bool()>& ended) const {
    // The process's end is looked at between waits of a tenth of a second; no timing decides anything, as
    // a process that has ended never comes to the hold, and one that has come to it stays there.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    for (;;) {
        const bool over = ended();
        pollfd fd{reached_, POLLIN, 0};
        if (::poll(&fd, 1, over ? 0 : 100) > 0) {
            char byte = 0;
            return ::read(reached_, &byte, 1) == 1;
        }
        if (over || std::chrono::steady_clock::now() > giveUp) return false;
    }
}

bool ReadHold::waitReached(pid_t child) const {
    return waitReached([child] {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == child;
    });
}

}  // namespace tarnvell::test
