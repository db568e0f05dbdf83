#include "batch/JobConversions.h"

namespace tarnvell::batch {

ConvertJob converterFor(const std::vector<BatchJob>& jobs, const std::vector<JobConversion>& conversions) {
    return [&jobs, &conversions](std::size_t k, const TargetFile& target) {
        runConversion(conversions[k].type, jobs[k].source, target, conversions[k].options);
    };
}

}  // namespace tarnvell::batch
