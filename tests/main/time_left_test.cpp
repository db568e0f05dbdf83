#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "main/TimeLeft.h"

using namespace tarnvell;
using namespace std::chrono_literals;

namespace {

const TimeLeft::Clock::time_point t0{};

std::optional<long long> secondsLeft(const TimeLeft& left) {
    if (const auto remaining = left.remaining()) return remaining->count();
    return std::nullopt;
}

}  // namespace

// Nothing during the first seconds nor before a byte is done; then the rest at the pace so far.
TEST(TimeLeft, SaysNothingUntilItKnowsThePace) {
    TimeLeft left(1000, t0);
    left.update(250, t0 + 2s);
    EXPECT_EQ(secondsLeft(left), std::nullopt);
    EXPECT_EQ(left.percent(), 25);
    TimeLeft idle(1000, t0);
    idle.update(0, t0 + 60s);
    EXPECT_EQ(secondsLeft(idle), std::nullopt);
    left.update(250, t0 + 4s);
    EXPECT_EQ(secondsLeft(left), 12);  // a quarter in 4 s: three quarters in 12 s
    left.update(500, t0 + 8s);
    EXPECT_EQ(secondsLeft(left), 8);  // the same pace: counted down 4 s, and the new figure agrees
    left.update(1000, t0 + 16s);
    EXPECT_EQ(secondsLeft(left), 0);
    EXPECT_EQ(left.percent(), 100);
}

// Reports several times a second: one slow row (a large source) moves the estimate by a small part of the
// difference each time, never all at once; 20 s later it is within a tenth of the figure of the pace so far.
TEST(TimeLeft, DoesNotJumpAtOneSlowRow) {
    TimeLeft left(10000, t0);
    auto at = t0;
    std::uint64_t done = 0;
    for (int step = 0; step < 100; ++step) {  // 10 s at 100 bytes a second
        at += 100ms;
        done += 10;
        left.update(done, at);
    }
    const long long steady = *secondsLeft(left);
    EXPECT_NEAR(static_cast<double>(steady), 90.0, 1.0);
    at += 100ms;  // a row of 1,000 bytes settles at once: the pace so far now says 50 s
    done += 1000;
    left.update(done, at);
    const long long after = *secondsLeft(left);
    EXPECT_LT(steady - after, 5) << after;
    EXPECT_GT(steady - after, 0) << after;
    for (int step = 0; step < 200; ++step) {  // 20 s more at 100 bytes a second
        at += 100ms;
        done += 10;
        left.update(done, at);
    }
    const double pace = static_cast<double>(done) / std::chrono::duration<double>(at - t0).count();
    const double figure = static_cast<double>(10000 - done) / pace;
    EXPECT_NEAR(static_cast<double>(*secondsLeft(left)), figure, figure / 10);
}

TEST(TimeLeft, TextInTheWindowsWords) {
    const struct {
        std::chrono::seconds left;
        const char* text;
    } cases[] = {
        {0s, "剩余约 0 秒"},         {45s, "剩余约 45 秒"},         {60s, "剩余约 1 分 00 秒"},
        {185s, "剩余约 3 分 05 秒"}, {3599s, "剩余约 59 分 59 秒"}, {7800s, "剩余约 2 小时 10 分"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(timeLeftText(c.left), c.text) << c.left.count();
}
