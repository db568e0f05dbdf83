#include "cli/Quoting.h"

#include <cstdint>
#include <cstdio>

#include "batch/ReadableNames.h"

namespace tarnvell::cli {

namespace {

// The characters that are not written as they are: C0 controls, DEL, and the C1 controls (U+0080 to
// U+009F, which some terminals take as the start of a command as well).
bool isControl(const std::string& text, std::size_t at, std::size_t length) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (length == 1) return lead < 0x20 || lead == 0x7F;
    return lead == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
}

// The length of the plain character at text[at], or 0 when it is a control character or not UTF-8.
std::size_t plainLength(const std::string& text, std::size_t at) {
    const std::size_t length = batch::utf8Length(text, at);
    return length != 0 && !isControl(text, at, length) ? length : 0;
}

// A byte as the shell's $'...' and C write it: a short escape where there is one, else three octal digits.
std::string byteEscape(unsigned char byte) {
    switch (byte) {
    case '\a':
        return "\\a";
    case '\b':
        return "\\b";
    case '\t':
        return "\\t";
    case '\n':
        return "\\n";
    case '\v':
        return "\\v";
    case '\f':
        return "\\f";
    case '\r':
        return "\\r";
    default:
        break;
    }
    char text[8];
    std::snprintf(text, sizeof text, "\\%03o", static_cast<unsigned>(byte));
    return text;
}

}  // namespace

bool isPlainText(const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = plainLength(text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

std::string shellEscaped(const std::string& name) {
    std::string quoted;
    for (std::size_t at = 0; at < name.size();) {
        if (plainLength(name, at) != 0) {
            quoted += '\'';
            while (at < name.size()) {
                const std::size_t length = plainLength(name, at);
                if (length == 0) break;
                if (name[at] == '\'')
                    quoted += "'\\''";
                else
                    quoted.append(name, at, length);
                at += length;
            }
            quoted += '\'';
        } else {
            quoted += "$'";
            for (; at < name.size() && plainLength(name, at) == 0; ++at)
                quoted += byteEscape(static_cast<unsigned char>(name[at]));
            quoted += '\'';
        }
    }
    return quoted.empty() ? "''" : quoted;
}

std::string bareName(const std::string& name) {
    return isPlainText(name) ? name : shellEscaped(name);
}

std::string quotedName(const std::string& name) {
    return isPlainText(name) ? "'" + name + "'" : shellEscaped(name);
}

std::string visibleLine(const std::string& text) {
    std::string line;
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] == '\r' || text[at] == '\n') {
            if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
            line += ' ';
            ++at;
        } else if (const std::size_t length = plainLength(text, at)) {
            line.append(text, at, length);
            at += length;
        } else {
            line += byteEscape(static_cast<unsigned char>(text[at]));
            ++at;
        }
    }
    return line;
}

}  // namespace tarnvell::cli
