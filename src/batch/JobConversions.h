#pragma once

#include <vector>

#include "batch/Batch.h"
#include "convert/Conversions.h"

// How the front ends' jobs are converted: the one converter of the window's run and of tarnvell-cli.
namespace tarnvell::batch {

// What a job converts with: its type and the options it was given.
struct JobConversion {
    ConversionType type;
    ConversionOptions options;
};

// The converter for runBatch's workers: job `k` of `jobs` converted by `conversions[k]` (runConversion) into
// the target the batch gives it. It keeps nothing between jobs, so every worker can use it: each conversion
// holds what it reads and lets it go as it returns. A source that is a pipe (a FIFO, `/dev/stdin` fed by one,
// a process substitution) is read whole first, as the job's type reads, whatever its name. Both lists are
// read while a conversion runs, so they must last until the batch has returned, and, for a batch that was
// abandoned, until the process ends.
ConvertJob converterFor(const std::vector<BatchJob>& jobs, const std::vector<JobConversion>& conversions);

}  // namespace tarnvell::batch
