#pragma once

#include <cstddef>
#include <string>

// How names and texts reach standard error: a name can neither split a line nor reach the terminal as a
// command. A name that holds a control character or a byte that is not UTF-8 is written the way coreutils'
// ls and mv write it, in the shell's quoting with visible escapes ('a'$'\n''b', $'\033'']0;x'$'\a'), so
// that it can still be pasted into a shell to reach the same file.
namespace tarnvell::cli {

// Whether every character of `text` is well-formed UTF-8 and none is a control character (C0, DEL, C1).
bool isPlainText(const std::string& text);

// The name in the shell's quoting with visible escapes: each run of plain characters in single quotes (a
// quote inside as '\''), each run of the rest in $'...' with \a \b \t \n \v \f \r or three octal digits.
std::string shellEscaped(const std::string& name);

// A name that stands on its own in a message ("photos/a.bmp: Stream read error."): as it is when it is
// plain text, else shellEscaped.
std::string bareName(const std::string& name);

// A name that a message sets in quotes ("cannot read folder 'photos/2019'"): 'name' when it is plain text,
// else shellEscaped.
std::string quotedName(const std::string& name);

// A message, which may hold a name in its own quotes ("Cannot open file "...". Permission denied"), on one
// visible line: each line break (CR, LF, CR LF) becomes a space, and any other control character or byte
// that is not UTF-8 becomes a visible escape: \t, \033, \351.
std::string visibleLine(const std::string& text);

}  // namespace tarnvell::cli
