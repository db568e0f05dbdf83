/*
 * Builds the texts that the exception classes carry, and parses decimal integers. The constructors
 * fill a fixed format from msg with a path, a number or a reason, and pass the finished string to
 * their base class. System texts are trimmed of their ending before they go into a format. A
 * picture refusal takes its text from a switch over the check that fired, while the check itself
 * is kept beside the text.
 */
#include "imaging/io/Errors.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "imaging/io/Messages.h"
#include "imaging/io/Paths.h"

namespace tarnvell {

// strerror may hand out a buffer that a later call overwrites; the by-value string parameter
// copies the text at once.
std::string systemErrorText(int errorNumber) {
    return trimTrailingStops(std::strerror(errorNumber));
}

std::string trimTrailingStops(std::string text) {
    while (!text.empty()) {
        // Unsigned, so that bytes of 0x80 and above, as in UTF-8 text, count as greater than a
        // blank and are kept. "Denied. \r\n" ends as "Denied", and a text of nothing but stops and
        // blanks ends empty.
        const unsigned char last = static_cast<unsigned char>(text.back());
        if (last > ' ' && last != '.') break;
        text.pop_back();
    }
    return text;
}

namespace {

// The placeholder must be two characters long, as exactly two are replaced. A format without it
// comes back unchanged.
std::string replaceFirst(std::string format, const char* placeholder, const std::string& value) {
    const std::size_t at = format.find(placeholder);
    if (at != std::string::npos) format.replace(at, 2, value);
    return format;
}

}  // namespace

std::string formatMessage(const char* format, const std::string& arg) {
    return replaceFirst(format, "%s", arg);
}

std::string formatMessage(const char* format, int arg) {
    return replaceFirst(format, "%d", std::to_string(arg));
}

std::string formatMessage(const char* format, const std::string& arg1, const std::string& arg2) {
    // The first value is put in before the second is looked for, so a "%s" inside it stays as it is.
    std::string text = format;
    const std::size_t first = text.find("%s");
    if (first == std::string::npos) return text;
    text.replace(first, 2, arg1);
    // With "%s: %s" and "a%sb" as the first value, the search starts at 4 and finds the
    // placeholder at 6.
    const std::size_t second = text.find("%s", first + arg1.size());
    if (second != std::string::npos) text.replace(second, 2, arg2);
    return text;
}

EFOpenError::EFOpenError(const std::string& path, int errorNumber)
    : EStreamError(formatMessage(msg::FOpenError, expandFileName(path), systemErrorText(errorNumber))) {}

EFCreateError::EFCreateError(const std::string& path, int errorNumber)
    : EStreamError(formatMessage(msg::FCreateError, expandFileName(path), systemErrorText(errorNumber))) {}

EFCreateError::EFCreateError(const std::string& path, const std::string& reason)
    : EStreamError(formatMessage(msg::FCreateError, expandFileName(path), reason)) {}

namespace {

// Without a default label, a compiler that checks enum switches can report an enumerator left out
// here; such a value would get the bitmap text.
const char* refusalText(Refusal refusal) {
    switch (refusal) {
    case Refusal::None:
    case Refusal::BmpFileType:
    case Refusal::BmpHeaderSize:
    case Refusal::BmpPlanes:
    case Refusal::BmpColours:
    case Refusal::BmpForm:
    case Refusal::BmpSides:
    case Refusal::BmpEmpty:
    case Refusal::BmpOtherKind:
    case Refusal::DibForm:
        break;
    case Refusal::IconHeader:
    case Refusal::IconType:
    case Refusal::IconNoEntries:
    case Refusal::IconDirectory:
    case Refusal::IconEntrySize:
    case Refusal::IconEntryData:
    case Refusal::IconPng:
    case Refusal::IconInfoHeader:
    case Refusal::IconBitCount:
    case Refusal::IconSides:
    case Refusal::IconPixels:
        return msg::IconNotValid;
    case Refusal::MetafileKind:
    case Refusal::MetafileSize:
        return msg::MetafileNotValid;
    }
    return msg::BitmapNotValid;
}

}  // namespace

EInvalidGraphic::EInvalidGraphic(Refusal refusal) : Exception(refusalText(refusal)), refusal_(refusal) {}

EReadError::EReadError(int errorNumber) : EStreamError(msg::ReadError, errorNumber) {}

EWriteError::EWriteError(int errorNumber) : EStreamError(msg::WriteError, errorNumber) {}

// The inner call puts in the number, whose digits cannot add a placeholder. Its temporary string
// lives until the whole expression ends, so the pointer stays good for the outer call.
EOSError::EOSError(int errorNumber)
    : Exception(
          formatMessage(formatMessage(msg::OSError, errorNumber).c_str(), systemErrorText(errorNumber))),
      errorCode_(errorNumber) {}

EOutOfResources::EOutOfResources() : Exception(msg::OutOfResources) {}

EOutOfMemory::EOutOfMemory() : Exception(msg::OutOfMemory) {}

EJPEG::EJPEG(int messageCode)
    : Exception(formatMessage(msg::JpegError, messageCode)), messageCode_(messageCode) {}

int strToInt(const std::string& text) {
    // Decimal, an optional sign, no blanks; values that do not fit an int are not valid either.
    const auto fail = [&] { return EConvertError(formatMessage(msg::InvalidInteger, text)); };
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Refuses an empty text and a sign alone.
    if (i == text.size()) throw fail();
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') throw fail();
        value = value * 10 + (text[i] - '0');
        // Checked after each digit, so the long long cannot overflow however long the text is. The
        // bound is one above the int maximum, 2147483648, so that "-2147483648" gets through to be
        // negated.
        if (value > static_cast<long long>(std::numeric_limits<int>::max()) + 1) throw fail();
    }
    if (negative) value = -value;
    // Catches "2147483648" without a minus, which the loop's bound let pass.
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min()) throw fail();
    return static_cast<int>(value);
}

}  // namespace tarnvell
