#pragma once

#include <cstddef>
#include <optional>
#include <vector>

// The list order of a batch whose jobs finish in any order: which job may settle (its target renamed into
// place) and when, and which jobs no longer count after a failure. It holds no threads and no files: the
// batch tells it what finished and does what it answers, under its own lock.
namespace tarnvell::batch {

class ListOrder {
public:
    // `keepGoing`: a failure does not end the list; without it, the first failure in list order is the
    // last job to settle, whichever job fails first.
    ListOrder(std::size_t jobs, bool keepGoing);

    // Job `k` has finished, `failed` or not. Answers the finished jobs whose result no longer counts (their
    // files go, they count as not started): after a failure without keepGoing, the later jobs finished so
    // far; and `k` itself when an earlier failure is known already.
    std::vector<std::size_t> finish(std::size_t k, bool failed);
    // The job whose turn to settle has come: finished, every earlier job settled. None while there is none.
    std::optional<std::size_t> next() const;
    // Settles the job next() names, `failed` or not (a rename that failed fails it). Answers the finished
    // jobs that no longer count, as finish() does.
    std::vector<std::size_t> settle(bool failed);

    // Whether job `k` no longer counts, for a failure of an earlier job is known (never with keepGoing).
    bool cancelled(std::size_t k) const { return !keepGoing_ && failureKnownAt_ < k; }
    // Jobs [0, settledUpTo()) have settled or no longer count; the list is over once this is its size.
    std::size_t settledUpTo() const { return settledUpTo_; }
    std::size_t settledCount() const { return settledCount_; }
    std::optional<std::size_t> firstFailure() const { return firstFailure_; }

private:
    std::vector<std::size_t> cancelAfter(std::size_t k);

    bool keepGoing_;
    std::vector<bool> finished_;  // finished and not yet settled
    std::vector<bool> failed_;    // how a finished job ended
    std::size_t failureKnownAt_;  // the earliest job known to have failed; the size while none has
    std::size_t settledUpTo_ = 0;
    std::size_t settledCount_ = 0;  // jobs that have settled, for the progress
    std::optional<std::size_t> firstFailure_;
};

}  // namespace tarnvell::batch
