// The list order alone: jobs that finish in any order settle in list order, and after a failure without
// keepGoing no later job counts. Tables of finishing orders; no threads.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <vector>

#include "batch/ListOrder.h"

using namespace tarnvell::batch;

namespace {

using Jobs = std::vector<std::size_t>;

struct Finished {
    std::size_t job;
    bool failed = false;
};

struct OrderCase {
    const char* name;
    std::size_t jobs;
    bool keepGoing;
    std::vector<Finished> finishing;  // in the order the jobs finish
    std::set<std::size_t> renameFails;
    std::vector<Jobs> settledAfterEach;  // the jobs that settle as each one finishes, in that order
    Jobs dropped;                        // finished jobs that no longer count, in the order they were dropped
    std::optional<std::size_t> firstFailure;
};

const OrderCase kOrders[] = {
    {"in list order", 3, false, {{0}, {1}, {2}}, {}, {{0}, {1}, {2}}, {}, std::nullopt},
    {"in reverse order: all wait for the first",
     3,
     false,
     {{2}, {1}, {0}},
     {},
     {{}, {}, {0, 1, 2}},
     {},
     std::nullopt},
    {"the second done first waits for the first",
     3,
     false,
     {{1}, {0}, {2}},
     {},
     {{}, {0, 1}, {2}},
     {},
     std::nullopt},
    {"an earlier failure drops the later jobs done already",
     3,
     false,
     {{1}, {2}, {0, true}},
     {},
     {{}, {}, {0}},
     {1, 2},
     0},
    {"a later failure known first is the last to settle",
     4,
     false,
     {{2, true}, {3}, {0}, {1}},
     {},
     {{}, {}, {0}, {1, 2}},
     {3},
     2},
    {"the first failure in list order counts, whichever fails first",
     4,
     false,
     {{2, true}, {1, true}, {0}, {3}},
     {},
     {{}, {}, {0, 1}, {}},
     {2, 3},
     1},
    {"a failed rename ends the list like a failure",
     3,
     false,
     {{1}, {2}, {0}},
     {1},
     {{}, {}, {0, 1}},
     {2},
     1},
    {"keepGoing: every job settles in order", 3, true, {{1}, {2}, {0, true}}, {}, {{}, {}, {0, 1, 2}}, {}, 0},
    {"keepGoing: failures settle in their places",
     4,
     true,
     {{3, true}, {1, true}, {0}, {2}},
     {},
     {{}, {}, {0, 1}, {2, 3}},
     {},
     1},
    {"keepGoing: a failed rename is one more failure", 3, true, {{0}, {1}, {2}}, {0}, {{0}, {1}, {2}}, {}, 0},
};

TEST(ListOrder, SettlesInListOrderWhateverTheOrderJobsFinishIn) {
    for (const OrderCase& c : kOrders) {
        SCOPED_TRACE(c.name);
        ListOrder order(c.jobs, c.keepGoing);
        std::vector<bool> failed(c.jobs);
        std::vector<Jobs> settledAfterEach;
        Jobs dropped;
        for (const Finished& finished : c.finishing) {
            failed[finished.job] = finished.failed;
            for (const std::size_t j : order.finish(finished.job, finished.failed))
                dropped.push_back(j);
            Jobs settled;
            while (const std::optional<std::size_t> next = order.next()) {
                settled.push_back(*next);
                for (const std::size_t j : order.settle(failed[*next] || c.renameFails.count(*next) != 0))
                    dropped.push_back(j);
            }
            settledAfterEach.push_back(settled);
        }
        EXPECT_EQ(settledAfterEach, c.settledAfterEach);
        EXPECT_EQ(dropped, c.dropped);
        EXPECT_EQ(order.firstFailure(), c.firstFailure);
        EXPECT_EQ(order.settledUpTo(), c.jobs);  // the list is over
        std::size_t settledCount = 0;
        for (const Jobs& settled : settledAfterEach)
            settledCount += settled.size();
        EXPECT_EQ(order.settledCount(), settledCount);
    }
}

// Which jobs may still start: without keepGoing none after a failure that is known, even before it settles.
TEST(ListOrder, AKnownFailureCancelsTheLaterJobsOnlyWithoutKeepGoing) {
    for (const bool keepGoing : {false, true}) {
        SCOPED_TRACE(keepGoing);
        ListOrder order(5, keepGoing);
        EXPECT_FALSE(order.cancelled(4));
        EXPECT_TRUE(order.finish(3, true).empty());
        EXPECT_FALSE(order.cancelled(3));
        EXPECT_EQ(order.cancelled(4), !keepGoing);
        EXPECT_FALSE(order.cancelled(1));
        EXPECT_EQ(order.finish(1, true), keepGoing ? Jobs{} : Jobs{3});  // job 3 no longer counts
        EXPECT_EQ(order.cancelled(2), !keepGoing);
        EXPECT_FALSE(order.next().has_value());  // job 0 has not finished
        EXPECT_EQ(order.settledUpTo(), 0u);
    }
}

}  // namespace
