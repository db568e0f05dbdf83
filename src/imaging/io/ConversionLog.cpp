/*
 * Keeps a per-thread chain of logs, linked through outer_ with the newest at its head, so the
 * static warn and countRead reach the innermost log without being handed one.
 */
#include "imaging/io/ConversionLog.h"

namespace tarnvell {

namespace {
thread_local ConversionLog* openLog = nullptr;
}

ConversionLog::ConversionLog() : outer_(openLog) {
    openLog = this;
}

// Makes the enclosing log current again, so nested logs must go in reverse order of construction,
// on the thread that made them.
ConversionLog::~ConversionLog() {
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
    if (log->warnings_.size() < kMaxWarnings)
        log->warnings_.push_back(text);
    else
        ++log->unlisted_;
}

std::uint64_t ConversionLog::bytesRead() const {
    return bytesRead_;
}

void ConversionLog::countRead(std::uint64_t bytes) {
    if (openLog != nullptr) openLog->bytesRead_ += bytes;
}

}  // namespace tarnvell
