#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "convert/Preview.h"

// The texts the window shows beside a row's thumbnail. No Qt.
namespace tarnvell {

// The facts of a source, in the window's words: kind, width × height, bits per pixel and the file's size,
// parted by full-width commas ("BMP，4000 × 3000，24 位，34.3 MB"); for a picture too large to reduce, a
// second line says that it has no thumbnail ("图片过大，无法预览").
std::string previewFactsText(const SourcePreview& preview, std::string_view decimalSeparator);

// A file's size as a person reads it at a glance: bytes below 1 KB ("812 字节"), else the largest unit of
// 1024 that leaves at least 1, to one decimal ("34.3 MB" for 36,000,054 bytes). The list's "大小" column
// keeps its exact KB.
std::string readableSizeText(std::int64_t bytes, std::string_view decimalSeparator);

// What a failure to read a source says: the text of the run's error box for the same failure, the message
// and the system's reason where it has one, file names in it shown readably.
std::string previewFailureText(std::exception_ptr failure);

}  // namespace tarnvell
