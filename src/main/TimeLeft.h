#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tarnvell {

// How long a run still takes, from the bytes of the sources converted so far: the time so far, scaled by
// the bytes left over the bytes done. Nothing is said during the first seconds, when too little is known;
// afterwards each new figure is blended into the last one (an exponential average over a few seconds, the
// last figure counting down meanwhile), so that a large or a tiny row does not make the estimate jump. No
// Qt: the caller tells the time.
class TimeLeft {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    static constexpr auto kWarmUp = std::chrono::seconds(3);     // no estimate before
    static constexpr auto kSmoothing = std::chrono::seconds(5);  // the average's time constant

    TimeLeft(std::uint64_t totalBytes, Clock::time_point start);

    // The bytes of the rows done (converted or failed) by `now`.
    void update(std::uint64_t bytesDone, Clock::time_point now);

    // The time left as of the last update, in whole seconds rounded up; nothing during the warm-up or
    // before any byte is done.
    std::optional<std::chrono::seconds> remaining() const;
    // The part done, 0 to 100, rounded down.
    int percent() const;

private:
    std::uint64_t total_;
    Clock::time_point start_;
    std::uint64_t done_ = 0;
    std::optional<double> smoothed_;  // seconds left at `last_`
    Clock::time_point last_;
};

// The time left as the status bar says it: "剩余约 45 秒", "剩余约 3 分 05 秒", "剩余约 2 小时 10 分".
std::string timeLeftText(std::chrono::seconds left);

}  // namespace tarnvell
