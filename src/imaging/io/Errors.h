#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

// Failures travel as exceptions of one hierarchy; each class carries the exact text the user sees.
namespace tarnvell {

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const std::string& message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// A file that could not be opened, created, read or written. `errorNumber` keeps the system's reason
// (EIO, ENOSPC, ...) where the fixed message leaves it out, for a front end that names it; it is 0 when the
// message names the reason itself (EFOpenError, EFCreateError) or the reason is unknown.
class EStreamError : public Exception {
public:
    explicit EStreamError(std::string message, int errorNumber = 0)
        : Exception(std::move(message)), errorNumber_(errorNumber) {}
    int errorNumber() const noexcept { return errorNumber_; }

private:
    int errorNumber_;
};

// "Cannot open file "<absolute path>". <system text>"
class EFOpenError : public EStreamError {
public:
    EFOpenError(const std::string& path, int errorNumber);
};

// "Cannot create file "<absolute path>". <system text>"
class EFCreateError : public EStreamError {
public:
    EFCreateError(const std::string& path, int errorNumber);
    // The same message with our own reason in place of the system's text.
    EFCreateError(const std::string& path, const std::string& reason);
};

class EReadError : public EStreamError {
public:
    // "Stream read error", whatever the cause: a file that ends too early (no errorNumber) or a read the
    // system failed (EIO, ...).
    explicit EReadError(int errorNumber = 0);
};

class EWriteError : public EStreamError {
public:
    // "Stream write error", whatever the cause (ENOSPC, EFBIG, ...).
    explicit EWriteError(int errorNumber = 0);
};

// Which check refused a picture. The text the user sees is fixed for each kind of picture ("Bitmap image is
// not valid" for every refused BMP file), so the check that fired travels beside it, for tests that must tell
// one check from another; no front end shows it.
enum class Refusal : std::uint8_t {
    None,  // a text that names its own cause (an unknown extension, a pixel format)
    // A BMP file, "Bitmap image is not valid":
    BmpFileType,    // bfType is not "BM"
    BmpHeaderSize,  // an info header of neither 12 nor at least 40 bytes
    BmpPlanes,      // biPlanes is not 1
    BmpColours,     // more than 256 colours declared
    BmpForm,        // a bit count and compression no DIB is made of, or run-length rows top-down
    BmpSides,       // a width below 1 or a height of 0
    BmpEmpty,       // a file of 0 bytes, which has nothing a conversion could write
    BmpOtherKind,   // a source of another kind where a bitmap is needed (bmp转tiff)
    DibForm,        // a DIB handed to the bitmap or the row reader in a form neither knows
    // An icon file, "Icon image is not valid":
    IconHeader,      // shorter than the 6-byte header
    IconType,        // a type other than 0 (the default icon) and 1
    IconNoEntries,   // a directory of no entries
    IconDirectory,   // a directory that runs past the end of the file
    IconEntrySize,   // an entry of width or height 0
    IconEntryData,   // an entry's data outside the file
    IconPng,         // PNG-compressed image data
    IconInfoHeader,  // image data shorter than a BITMAPINFOHEADER
    IconBitCount,    // a bit count other than 1, 4, 8, 16, 24 and 32
    IconSides,       // a width or height below 1
    IconPixels,      // colour rows or mask that run past the image data
    // A metafile, "Metafile is not valid":
    MetafileKind,  // neither an enhanced nor a placeable metafile
    MetafileSize,  // an enhanced metafile declaring fewer bytes than its header and end record take
};

class EInvalidGraphic : public Exception {
public:
    // A refusal by one of the readers' checks, with the fixed text of its kind of picture.
    explicit EInvalidGraphic(Refusal refusal);
    explicit EInvalidGraphic(std::string message) : Exception(std::move(message)) {}
    Refusal refusal() const noexcept { return refusal_; }

private:
    Refusal refusal_ = Refusal::None;
};

class EInvalidGraphicOperation : public Exception {
    using Exception::Exception;
};

// The platform refusing something with an error code: "System Error.  Code: <n>.\r\n<system text>".
class EOSError : public Exception {
public:
    explicit EOSError(int errorNumber);
    int errorCode() const noexcept { return errorCode_; }

private:
    int errorCode_;
};

class EOutOfResources : public Exception {
public:
    EOutOfResources();  // "Out of system resources"
};

class EOutOfMemory : public Exception {
public:
    EOutOfMemory();  // "Out of memory"
};

// "'<text>' is not a valid integer value"
class EConvertError : public Exception {
    using Exception::Exception;
};

// "JPEG error #<libjpeg message code>"
class EJPEG : public Exception {
public:
    explicit EJPEG(int messageCode);
    int messageCode() const noexcept { return messageCode_; }

private:
    int messageCode_;
};

// The system's text for an errno value, with trailing blanks, control characters and full stops removed.
std::string systemErrorText(int errorNumber);
// The text without its trailing blanks, control characters and full stops.
std::string trimTrailingStops(std::string text);

// printf-style filling of one message format (only %s and %d are used by our texts).
std::string formatMessage(const char* format, const std::string& arg);
std::string formatMessage(const char* format, int arg);
std::string formatMessage(const char* format, const std::string& arg1, const std::string& arg2);

// The integer value of a decimal text, or EConvertError with "'<text>' is not a valid integer value".
int strToInt(const std::string& text);

}  // namespace tarnvell
