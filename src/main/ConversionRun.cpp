#include "main/ConversionRun.h"

#include <QMetaObject>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <numeric>

#include "batch/Batch.h"
#include "batch/ErrorBoxText.h"
#include "batch/JobConversions.h"
#include "convert/Conversions.h"

namespace tarnvell {

namespace {

// What the run converts: the engine's jobs, for each what it converts with, and the row it came from.
struct RunPlan {
    std::vector<batch::BatchJob> jobs;
    std::vector<batch::JobConversion> conversions;
    std::vector<int> rows;
};

// The engine's job for a row. Its target folder is made when it is missing and held open for the run; the
// subfolders a dropped folder's rows keep are made below it and entered without following a link, and the
// target's name is created in the last of them.
batch::BatchJob batchJobFor(const JobRow& row) {
    return {row.sourcePath(), row.targetFolder,
            row.subfolder + row.targetName + conversionTypeInfo(row.type).targetExtension};
}

RunPlan planFor(const JobModel& rows) {
    RunPlan plan;
    for (int index = 0; index < rows.count(); ++index) {
        const JobRow& row = rows.job(index);
        if (row.converted) continue;
        plan.jobs.push_back(batchJobFor(row));
        plan.conversions.push_back({row.type, {row.quality}});
        plan.rows.push_back(index);
    }
    return plan;
}

// The weight of each job in the progress: its source's size, at least one byte (a source that is not there
// still takes its turn).
std::vector<std::uint64_t> sourceSizes(const std::vector<batch::BatchJob>& jobs) {
    std::vector<std::uint64_t> sizes;
    sizes.reserve(jobs.size());
    for (const batch::BatchJob& job : jobs) {
        struct stat status;
        const bool known = ::stat(job.source.c_str(), &status) == 0 && status.st_size > 0;
        sizes.push_back(known ? static_cast<std::uint64_t>(status.st_size) : 1);
    }
    return sizes;
}

RunFailure failureOf(int row, const batch::JobOutcome& outcome) {
    return {row, outcome.message,
            outcome.causeNumber != 0 ? userErrorText(outcome.causeNumber) : outcome.cause};
}

std::function<void(int row)> beforeConversion;

// How long a stopped run waits for the rows under way before it gives up on them.
constexpr std::chrono::milliseconds kStopWait{2000};

}  // namespace

void ConversionRun::setBeforeConversion(std::function<void(int row)> hook) {
    beforeConversion = std::move(hook);
}

ConversionRun::ConversionRun(JobModel& rows, Handlers handlers)
    : rows_(rows), handlers_(std::move(handlers)) {}

ConversionRun::~ConversionRun() {
    stop();
}

std::size_t ConversionRun::start(bool keepGoing) {
    if (running()) return 0;
    auto plan = std::make_shared<const RunPlan>(planFor(rows_));
    if (plan->jobs.empty()) return 0;

    // Runs the code on the GUI thread, unless the receiver has gone by then.
    const auto post = [this](std::function<void()> code) {
        QMetaObject::invokeMethod(&receiver_, std::move(code), Qt::QueuedConnection);
    };
    thread_ = std::jthread([this, plan, post, keepGoing](std::stop_token stop) {
        batch::BatchSettings settings;
        settings.workers = batch::availableCores();
        settings.keepGoing = keepGoing;
        settings.stop = stop;
        // A row whose source's read never returns holds neither the stop nor the closing window.
        settings.stopWait = kStopWait;
        batch::BatchEvents events;
        const std::vector<std::uint64_t> sizes = sourceSizes(plan->jobs);
        RunProgress progress{0, plan->jobs.size(), 0, std::accumulate(sizes.begin(), sizes.end(), 0ULL)};
        // Both events come on this thread, the jobs settled first.
        events.progress = [&](std::size_t settled) {
            progress.settled = settled;
            post([this, progress] {
                if (handlers_.progress) handlers_.progress(progress);
            });
        };
        events.settled = [&](std::size_t k, const batch::JobOutcome& outcome) {
            progress.bytesDone += sizes[k];
            const int row = plan->rows[k];
            if (outcome.status == batch::JobStatus::Converted)
                post([this, row] { rows_.setConverted(row); });
            else if (outcome.status == batch::JobStatus::Failed)
                post([this, failure = failureOf(row, outcome)] {
                    if (handlers_.rowFailed) handlers_.rowFailed(failure);
                });
        };
        const auto makeConverter = [plan] {
            // The converter reads the plan: it keeps it.
            return [plan, convert = batch::converterFor(plan->jobs, plan->conversions)](
                       std::size_t k, const TargetFile& target) {
                if (beforeConversion) beforeConversion(plan->rows[k]);
                convert(k, target);
            };
        };

        std::optional<RunFailure> failure;
        try {
            const batch::BatchResult result = runBatch(plan->jobs, settings, makeConverter, events);
            if (result.firstFailure)
                failure = failureOf(plan->rows[*result.firstFailure], result.outcomes[*result.firstFailure]);
        } catch (const std::exception& e) {
            // The engine could not start at all (no descriptor, no memory): the first row fails with it.
            failure = RunFailure{plan->rows.front(), e.what()};
            post([this, first = *failure] {
                if (handlers_.rowFailed) handlers_.rowFailed(first);
            });
        }
        post([this, failure] { ended(failure); });
    });
    return plan->jobs.size();
}

void ConversionRun::stop() {
    if (running()) thread_.request_stop();
}

void ConversionRun::ended(const std::optional<RunFailure>& failure) {
    thread_.join();  // it has nothing left to do but return
    if (handlers_.finished) handlers_.finished(failure);
}

}  // namespace tarnvell
