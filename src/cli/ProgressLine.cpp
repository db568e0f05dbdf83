/*
 * Keeps one status line rewritten in place with a carriage return, and remembers its length so
 * that a later write can blank what is left of it. Lines that must stay first erase it, then bring
 * it back below.
 */
#include "cli/ProgressLine.h"

namespace tarnvell::cli {

// now_ is declared before showFrom_, so the moved-in clock can already be called here.
ProgressLine::ProgressLine(std::FILE* out, bool enabled, std::size_t total, Clock::duration delay, Now now)
    : out_(out), enabled_(enabled), total_(total), now_(std::move(now)), showFrom_(now_() + delay) {}

void ProgressLine::update(std::size_t done) {
    // Until a draw succeeds drawn_ stays false, so a repeated count can still appear after the
    // delay.
    if (done == done_ && drawn_) return;
    done_ = done;
    drawn_ = false;
    if (!enabled_ || now_() < showFrom_) return;
    draw();
}

void ProgressLine::print(const std::string& line) {
    const bool wasShown = shownLength_ != 0;
    clear();
    std::fprintf(out_, "%s\n", line.c_str());
    if (wasShown) draw();
    std::fflush(out_);
}

void ProgressLine::clear() {
    if (shownLength_ == 0) return;
    std::fprintf(out_, "\r%*s\r", static_cast<int>(shownLength_), "");
    std::fflush(out_);
    shownLength_ = 0;
    drawn_ = false;
}

void ProgressLine::draw() {
    std::string line = std::to_string(done_) + " of " + std::to_string(total_) + " done";
    const std::size_t length = line.size();
    // Blanks over the rest of a longer earlier line: plain "\r" and spaces work on every terminal.
    if (length < shownLength_) line.append(shownLength_ - length, ' ');
    std::fprintf(out_, "\r%s", line.c_str());
    std::fflush(out_);
    shownLength_ = length;
    drawn_ = true;
}

}  // namespace tarnvell::cli
