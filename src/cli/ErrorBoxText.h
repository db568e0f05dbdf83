#pragma once

#include <string>

namespace tarnvell::cli {

// The text the window's error box shows for an exception's message: the message with "." appended when
// it is not empty and its last byte's code is above that of "." (so a message ending in a letter, a digit
// or a multi-byte character gets one; one ending in ".", a blank, ")" or "!" does not).
std::string errorBoxText(const std::string& message);

}  // namespace tarnvell::cli
