#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnvell {
class TPicture;
}

namespace tarnvell::cli {

struct BatchJob {
    std::string source;
    std::string target;
};

struct BatchFailure {
    std::size_t index;    // the job's place in the list
    std::string message;  // the exception's message as it was raised
};

// Converts one job using the worker's own scratch picture; raises on failure.
using ConvertJob = std::function<void(TPicture& scratch, const BatchJob& job)>;
// Called on the thread that runs the batch, several times a second, with the number of jobs done so far.
using ReportProgress = std::function<void(std::size_t done)>;

// Converts the jobs in list order with up to `workers` of them at once, and gives the same result as
// converting them one after the other, stopping at the first failure:
// - a job's target file is created only once every job before it has been converted, so the files on
//   disk are those of the jobs before the first failure, each written in list order (of two jobs with
//   the same target the later one wins), plus what the failing job itself left. A job that comes to its
//   target sooner writes a small file to memory and is held back until then while the workers go on; a
//   job with a larger file waits for its turn once it has written the first megabyte, and one whose target
//   is a pipe or a device waits at its creation;
// - a job whose source is the target of an earlier job starts only once that job has been converted;
// - once a failure is known no later job starts; a later job already under way is stopped before it
//   creates its target, and every earlier one is finished;
// - the failure reported is the first in list order.
// Returns that failure, or none when every job was converted.
std::optional<BatchFailure> runBatch(const std::vector<BatchJob>& jobs, unsigned workers,
                                     const ConvertJob& convert, const ReportProgress& report = {});

// The number of processors this process may run on (at least 1).
unsigned availableCores();

}  // namespace tarnvell::cli
