/*
 * Keeps a stack of logs for each thread, linked through outer_, with openLog at the newest. The
 * static calls record into that one alone, so an outer log gets nothing noted while an inner one
 * is open.
 */
#include "imaging/ConversionLog.h"

#include <algorithm>

namespace tarnvell {

namespace {
thread_local ConversionLog* openLog = nullptr;
}

ConversionLog::ConversionLog() : outer_(openLog) {
    openLog = this;
}

ConversionLog::~ConversionLog() {
    // Correct only if logs go in the reverse order of their making, on the thread that made them.
    openLog = outer_;
}

std::vector<std::string> ConversionLog::warnings() const {
    std::vector<std::string> list = warnings_;
    if (unlisted_ > 0) list.push_back(std::to_string(unlisted_) + " more warnings");
    return list;
}

void ConversionLog::warn(const std::string& text) {
    ConversionLog* log = openLog;
    if (log == nullptr) return;
    // A reader that runs twice over the same bytes (a header read, then the whole file) says it once.
    if (std::find(log->warnings_.begin(), log->warnings_.end(), text) != log->warnings_.end()) return;
    // Texts past the limit are not kept, so one of them noted twice adds 2 to unlisted_.
    if (log->warnings_.size() < kMaxWarnings)
        log->warnings_.push_back(text);
    else
        ++log->unlisted_;
}

std::uint64_t ConversionLog::bytesRead() const {
    std::uint64_t total = 0;
    for (const auto& [file, bytes] : bytesRead_)
        total += bytes;
    return total;
}

void ConversionLog::countRead(const std::string& file, std::uint64_t bytes) {
    if (openLog == nullptr) return;
    std::uint64_t& counted = openLog->bytesRead_[file];
    // Readings of 100, 40 and 250 bytes leave 250, not 390.
    counted = std::max(counted, bytes);
}

}  // namespace tarnvell
