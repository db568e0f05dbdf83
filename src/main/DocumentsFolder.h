#pragma once

#include <string>

#include "imaging/io/Errors.h"

namespace tarnvell {

// The documents-folder lookup's failure, e.g. "Invalid data type for 'Personal'".
class ERegistryException : public Exception {
    using Exception::Exception;
};

inline constexpr const char* kRegistryInvalidType = "Invalid data type for '%s'";

// The user's documents folder as the desktop names it: XDG_DOCUMENTS_DIR in
// $XDG_CONFIG_HOME/user-dirs.dirs (~/.config/user-dirs.dirs by default). A value "$HOME/..." is taken
// relative to the home folder, any other quoted value as written. A missing file or entry gives the empty
// text; a value that is not a quoted string raises ERegistryException "Invalid data type for 'Personal'".
std::string documentsFolder();

}  // namespace tarnvell
