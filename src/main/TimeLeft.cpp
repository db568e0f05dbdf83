/*
 * Turns bytes done and elapsed time into a steady figure of seconds left, and words such a figure
 * for display. Each update stores the progress first and then, past the warm-up, moves the
 * smoothed figure. The readers compute from that stored state and never consult a clock.
 */
#include "main/TimeLeft.h"

#include <algorithm>
#include <cmath>

#include "main/WindowTexts.h"

namespace tarnvell {

namespace {

double seconds(TimeLeft::Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

}  // namespace

TimeLeft::TimeLeft(std::uint64_t totalBytes, Clock::time_point start)
    : total_(totalBytes), start_(start), last_(start) {}

void TimeLeft::update(std::uint64_t bytesDone, Clock::time_point now) {
    // The cap keeps the unsigned `total_ - done_` from wrapping and the percentage within 100.
    done_ = std::min(bytesDone, total_);
    const double elapsed = seconds(now - start_);
    // Progress is already stored, so percent moves during the warm-up; zero bytes would divide by
    // zero below.
    if (now - start_ < kWarmUp || done_ == 0) return;
    // The figure of this moment: the rest at the pace so far.
    const double raw = elapsed * static_cast<double>(total_ - done_) / static_cast<double>(done_);
    if (!smoothed_) {
        smoothed_ = raw;
    } else {
        const double passed = std::max(0.0, seconds(now - last_));
        const double counted = std::max(0.0, *smoothed_ - passed);  // the last figure, counted down
        // Five seconds since the last figure give the new one a weight of about 0.63; no time
        // passed gives 0.
        const double weight = 1.0 - std::exp(-passed / seconds(kSmoothing));
        smoothed_ = counted + weight * (raw - counted);
    }
    // Blending alone would leave a remainder at the end.
    if (done_ == total_) smoothed_ = 0.0;
    last_ = now;
}

std::optional<std::chrono::seconds> TimeLeft::remaining() const {
    if (!smoothed_) return std::nullopt;
    // The tiny subtraction stops rounding noise just above 45 from showing as 46.
    return std::chrono::seconds(static_cast<long long>(std::ceil(*smoothed_ - 1e-9)));
}

int TimeLeft::percent() const {
    if (total_ == 0) return 0;
    return static_cast<int>(static_cast<double>(done_) * 100.0 / static_cast<double>(total_));
}

std::string timeLeftText(std::chrono::seconds left) {
    const long long all = std::max<long long>(0, left.count());
    const auto number = [](long long n, int width) {
        std::string digits = std::to_string(n);
        return std::string(static_cast<std::size_t>(std::max(0, width - static_cast<int>(digits.size()))),
                           '0') +
               digits;
    };
    std::string text = std::string(text::kTimeLeft) + " ";
    if (all < 60) return text + number(all, 1) + " " + text::kSecondsUnit;
    if (all < 3600)
        return text + number(all / 60, 1) + " " + text::kMinutesUnit + " " + number(all % 60, 2) + " " +
               text::kSecondsUnit;
    // Seconds are dropped from an hour up: 7859 gives 2 hours 10 minutes.
    return text + number(all / 3600, 1) + " " + text::kHoursUnit + " " + number(all % 3600 / 60, 1) + " " +
           text::kMinutesUnit;
}

}  // namespace tarnvell
