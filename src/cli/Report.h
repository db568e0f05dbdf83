#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "batch/Batch.h"

namespace tarnvell::cli {

// "converted", "skipped", "failed" or "not started".
const char* statusText(batch::JobStatus status);

// The text on one line: each line break inside it (CR, LF, CR LF) becomes a space.
std::string oneLine(const std::string& text);

// A failed job's message on one line, with the cause that its fixed text leaves out in parentheses:
// "Stream write error (No space left on device)".
std::string failureMessage(const batch::JobOutcome& outcome);
// The same as standard error shows it, with the error box's full stop: "Stream write error (No space left
// on device)."; a control character or a byte that is not UTF-8 in it (in a name it quotes) is a visible
// escape (visibleLine).
std::string failureText(const batch::JobOutcome& outcome);

// One line of the --report file: a JSON object with source, target (null for a folder that could not be
// read), status, message (for a failure only), warnings (an array, empty for a sound source), bytes_in,
// bytes_out and milliseconds, and a line break. A job of a --list file is named by its line there first
// (`listLine`, from 1; 0: none).
std::string reportLine(const batch::BatchJob& job, const batch::JobOutcome& outcome,
                       std::size_t listLine = 0);

// The line that ends a batch on a terminal: how many jobs ended which way, the warnings, the bytes read and
// written, and `elapsed`.
std::string summaryLine(const std::vector<batch::JobOutcome>& outcomes, std::chrono::nanoseconds elapsed);

}  // namespace tarnvell::cli
