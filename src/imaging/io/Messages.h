#pragma once

// The image layer's message texts, defined once for the code and the tests.
// Texts with %s or %d are printf formats; Errors.h fills them in.
namespace tarnvell::msg {

inline constexpr const char* FOpenError = "Cannot open file \"%s\". %s";
inline constexpr const char* FCreateError = "Cannot create file \"%s\". %s";
// The reason FCreateError gives for a target that is the source file itself.
inline constexpr const char* TargetIsSource = "The target is the source file";
inline constexpr const char* ReadError = "Stream read error";
inline constexpr const char* WriteError = "Stream write error";
inline constexpr const char* BitmapNotValid = "Bitmap image is not valid";
inline constexpr const char* IconNotValid = "Icon image is not valid";
inline constexpr const char* MetafileNotValid = "Metafile is not valid";
inline constexpr const char* UnknownExtension = "Unknown picture file extension (.%s)";
inline constexpr const char* ScanLineOutOfRange = "Scan line index out of range";
inline constexpr const char* InvalidPixelFormat = "Invalid pixel format";
// Two blanks after the first full stop.
inline constexpr const char* OSError = "System Error.  Code: %d.\r\n%s";
inline constexpr const char* OutOfResources = "Out of system resources";
inline constexpr const char* OutOfMemory = "Out of memory";
inline constexpr const char* JpegError = "JPEG error #%d";
inline constexpr const char* InvalidInteger = "'%s' is not a valid integer value";

// Warnings: what a conversion made up or skipped in a damaged source (ConversionLog), named after the file's
// own structure. The first %s counts the rows the file does not hold in full, the second all its rows.
inline constexpr const char* PixelRowsMissing = "Pixel data end early: %s of %s rows take colour 0";
inline constexpr const char* RunLengthEndsEarly =
    "Run-length data end early: the pixels they do not reach are black";

}  // namespace tarnvell::msg
