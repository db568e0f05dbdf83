#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "batch/Batch.h"

namespace tarnvell::cli {

// "converted", "skipped", "failed" or "not started".
const char* statusText(batch::JobStatus status);

// `text` as a JSON string, quotes included. Bytes that are not UTF-8 become "\udcXX" escapes (XX the
// byte), the form in which Python's "surrogateescape" reads them back to the same bytes.
std::string jsonString(const std::string& text);

// One line of the --report file: a JSON object with source, target, status, message (for a failure only),
// bytes_in, bytes_out and milliseconds, and a line break.
std::string reportLine(const batch::BatchJob& job, const batch::JobOutcome& outcome);

// The line that ends a batch on a terminal: how many jobs ended which way, the bytes read and written,
// and `elapsed`.
std::string summaryLine(const std::vector<batch::JobOutcome>& outcomes, std::chrono::nanoseconds elapsed);

}  // namespace tarnvell::cli
