#include "batch/ErrorBoxText.h"

namespace tarnvell {

std::string errorBoxText(const std::string& message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
    return message;
}

}  // namespace tarnvell
