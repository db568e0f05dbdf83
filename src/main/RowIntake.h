#pragma once

#include <QObject>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "batch/ErrorBoxText.h"
#include "main/JobRow.h"

namespace tarnvell {

// Whether the file is a job list: a name ending in ".tvlist" (in any case) that is no folder.
bool isListFile(const std::string& path);

// What the parameter group said when files arrived: it decides the type, the folder and the quality of
// their rows.
struct ArrivalSettings {
    std::optional<ConversionType> preferred;  // the selected type
    std::string folderBox;                    // the target folder box's folder, as bytes ("" for none)
    int quality = 0;                          // the slider's position
    std::string decimalPoint = ".";           // of the size texts
};

// Files that arrived together. The list files are opened first, each whole or not at all; every other file
// and every file below a folder becomes a row by the arrival rules (batch::arrivalType and the rest).
struct IntakeRequest {
    std::vector<std::string> lists;
    std::vector<std::string> files;
    bool nameMissing = false;  // files that are not there are named in a message (the command line)
    ArrivalSettings settings;
};

// The rows already in the list, whose sources and targets no arriving row may write.
struct TakenPaths {
    std::vector<std::string> sources;     // paths
    std::vector<std::string> targetKeys;  // pathKey of each target
};

// What the window says once the rows have come, in this order: the boxes of the lists that could not be
// opened and of the files and folders that could not be read, then the files no type reads, then the names
// that lead nowhere.
struct IntakeNotes {
    struct Box {
        bool listNotOpened = false;  // a list file: `file` and why (`failure.message`)
        std::string file;
        FailureText failure;
    };
    std::vector<Box> boxes;
    std::vector<std::string> passedOver;
    std::vector<std::string> missing;
    // Arriving files given a numbered name, as their targets were taken: how many, and the first name given.
    std::size_t numbered = 0;
    std::string firstNumbered;
};

// Rows arriving in batches, made by plain code: the rows of a request in order, each with pathKey of its
// target and its size text, handed to `batch` a few thousand at a time; `progress` says how many of how many
// are made (0 of 0 while folders are walked). Nothing is added twice: each file gets the first free name
// against the taken paths and the rows before it. Asked to stop, it ends before its next row.
struct IntakeSink {
    std::function<void(std::vector<JobRow>& rows, std::vector<std::string>& keys)> batch;
    std::function<void(std::size_t made, std::size_t total)> progress;
};
IntakeNotes makeRows(const IntakeRequest& request, const TakenPaths& taken, const IntakeSink& sink,
                     std::stop_token stop);

// The window's intake: makeRows on a thread of its own, its batches, progress and end handed to the GUI
// thread, which alone touches the model. A batch is handed over only once the GUI thread has taken the one
// before, so that the GUI thread's timers and input come between two batches (Qt delivers the calls posted
// to it one after the other, so a backlog of batches would be one long stall). Stopped, it hands over
// nothing more, not even a batch already made.
class RowIntake {
public:
    struct Handlers {
        std::function<void(std::vector<JobRow> rows, std::vector<std::string> keys)> rows;
        std::function<void(std::size_t made, std::size_t total)> progress;
        std::function<void(const IntakeNotes& notes, bool stopped)> finished;
    };

    explicit RowIntake(Handlers handlers);
    // Stops an intake under way and waits for its thread.
    ~RowIntake();
    RowIntake(const RowIntake&) = delete;
    RowIntake& operator=(const RowIntake&) = delete;

    void start(IntakeRequest request, TakenPaths taken);
    void stop();
    bool running() const { return thread_.joinable(); }
    bool stopping() const { return running() && thread_.get_stop_token().stop_requested(); }

    // For tests that hold an intake under way: called on the intake's thread before each row is made,
    // with the row's place in the request, once the rows before it are handed over (nullptr: none). Set it
    // while no intake lasts.
    static void setBeforeRow(std::function<void(std::size_t row)> hook);

private:
    Handlers handlers_;
    std::mutex mutex_;
    std::condition_variable_any taken_;  // the GUI thread took the batch handed over
    bool batchAwaited_ = false;          // a batch is on its way to the GUI thread
    QObject receiver_;                   // what the intake's thread posts to; its posts go with it
    std::jthread thread_;                // last: joined before the receiver goes
};

}  // namespace tarnvell
