#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/io/Streams.h"

namespace tarnvell {

// A stream that gathers the writes made to it and passes them on to the file in blocks, so that a writer may
// write a row at a time without a system call per row. Each block ends at a multiple of the block size in the
// file (a write is split where a boundary falls): the page cache then takes the file in large pages of its
// own, which makes writing the file, and later replacing it, cheaper. Reads, seeks and flush() pass on what
// is gathered first. A block that the file stores short raises "Stream write error" (TStream::writeBuffer);
// the file then holds the blocks passed on before it.
class GatheredWrites final : public TStream {
public:
    // Large enough that the system calls hardly count, small enough to stay in the processor's cache.
    static constexpr std::size_t kDefaultBlockBytes = std::size_t{128} << 10;

    explicit GatheredWrites(TStream& file, std::size_t blockBytes = kDefaultBlockBytes);

    std::size_t read(void* buffer, std::size_t count) override;
    std::size_t write(const void* buffer, std::size_t count) override;
    std::int64_t position() const override;
    void seek(std::int64_t offset) override;
    std::int64_t size() const override;

    // Passes on what is still gathered; the writer's last step.
    void flush();

private:
    TStream& file_;
    std::size_t blockBytes_;
    std::int64_t filePosition_;
    std::vector<std::uint8_t> pending_;
};

}  // namespace tarnvell
