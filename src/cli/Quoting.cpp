#include "cli/Quoting.h"

#include <cstdint>
#include <cstdio>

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
    const std::size_t length = utf8Length(text, at);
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

std::size_t utf8Length(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        code = code << 6 | (byte(at + i) & 0x3Fu);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
    const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
    return length;
}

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
