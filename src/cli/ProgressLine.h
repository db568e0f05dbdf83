#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

namespace tarnvell::cli {

// The one-line progress display on a terminal: nothing for a batch that ends within `delay`, then a line
// rewritten in place as jobs complete, erased again when the batch ends.
class ProgressLine {
public:
    using Clock = std::chrono::steady_clock;

    ProgressLine(std::FILE* out, bool enabled, std::size_t total,
                 Clock::duration delay = std::chrono::milliseconds(500));
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void update(std::size_t done);
    // Erases the line, if one was shown, so that what follows starts on a clean line.
    void clear();

private:
    std::FILE* out_;
    bool enabled_;
    std::size_t total_;
    Clock::time_point showFrom_;
    std::size_t shownLength_ = 0;
    std::size_t lastDone_ = static_cast<std::size_t>(-1);
};

}  // namespace tarnvell::cli
