#include "batch/ReadableNames.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <optional>

namespace tarnvell::batch {

std::size_t utf8Length(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    return length;
}

namespace {

bool isUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8Length(text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

// The whole text decoded as GB18030, or nothing when some of it is not GB18030.
std::optional<std::string> fromGb18030(std::string_view text) {
    const iconv_t converter = ::iconv_open("UTF-8", "GB18030");
    if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string input(text);
    std::string output(text.size() * 4 + 4, '\0');  // GB18030 takes at least 1 byte for every 4 of UTF-8
    char* in = input.data();
    std::size_t inLeft = input.size();
    char* out = output.data();
    std::size_t outLeft = output.size();
    const std::size_t result = ::iconv(converter, &in, &inLeft, &out, &outLeft);
    ::iconv_close(converter);
    if (result == static_cast<std::size_t>(-1) || inLeft != 0) return std::nullopt;
    output.resize(output.size() - outLeft);
    return output;
}

std::string escaped(std::string_view text) {
    std::string result;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8Length(text, at);
        if (length != 0) {
            result.append(text.substr(at, length));
            at += length;
            continue;
        }
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(text[at]));
        result += hex;
        ++at;
    }
    return result;
}

std::string readablePart(std::string_view part) {
    if (isUtf8(part)) return std::string(part);
    if (std::optional<std::string> decoded = fromGb18030(part)) return *decoded;
    return escaped(part);
}

}  // namespace

std::string readableName(std::string_view bytes) {
    // A message quotes its path in '"': the text around it (the system's reason in the user's language,
    // UTF-8) is a part of its own, never decoded together with a name. Neither byte is ever part of a
    // GB18030 character.
    std::string result;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = bytes.find_first_of("/\"", start);
        result += readablePart(bytes.substr(start, end - start));
        if (end == std::string_view::npos) return result;
        result += bytes[end];
        start = end + 1;
    }
}

}  // namespace tarnvell::batch
