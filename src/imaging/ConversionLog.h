#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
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
    // Distinct warnings listed at most; a source damaged all through may give thousands.
    static constexpr std::size_t kMaxWarnings = 20;

    // Opens the log of this thread; it records until it goes. Logs nest: the newest records.
    ConversionLog();
    ~ConversionLog();
    ConversionLog(const ConversionLog&) = delete;
    ConversionLog& operator=(const ConversionLog&) = delete;

    // The warnings in the order they came, each text once; past kMaxWarnings a last line says how many
    // more there were.
    std::vector<std::string> warnings() const;
    std::uint64_t bytesRead() const;

    // Notes a warning in this thread's open log; nothing when none is open.
    static void warn(const std::string& text);
    // Counts `bytes` read from the file that `file` names (its device and inode, say) in this thread's open
    // log. A file opened again (a picture loaded by its extension, then read as an icon) counts once, as far
    // as the furthest reading went.
    static void countRead(const std::string& file, std::uint64_t bytes);

private:
    std::vector<std::string> warnings_;
    std::size_t unlisted_ = 0;                        // warnings that came once the list was full
    std::map<std::string, std::uint64_t> bytesRead_;  // by file
    ConversionLog* outer_;
};

}  // namespace tarnvell
