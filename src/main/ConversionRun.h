#pragma once

#include <QObject>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "main/JobModel.h"

namespace tarnvell {

// The row whose conversion failed first, and why: the failure's message and, where its fixed text leaves it
// out ("Stream write error"), the system's reason in the user's language ("No space left on device").
struct RunFailure {
    int row = 0;
    std::string message;
    std::string cause{};
};

// How far a run has come: the rows settled (converted or failed) of the rows it converts, and the bytes of
// their sources (each row counting its source's size at the start, at least one byte).
struct RunProgress {
    std::size_t settled = 0;
    std::size_t total = 0;
    std::uint64_t bytesDone = 0;
    std::uint64_t bytesTotal = 0;
};

// The window's run over the job list. It takes the rows in list order: a row that is "已转换" is skipped,
// every other row is converted. The rows convert
// side by side, one a processor, on threads of their own, through the batch engine: each into a temporary
// file renamed over its target in list order, so that the outcome is that of converting them one after the
// other and no target is ever left half-written; a missing target folder is made, with its parents. A
// row is marked "已转换" as soon as its target is in place, and a row that fails is marked failed with its
// error box's text. The first failure ends the run: the rows before it stay converted, every later row
// stays as it was; asked to go on past failures (tarnvell-cli's -k), the run converts every row.
//
// Everything the window hears of the run (the rows' statuses, the progress, the end) comes on the GUI
// thread, through its event loop; the rows must not change while the run lasts.
class ConversionRun {
public:
    struct Handlers {
        std::function<void(const RunProgress& progress)> progress;  // several times a second
        std::function<void(const RunFailure& failure)> rowFailed;   // each failed row, in list order
        // The run is over; `failure` is its first failed row, if any.
        std::function<void(const std::optional<RunFailure>& failure)> finished;
    };

    ConversionRun(JobModel& rows, Handlers handlers);
    // Stops a run under way and waits for the rows it is converting (a few seconds at most: see stop).
    ~ConversionRun();
    ConversionRun(const ConversionRun&) = delete;
    ConversionRun& operator=(const ConversionRun&) = delete;

    // Starts a run over the rows as they stand and returns how many rows it converts; with none, nothing
    // happens. With `keepGoing` a failed row does not end the run.
    std::size_t start(bool keepGoing = false);
    // No further row starts; the rows under way finish and are marked, then the run ends without failure
    // (unless one of them fails). A row still converting two seconds after the stop (its source's read
    // never returns: a share whose server stopped) is given up on: its temporary file is removed, it stays
    // pending, and the run ends; its thread is left blocked (batch::workersStillRunning).
    void stop();
    bool running() const { return thread_.joinable(); }

    // For tests that hold a run under way: called on a worker's thread just before a row converts, with
    // the row's index (nullptr: none). Set it while no run lasts.
    static void setBeforeConversion(std::function<void(int row)> hook);
    bool stopping() const { return running() && thread_.get_stop_token().stop_requested(); }

private:
    void ended(const std::optional<RunFailure>& failure);

    JobModel& rows_;
    Handlers handlers_;
    QObject receiver_;     // what the run's thread posts to; its posts go with it
    std::jthread thread_;  // last: joined before the receiver goes
};

}  // namespace tarnvell
