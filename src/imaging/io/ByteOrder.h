#pragma once

#include <cstddef>
#include <cstdint>

// Little-endian fields of the file formats we read and write (BMP, ICO, metafiles, TIFF), at an offset
// from the start of a header. Callers have checked that the bytes lie inside their buffer.
namespace tarnvell {

inline std::uint16_t get16le(const std::uint8_t* bytes, std::size_t offset = 0) {
    return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

inline std::uint32_t get32le(const std::uint8_t* bytes, std::size_t offset = 0) {
    return std::uint32_t{bytes[offset]} | std::uint32_t{bytes[offset + 1]} << 8 |
           std::uint32_t{bytes[offset + 2]} << 16 | std::uint32_t{bytes[offset + 3]} << 24;
}

// Stores the low 16 bits of `value`.
inline void put16le(std::uint8_t* bytes, std::size_t offset, std::uint32_t value) {
    bytes[offset] = static_cast<std::uint8_t>(value);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline void put32le(std::uint8_t* bytes, std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace tarnvell
