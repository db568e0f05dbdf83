/*
 * Bytes written collect in pending_, which sits directly after filePosition_, the underlying
 * file's own offset; destruction does not flush, so the caller must call flush() last.
 */
#include "convert/GatheredWrites.h"

#include <algorithm>
#include <stdexcept>

namespace tarnvell {

GatheredWrites::GatheredWrites(TStream& file, std::size_t blockBytes)
    : file_(file), blockBytes_(blockBytes), filePosition_(file.position()) {
    // Zero would make the remainder in write() divide by zero.
    if (blockBytes_ == 0) throw std::invalid_argument("GatheredWrites: a block holds at least one byte");
    pending_.reserve(blockBytes_);
}

std::size_t GatheredWrites::read(void* buffer, std::size_t count) {
    flush();
    const std::size_t n = file_.read(buffer, count);
    filePosition_ += static_cast<std::int64_t>(n);
    return n;
}

std::size_t GatheredWrites::write(const void* buffer, std::size_t count) {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    std::size_t left = count;
    while (left > 0) {
        // Room is counted from the file offset: with 8-byte blocks at position 6, a 5-byte write
        // flushes after 2 bytes and leaves 3 pending.
        const std::size_t room =
            blockBytes_ - static_cast<std::size_t>(position() % std::int64_t(blockBytes_));
        const std::size_t taken = std::min(room, left);
        pending_.insert(pending_.end(), bytes, bytes + taken);
        bytes += taken;
        left -= taken;
        if (taken == room) flush();
    }
    return count;
}

std::int64_t GatheredWrites::position() const {
    return filePosition_ + static_cast<std::int64_t>(pending_.size());
}

void GatheredWrites::seek(std::int64_t offset) {
    flush();
    file_.seek(offset);
    filePosition_ = offset;
}

std::int64_t GatheredWrites::size() const {
    // Pending bytes may extend past the file's present end or lie within it.
    return std::max(file_.size(), position());
}

void GatheredWrites::flush() {
    if (pending_.empty()) return;
    file_.writeBuffer(pending_);
    // Advancing by what pending_ held before clearing it leaves position() unchanged by a flush.
    filePosition_ += static_cast<std::int64_t>(pending_.size());
    pending_.clear();
}

}  // namespace tarnvell
