#pragma once

#include <string>

namespace tarnvell {

// The text a front end shows for a failure's message, as the application's error box shows it: the message
// with "." appended when it is not empty and its last byte's code is above that of "." (so a message ending
// in a letter, a digit or a multi-byte character gets one; one ending in ".", a blank, ")" or "!" does not).
// The window and the command-line tool show failures alike.
std::string errorBoxText(const std::string& message);

}  // namespace tarnvell
