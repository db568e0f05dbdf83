#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

namespace tarnvell::cli {

// The one-line progress display on a terminal: nothing for a batch that ends within `delay`, then a line
// rewritten in place as jobs settle, erased again when the batch ends. Lines of their own (failures) go
// above it.
class ProgressLine {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    // `enabled` says whether `out` is a terminal; `now` tells the time.
    ProgressLine(std::FILE* out, bool enabled, std::size_t total, Clock::duration delay, Now now);
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void update(std::size_t done);
    // Writes `line` and a line break, whether or not `out` is a terminal; a progress line that is shown
    // is erased first and drawn again below.
    void print(const std::string& line);
    // Erases the line, if one was shown, so that what follows starts on a clean line.
    void clear();

private:
    void draw();

    std::FILE* out_;
    bool enabled_;
    std::size_t total_;
    Now now_;
    Clock::time_point showFrom_;
    std::size_t done_ = 0;
    std::size_t shownLength_ = 0;
    bool drawn_ = false;  // done_ is on the screen
};

}  // namespace tarnvell::cli
