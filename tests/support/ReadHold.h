#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarnvell::test {

// A read of one file held (tests/support/read_faults.c, loaded into the program under test with settings()):
// the first read of the file whose path ends with `path` that starts at or after byte `after` waits there
// as long as this object lives. A test that waits with waitReached() knows that the job of that source is
// under way at that point, and stays there while the test signals or kills the process, on a machine of
// any speed. Good for one process; its two FIFOs are made in `folder`.
class ReadHold {
public:
    // Which call of the file is held: a read at `after`, or the first write (`after` unused).
    enum class Call { Read, Write };

    ReadHold(const std::string& folder, std::string path, std::uint64_t after, Call call = Call::Read);
    ~ReadHold();
    ReadHold(const ReadHold&) = delete;
    ReadHold& operator=(const ReadHold&) = delete;

    // The library's settings ("NAME=VALUE") for the process whose read is held.
    std::vector<std::string> settings() const;
    // Waits until the process has come to the held read; false when `ended` says it has ended first (or
    // after five minutes, for a program that hangs elsewhere).
    bool waitReached(const std::function<bool()>& ended) const;
    // The same for a child process of this one, not yet reaped.
    bool waitReached(pid_t child) const;

private:
    std::string path_;
    std::uint64_t after_;
    Call call_;
    std::string reachedPath_;
    std::string releasePath_;
    int reached_ = -1;  // both opened for reading and writing: no open in the process under test waits
    int release_ = -1;
};

}  // namespace tarnvell::test
