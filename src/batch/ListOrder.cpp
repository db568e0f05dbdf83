/*
 * Turns completions in any order into settling in list order. finish() marks a job, next() offers
 * the one at settledUpTo_ once marked, and settle() moves past it, so call settle() only after
 * next() has named a job: it checks no bounds.
 */
#include "batch/ListOrder.h"

#include <algorithm>

namespace tarnvell::batch {

ListOrder::ListOrder(std::size_t jobs, bool keepGoing)
    : keepGoing_(keepGoing), finished_(jobs), failed_(jobs), failureKnownAt_(jobs) {}

std::vector<std::size_t> ListOrder::finish(std::size_t k, bool failed) {
    // Left unmarked, so next() cannot offer it.
    if (cancelled(k)) return {k};
    finished_[k] = true;
    failed_[k] = failed;
    if (failed && !keepGoing_) return cancelAfter(k);
    return {};
}

std::optional<std::size_t> ListOrder::next() const {
    if (settledUpTo_ < finished_.size() && finished_[settledUpTo_]) return settledUpTo_;
    return std::nullopt;
}

std::vector<std::size_t> ListOrder::settle(bool failed) {
    const std::size_t k = settledUpTo_++;
    finished_[k] = false;
    ++settledCount_;
    if (!failed) return {};
    if (!firstFailure_) firstFailure_ = k;
    if (keepGoing_) return {};
    settledUpTo_ = finished_.size();  // nothing after the first failure settles
    return cancelAfter(k);
}

std::vector<std::size_t> ListOrder::cancelAfter(std::size_t k) {
    // If job 3 fails and then job 1, this drops from 3 to 1, and job 3, still marked finished, is
    // itself dropped.
    failureKnownAt_ = std::min(failureKnownAt_, k);
    std::vector<std::size_t> dropped;
    for (std::size_t j = k + 1; j < finished_.size(); ++j)
        if (finished_[j]) {
            finished_[j] = false;
            dropped.push_back(j);
        }
    return dropped;
}

}  // namespace tarnvell::batch
