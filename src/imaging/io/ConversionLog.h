#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarnvell {

// What one conversion noted while it ran: what it had to make up or skip in a damaged source (warnings such
// as pixel rows missing at the end of a file), and how many bytes it read from its source files. The
// readers note these where they happen, deep below the conversion, without anything passed down to them:
// whoever runs a conversion opens a log on its thread around it and reads the log afterwards. A conversion
// runs on one thread from start to end, so the log of that thread is the conversion's. Where no log is open
// (the window), nothing is kept.
class ConversionLog {
public:
    // Warnings listed at most; a source damaged all through may give thousands.
    static constexpr std::size_t kMaxWarnings = 20;

    // Opens the log of this thread; it records until it goes. Logs nest: the newest records.
    ConversionLog();
    ~ConversionLog();
    ConversionLog(const ConversionLog&) = delete;
    ConversionLog& operator=(const ConversionLog&) = delete;

    // The warnings in the order they came; past kMaxWarnings a last line says how many more there were. A
    // reader says each thing once: a warning that comes twice was noted twice.
    std::vector<std::string> warnings() const;
    std::uint64_t bytesRead() const;

    // Notes a warning in this thread's open log; nothing when none is open.
    static void warn(const std::string& text);
    // Counts `bytes` read from a source file in this thread's open log: how far one opening of it read.
    // Each opening counts, so a file opened twice counts twice.
    static void countRead(std::uint64_t bytes);

private:
    std::vector<std::string> warnings_;
    std::size_t unlisted_ = 0;  // warnings that came once the list was full
    std::uint64_t bytesRead_ = 0;
    ConversionLog* outer_;
};

}  // namespace tarnvell
