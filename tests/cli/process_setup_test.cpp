// The stop signals of tarnvell-cli: every signal that can be caught and whose default action ends the
// process, less those the process was started with ignored.
#include <signal.h>

#include <gtest/gtest.h>

#include "cli/ProcessSetup.h"

using namespace tarnvell::cli;

namespace {

const int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE, SIGALRM,   SIGTERM,
                              SIGUSR1, SIGUSR2, SIGPOLL, SIGPROF, SIGVTALRM, SIGXCPU};

// Sets the signal's disposition for the scope, and puts the old one back.
class Disposition {
public:
    Disposition(int signal, void (*handler)(int)) : signal_(signal) {
        struct sigaction action {};
        action.sa_handler = handler;
        ::sigaction(signal, &action, &previous_);
    }
    ~Disposition() { ::sigaction(signal_, &previous_, nullptr); }
    Disposition(const Disposition&) = delete;
    Disposition& operator=(const Disposition&) = delete;

private:
    int signal_;
    struct sigaction previous_ {};
};

TEST(StopSignals, AreEverySignalThatEndsTheProcessLessThoseItWasStartedWithIgnored) {
    for (const int signal : kEndingSignals) {
        SCOPED_TRACE(signalName(signal));
        {
            const Disposition byDefault(signal, SIG_DFL);
            const sigset_t set = stopSignalSet();
            EXPECT_EQ(sigismember(&set, signal), 1);
        }
        const Disposition ignored(signal, SIG_IGN);  // SIGHUP under nohup
        const sigset_t set = stopSignalSet();
        EXPECT_EQ(sigismember(&set, signal), 0);
    }
    const sigset_t set = stopSignalSet();
    for (const int other : {SIGKILL, SIGSTOP, SIGCHLD, SIGWINCH, SIGXFSZ, SIGSEGV, SIGCONT})
        EXPECT_EQ(sigismember(&set, other), 0) << signalName(other);
}

}  // namespace
