#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/io/ByteOrder.h"

// Little-endian fields of a file that a test lays out, or reads back, byte by byte. A field that would
// lie past the end of the bytes is a fault of the test and throws std::out_of_range.
namespace tarnvell::testing {

inline void put16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    (void)bytes.at(at + 1);
    put16le(bytes.data(), at, value);
}

inline void put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    (void)bytes.at(at + 3);
    put32le(bytes.data(), at, value);
}

inline std::uint32_t get32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    (void)bytes.at(at + 3);
    return get32le(bytes.data(), at);
}

}  // namespace tarnvell::testing
