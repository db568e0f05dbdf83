#include "cli/ProgressLine.h"

namespace tarnvell::cli {

ProgressLine::ProgressLine(std::FILE* out, bool enabled, std::size_t total, Clock::duration delay)
    : out_(out), enabled_(enabled), total_(total), showFrom_(Clock::now() + delay) {}

void ProgressLine::update(std::size_t done) {
    if (!enabled_ || Clock::now() < showFrom_) return;
    if (done == lastDone_ && shownLength_ != 0) return;
    lastDone_ = done;
    std::string line = "converted " + std::to_string(done) + " of " + std::to_string(total_);
    const std::size_t length = line.size();
    // Blanks over the rest of a longer earlier line: plain "\r" and spaces work on every terminal.
    if (length < shownLength_) line.append(shownLength_ - length, ' ');
    std::fprintf(out_, "\r%s", line.c_str());
    std::fflush(out_);
    shownLength_ = length;
}

void ProgressLine::clear() {
    if (shownLength_ == 0) return;
    std::fprintf(out_, "\r%*s\r", static_cast<int>(shownLength_), "");
    std::fflush(out_);
    shownLength_ = 0;
}

}  // namespace tarnvell::cli
