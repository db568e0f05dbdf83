#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "convert/Conversions.h"

// The job list as a file, the same for the window and tarnvell-cli: one job a line, each a JSON object
// (docs/formats.md). Names are the file system's bytes; a byte that is not part of UTF-8 is written as the
// escape "\udcXX" (XX the byte), which reads back to the same byte. No Qt.
namespace tarnvell::batch {

// One job of a list file, as the window's row holds it.
struct ListedJob {
    std::string source;        // the source's path
    std::string targetFolder;  // the folder the target goes to
    std::string subfolder;     // below targetFolder: "" or names ending in "/"
    std::string targetName;    // the target's base name, without extension
    ConversionType type = ConversionType::BmpToTiff;
    int quality = 0;  // 1 to 100 for a type that takes a quality, 0 otherwise
    bool converted = false;
    // Why the job's last conversion failed, as the error box said it; empty when it has not failed. A failed
    // job is pending.
    std::string failure{};

    bool operator==(const ListedJob&) const = default;
};

// A list that cannot be read, or a line of it that is not a job. what() is the line and the reason:
// "line 3: no field "type"", or the reason alone for the file as a whole (line 0).
class JobListError : public std::runtime_error {
public:
    JobListError(int line, const std::string& reason);
    int line() const { return line_; }
    const std::string& reason() const { return reason_; }

private:
    int line_;
    std::string reason_;
};

// The status texts of a job in the file, the window's own.
inline constexpr const char* kListPending = "待转换";
inline constexpr const char* kListConverted = "已转换";

// The file's text for the jobs: one line each, in order, each ending in "\n".
std::string jobListText(const std::vector<ListedJob>& jobs);
// The line of one job, without its line break.
std::string jobListLine(const ListedJob& job);

// The longest line a list may hold, its line break not counted: far more than a job of the longest paths
// needs, every byte escaped.
inline constexpr std::size_t kMaxListLine = 1 << 20;

// A list read line by line as its bytes come, so that a list of any length, or one long line, needs no
// more memory than its jobs and one line. A leading UTF-8 byte-order mark, as some editors save one, is
// passed over. JobListError at the first line that is not a job ("line 3: no field "type""), that is
// longer than kMaxListLine ("line 3: longer than 1048576 bytes"), or that memory cannot hold; or for a
// list without jobs.
class JobListReader {
public:
    void add(const char* data, std::size_t size);
    // The jobs, once every byte has been added.
    std::vector<ListedJob> finish();

private:
    void takeLine();

    std::vector<ListedJob> jobs_;
    std::string line_;  // the line so far
    int number_ = 0;    // the lines taken
};

// The jobs of a list file's text, in order; JobListError at the first line that is not a job, or for a
// text without jobs. Unknown fields are passed over. As JobListReader.
std::vector<ListedJob> parseJobList(const std::string& text);

// Reads a list file line by line (JobListReader); JobListError when it cannot be read (line 0) or is not a
// list.
std::vector<ListedJob> readJobListFile(const std::string& path);

// Writes the jobs to `path` at once or not at all: into a new temporary file in the same folder, synced,
// then renamed over `path`. A file that was there keeps its permission bits; a new one gets 0666 less
// the umask. JobListError (line 0) when it cannot be written; `path` is then as it was. Returns false,
// with `path` as it was and no file of its own left, when `stopAsked` says yes before the file is in place.
bool saveJobListFile(const std::string& path, const std::vector<ListedJob>& jobs,
                     const std::function<bool()>& stopAsked = {});

// `text` as a JSON string, quotes included, for the list file and the command line's report alike: a byte
// that is not part of UTF-8 becomes "\udcXX", the form Python's "surrogateescape" reads back to the byte.
std::string jsonByteString(const std::string& text);

}  // namespace tarnvell::batch
