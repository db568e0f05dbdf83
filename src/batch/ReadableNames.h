#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnvell::batch {

// The length of the well-formed UTF-8 character at text[at] (ASCII included), or 0 when there is none
// (overlong forms, surrogates and code points beyond U+10FFFF are none).
std::size_t utf8Length(std::string_view text, std::size_t at);

// A file name (or a text that holds one, such as a message quoting a path) as a person can read it, in
// UTF-8. A Linux name is bytes: each part between "/" (or '"', around a path in a message) that is UTF-8
// stays as it is; a part that is not is decoded as GB18030 (names from archives made on Chinese Windows)
// when that takes all of it, and otherwise shows its valid UTF-8 as it is and every other byte as "\xNN".
std::string readableName(std::string_view bytes);

}  // namespace tarnvell::batch
