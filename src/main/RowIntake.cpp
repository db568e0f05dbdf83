/*
 * Turns arriving job lists, files and folders into rows on a background thread and feeds them to
 * the GUI thread in batches. makeRows first gathers candidates in order, so the total is known
 * before the first row, then builds each row and passes it through a Batcher to the sink.
 * RowIntake's sink posts to the GUI thread and holds a batch back, by a mutex-guarded flag, until
 * the one before is taken. The loops and that wait both watch the thread's stop token.
 */
#include "main/RowIntake.h"

#include <sys/stat.h>

#include <chrono>
#include <unordered_set>
#include <utility>

#include "batch/Intake.h"
#include "batch/JobListFile.h"
#include "imaging/io/Errors.h"
#include "imaging/io/Messages.h"
#include "imaging/io/Paths.h"
#include "main/SizeText.h"
#include "main/TargetMarks.h"
#include "main/WindowTexts.h"

namespace tarnvell {

namespace {

std::function<void(std::size_t row)> beforeRow;

// Any failure of stat counts as absent, so a link whose target is gone does not exist here.
bool exists(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0;
}

bool isFolder(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

JobRow listedRow(const batch::ListedJob& job) {
    JobRow row;
    row.sourceFolder = extractFilePath(job.source);
    row.sourceName = extractFileName(job.source);
    row.targetFolder = job.targetFolder;
    row.subfolder = job.subfolder;
    row.targetName = job.targetName;
    row.type = job.type;
    row.quality = job.quality;
    row.converted = job.converted;
    row.failure = job.failure;
    return row;
}

// One row to make, or a file or folder that could not be read, in its place in the order.
struct Candidate {
    enum class Kind { Listed, File, Unreadable } kind;
    std::string path{};       // File, Unreadable: the path; Listed: empty
    std::string subfolder{};  // File: below its dropped folder
    std::string failure{};    // Unreadable: the message
    std::size_t listed = 0;   // Listed: the job's place among the listed jobs
};

// Hands over what is made: every 2048 rows, every 50 milliseconds, and before the test's hook.
class Batcher {
public:
    explicit Batcher(const IntakeSink& sink) : sink_(sink) {}

    void add(JobRow row, std::string key) {
        rows_.push_back(std::move(row));
        keys_.push_back(std::move(key));
    }
    // The sink may move the vectors' contents away; clearing puts them back into a known state.
    // Progress goes out even when no row is waiting.
    void flush(std::size_t made, std::size_t total) {
        if (!rows_.empty()) sink_.batch(rows_, keys_);
        rows_.clear();
        keys_.clear();
        sink_.progress(made, total);
        last_ = std::chrono::steady_clock::now();
    }
    void flushWhenDue(std::size_t made, std::size_t total) {
        constexpr std::size_t kRows = 2048;
        constexpr auto kInterval = std::chrono::milliseconds(50);
        // The interval counts from the end of the last flush, so time spent waiting inside the
        // sink is not part of it. 300 rows go out once 50 ms have passed, 2048 rows at once.
        if (rows_.size() >= kRows || std::chrono::steady_clock::now() - last_ >= kInterval)
            flush(made, total);
    }

private:
    const IntakeSink& sink_;
    std::vector<JobRow> rows_;
    std::vector<std::string> keys_;
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

}  // namespace

// Only A to Z in the path are folded, so kListSuffix must be lower case: "Jobs.TVLIST" matches,
// while a path that is just the suffix is too short.
bool isListFile(const std::string& path) {
    const std::string suffix = std::string(".") + text::kListSuffix;
    if (path.size() <= suffix.size()) return false;
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        const char c = path[path.size() - suffix.size() + i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != suffix[i]) return false;
    }
    return !isFolder(path);
}

IntakeNotes makeRows(const IntakeRequest& request, const TakenPaths& taken, const IntakeSink& sink,
                     std::stop_token stop) {
    IntakeNotes notes;
    std::vector<std::string> lists = request.lists, files;
    for (const std::string& path : request.files) {
        if (request.nameMissing && !exists(path))
            notes.missing.push_back(path);
        else if (isListFile(path))
            lists.push_back(path);
        else
            files.push_back(path);
    }

    // What to make, in order: the lists' rows, then each file and the files below each folder.
    std::vector<batch::ListedJob> listed;
    std::vector<Candidate> candidates;
    for (const std::string& list : lists) {
        if (stop.stop_requested()) return notes;
        try {
            std::vector<batch::ListedJob> jobs = batch::readJobListFile(list);
            for (batch::ListedJob& job : jobs) {
                candidates.push_back({Candidate::Kind::Listed, {}, {}, {}, listed.size()});
                listed.push_back(std::move(job));
            }
        } catch (const batch::JobListError& e) {
            notes.boxes.push_back({true, list, {e.what(), {}, 0}});
        }
    }
    if (!files.empty()) sink.progress(0, 0);
    const auto stopAsked = [&] { return stop.stop_requested(); };
    for (const std::string& path : files) {
        if (stop.stop_requested()) return notes;
        if (isFolder(path)) {
            for (batch::FolderEntry& entry :
                 batch::entriesBelow(path, batch::someTypeReads, stopAsked).entries) {
                if (entry.failure.empty())
                    candidates.push_back(
                        {Candidate::Kind::File, std::move(entry.path), std::move(entry.subfolder)});
                else
                    candidates.push_back({Candidate::Kind::Unreadable,
                                          entry.path,
                                          {},
                                          formatMessage(msg::FOpenError, entry.path, entry.failure)});
            }
        } else if (batch::arrivalType(path, request.settings.preferred)) {
            candidates.push_back({Candidate::Kind::File, path, {}});
        } else {
            notes.passedOver.push_back(path);
        }
    }

    // The rows, each file named so that it replaces nothing on disk and no path of the rows before it.
    PathKeys keys;
    std::unordered_set<std::string> takenKeys(taken.targetKeys.begin(), taken.targetKeys.end());
    for (const std::string& source : taken.sources)
        takenKeys.insert(keys(source));
    const auto isTaken = [&](const std::string& key) { return takenKeys.count(key) != 0; };
    const ArrivalSettings& settings = request.settings;
    Batcher batcher(sink);
    const std::size_t total = candidates.size();
    for (std::size_t i = 0; i < total; ++i) {
        if (beforeRow) {
            batcher.flush(i, total);
            beforeRow(i);
        }
        // Rows made since the last flush are dropped here; the notes gathered so far still go
        // back.
        if (stop.stop_requested()) return notes;
        Candidate& candidate = candidates[i];
        if (candidate.kind == Candidate::Kind::Unreadable) {
            notes.boxes.push_back({false, candidate.path, {std::move(candidate.failure), {}, 0}});
            continue;
        }
        JobRow row;
        if (candidate.kind == Candidate::Kind::Listed) {
            row = listedRow(listed[candidate.listed]);
        } else {
            const std::string& source = candidate.path;
            // The optional must hold a type here: a file named directly became a candidate only
            // after this same call gave one, and a folder's entries were chosen by someTypeReads.
            // A change to either test has to keep that true.
            const ConversionType type = *batch::arrivalType(source, settings.preferred);
            row.sourceFolder = extractFilePath(source);
            row.sourceName = extractFileName(source);
            row.targetFolder = batch::arrivalTargetFolder(settings.folderBox, source);
            row.subfolder = settings.folderBox.empty() ? std::string() : candidate.subfolder;
            row.type = type;
            row.quality = conversionTypeInfo(type).takesQuality ? settings.quality : 0;
            const std::string wanted = removeFileExt(extractFileName(source));
            row.targetName = batch::freeBaseName(row.targetFolderPath(), wanted, type, isTaken);
            // The count rises with each renamed file, but the name is kept from the first: after
            // three, numbered is 3 and firstNumbered is unchanged since the first.
            if (row.targetName != wanted && notes.numbered++ == 0) notes.firstNumbered = row.targetName;
        }
        std::string key = keys(row.targetPath());
        // Both keys go in, so that no later arriving file gets a name that writes over this row's
        // source or target. A listed row's own target is not tested against the set: it keeps the
        // name from its list.
        takenKeys.insert(keys(row.sourcePath()));
        takenKeys.insert(key);
        // A listed row whose size cannot be measured shows none, and the run says what is wrong with its
        // source; an arriving file's failure is shown in its place.
        try {
            row.size = sizeText(fileSize(row.sourcePath()), settings.decimalPoint);
        } catch (...) {
            if (candidate.kind == Candidate::Kind::File)
                notes.boxes.push_back({false, candidate.path, describeFailure(std::current_exception())});
        }
        batcher.add(std::move(row), std::move(key));
        batcher.flushWhenDue(i + 1, total);
    }
    batcher.flush(total, total);
    return notes;
}

void RowIntake::setBeforeRow(std::function<void(std::size_t row)> hook) {
    beforeRow = std::move(hook);
}

RowIntake::RowIntake(Handlers handlers) : handlers_(std::move(handlers)) {}

// The members' destruction does the waiting: thread_ goes first and joins, then receiver_ goes and
// takes the calls still queued with it, a pending finished among them.
RowIntake::~RowIntake() {
    stop();
}

// Must be called on the GUI thread: the posted calls use thread_, and since they run there too,
// they cannot come before the assignment to it is done.
void RowIntake::start(IntakeRequest request, TakenPaths taken) {
    // The thread stays joinable until the posted end joins it, so a request made while a stopped
    // intake winds down is ignored too.
    if (running()) return;
    batchAwaited_ = false;  // a batch of a stopped intake may have gone undelivered
    // Runs the code on the GUI thread, unless the receiver has gone by then.
    const auto post = [this](std::function<void()> code) {
        QMetaObject::invokeMethod(&receiver_, std::move(code), Qt::QueuedConnection);
    };
    thread_ = std::jthread(
        [this, post, request = std::move(request), taken = std::move(taken)](std::stop_token stop) {
            IntakeSink sink;
            sink.batch = [&](std::vector<JobRow>& rows, std::vector<std::string>& keys) {
                {
                    std::unique_lock lock(mutex_);
                    // The wait also ends on a stop request. Without that, the destructor, joining
                    // on the GUI thread, would wait for this thread while this thread waited for
                    // the GUI thread to take a batch.
                    if (!taken_.wait(lock, stop, [this] { return !batchAwaited_; })) return;
                    batchAwaited_ = true;
                }
                post([this, rows = std::move(rows), keys = std::move(keys)]() mutable {
                    // Catches a stop asked after the batch was posted. The flag falls only once
                    // the handler has returned, so the next batch is not posted while this one is
                    // being handled.
                    if (!stopping() && handlers_.rows) handlers_.rows(std::move(rows), std::move(keys));
                    {
                        const std::lock_guard lock(mutex_);
                        batchAwaited_ = false;
                    }
                    taken_.notify_all();
                });
            };
            sink.progress = [&](std::size_t made, std::size_t total) {
                post([this, made, total] {
                    if (!stopping() && handlers_.progress) handlers_.progress(made, total);
                });
            };
            // If makeRows throws, the assignment below does not happen and the notes hold just the
            // failure's box.
            IntakeNotes notes;
            try {
                notes = makeRows(request, taken, sink, stop);
            } catch (...) {
                // No memory, or a thread that could not start: what was made stays, the failure is shown.
                notes.boxes.push_back({false, {}, describeFailure(std::current_exception())});
            }
            // Posted last, so it runs after the batches and progress calls. thread_ is joined
            // before the handler is called, so running() is false there and finished may start the
            // next intake.
            post([this, notes = std::move(notes)] {
                const bool stopped = thread_.get_stop_token().stop_requested();
                thread_.join();  // it has nothing left to do but return
                if (handlers_.finished) handlers_.finished(notes, stopped);
            });
        });
}

// Only asks, and returns at once; finished still comes, with stopped true even when the rows were
// all made but the posted end had not yet run.
void RowIntake::stop() {
    if (running()) thread_.request_stop();
}

}  // namespace tarnvell
