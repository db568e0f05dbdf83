#pragma once

// What every fuzz target shares: the expected failures of the image layer are the loaders' answers to bad
// input and end the run quietly; anything else (another exception, a crash, a sanitizer report) is a bug.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/Errors.h"

namespace tarnvell::fuzz {

inline std::vector<std::uint8_t> bytesOf(const std::uint8_t* data, std::size_t size) {
    return std::vector<std::uint8_t>(data, data + size);
}

// Runs the body; our own exceptions are the loaders' refusals and are expected.
template <typename Body>
void expectLoadedOrRefused(Body body) {
    try {
        body();
    } catch (const tarnvell::Exception&) {
    }
}

}  // namespace tarnvell::fuzz
