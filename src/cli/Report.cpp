/*
 * Turns job outcomes into text: a JSON line per job for the report, a failure message for the
 * terminal and a closing summary. Text bound for the report is flattened by oneLine and then
 * encoded by batch::jsonByteString, while terminal text goes through visibleLine, which also
 * escapes control characters. The functions keep no state, so they can be called in any order.
 */
#include "cli/Report.h"

#include <cstdint>
#include <cstdio>

#include "batch/ErrorBoxText.h"
#include "batch/JobListFile.h"
#include "cli/Quoting.h"
#include "imaging/io/Errors.h"

namespace tarnvell::cli {

namespace {

// Steps are of 1000, not 1024: 999 gives "999 B", 1500 gives "1.5 kB" and 2500000 gives "2.5 MB".
// The unit stops at the last entry, so 5000 TB stays "5000.0 TB" instead of reading past the
// array.
std::string sizeText(std::uint64_t bytes) {
    const char* units[] = {"kB", "MB", "GB", "TB"};
    if (bytes < 1000) return std::to_string(bytes) + " B";
    double value = static_cast<double>(bytes) / 1000;
    std::size_t unit = 0;
    while (value >= 1000 && unit + 1 < std::size(units)) {
        value /= 1000;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

}  // namespace

const char* statusText(batch::JobStatus status) {
    switch (status) {
    case batch::JobStatus::Converted:
        return "converted";
    case batch::JobStatus::Skipped:
        return "skipped";
    case batch::JobStatus::Failed:
        return "failed";
    // Leaves the switch for the return below, which also answers for a value that no case names.
    case batch::JobStatus::NotStarted:
        break;
    }
    return "not started";
}

std::string oneLine(const std::string& text) {
    std::string line;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '\r' && text[at] != '\n') {
            line += text[at];
            continue;
        }
        if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
        line += ' ';
    }
    return line;
}

std::string failureMessage(const batch::JobOutcome& outcome) {
    const std::string message = oneLine(outcome.message);
    return outcome.cause.empty() ? message : message + " (" + oneLine(outcome.cause) + ")";
}

std::string failureText(const batch::JobOutcome& outcome) {
    // The full stop of the message alone, after the cause: "Stream write error (No space left on device)."
    std::string text = errorBoxText(visibleLine(outcome.message));
    if (outcome.cause.empty()) return text;
    // The stop is taken off before the cause is added and put back behind the parenthesis. A
    // message ending in "!" gets none from errorBoxText, so none follows the cause either.
    const bool stop = !text.empty() && text.back() == '.';
    if (stop) text.pop_back();
    return text + " (" + visibleLine(outcome.cause) + ")" + (stop ? "." : "");
}

// The object is built by hand, so each piece brings its own comma, and listLine decides only how
// it opens. The line break is part of the result.
std::string reportLine(const batch::BatchJob& job, const batch::JobOutcome& outcome, std::size_t listLine) {
    std::string line = listLine == 0 ? "{" : "{\"line\":" + std::to_string(listLine) + ",";
    line += "\"source\":" + batch::jsonByteString(job.source) +
            ",\"target\":" + (job.targetBelow.empty() ? "null" : batch::jsonByteString(job.target())) +
            ",\"status\":\"" + statusText(outcome.status) + "\"";
    if (outcome.status == batch::JobStatus::Failed)
        line += ",\"message\":" + batch::jsonByteString(failureMessage(outcome));
    line += ",\"warnings\":[";
    for (std::size_t i = 0; i < outcome.warnings.size(); ++i)
        line += (i == 0 ? "" : ",") + batch::jsonByteString(oneLine(outcome.warnings[i]));
    line += "]";
    char milliseconds[32];
    // Dividing by 1000 keeps the fraction: a count of 1234 is written as 1.234.
    std::snprintf(milliseconds, sizeof milliseconds, "%.3f",
                  static_cast<double>(outcome.time.count()) / 1000);
    line += ",\"bytes_in\":" + std::to_string(outcome.bytesIn) +
            ",\"bytes_out\":" + std::to_string(outcome.bytesOut) + ",\"milliseconds\":" + milliseconds +
            "}\n";
    return line;
}

std::string summaryLine(const std::vector<batch::JobOutcome>& outcomes, std::chrono::nanoseconds elapsed) {
    // Indexed by the status value, so the enumerators must stay within 0 to 3; a further status
    // needs a larger array.
    std::size_t counts[4] = {};
    std::size_t warnings = 0;
    std::uint64_t bytesIn = 0;
    std::uint64_t bytesOut = 0;
    for (const batch::JobOutcome& outcome : outcomes) {
        ++counts[static_cast<std::size_t>(outcome.status)];
        warnings += outcome.warnings.size();
        bytesIn += outcome.bytesIn;
        bytesOut += outcome.bytesOut;
    }
    const auto count = [&](batch::JobStatus status) {
        return std::to_string(counts[static_cast<std::size_t>(status)]);
    };
    char seconds[32];
    // The conversion to a double duration gives seconds with their fraction: 1500000000 ns prints
    // as "1.50 s".
    std::snprintf(seconds, sizeof seconds, "%.2f s", std::chrono::duration<double>(elapsed).count());
    return count(batch::JobStatus::Converted) + " converted, " + count(batch::JobStatus::Skipped) +
           " skipped, " + count(batch::JobStatus::Failed) + " failed, " +
           count(batch::JobStatus::NotStarted) + " not started, " + std::to_string(warnings) +
           (warnings == 1 ? " warning; " : " warnings; ") + sizeText(bytesIn) + " in, " + sizeText(bytesOut) +
           " out; " + seconds;
}

}  // namespace tarnvell::cli
