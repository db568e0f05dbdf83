#pragma once

#include <algorithm>
#include <cstddef>

#include "imaging/io/Streams.h"

namespace tarnvell::test {

// A memory stream that stores the first `room` bytes written to it, then nothing: a full disk for the
// writers under test.
class FullStream final : public TMemoryStream {
public:
    explicit FullStream(std::size_t room) : room_(room) {}
    std::size_t write(const void* buffer, std::size_t count) override {
        const std::size_t n = std::min(count, room_);
        room_ -= n;
        return n == 0 ? 0 : TMemoryStream::write(buffer, n);
    }

private:
    std::size_t room_;
};

}  // namespace tarnvell::test
