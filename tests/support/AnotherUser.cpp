/*
 * Forks a child that gives up root, runs the work and pipes its text back, with the exit status
 * telling whether that succeeded.
 */
#include "support/AnotherUser.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace tarnvell::test {

std::string asUnprivilegedUser(const std::function<std::string()>& work) {
    if (::geteuid() != 0) return work();
    int channel[2];
    if (::pipe(channel) != 0) throw std::runtime_error("pipe");
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork");
    if (child == 0) {
        ::close(channel[0]);
        // Groups go first: once setuid has dropped root, the process may no longer change them.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(127);
        const std::string text = work();
        const bool written =
            ::write(channel[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(channel[1]);
    std::string text;
    char buffer[4096];
    // Drained before waitpid, since a child with more text than the pipe holds blocks until it is
    // read.
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Text already read is dropped if the child was killed or exited non-zero.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the work as an unprivileged user did not finish");
    return text;
}

}  // namespace tarnvell::test
