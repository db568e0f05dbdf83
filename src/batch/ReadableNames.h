#pragma once

#include <string>
#include <string_view>

namespace tarnvell::batch {

// A file name (or a text that holds one, such as a message quoting a path) as a person can read it, in
// UTF-8. A Linux name is bytes: each part between "/" (or '"', around a path in a message) that is UTF-8
// stays as it is; a part that is not is decoded as GB18030 (names from archives made on Chinese Windows)
// when that takes all of it, and otherwise shows its valid UTF-8 as it is and every other byte as "\xNN".
std::string readableName(std::string_view bytes);

}  // namespace tarnvell::batch
