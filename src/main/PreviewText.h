#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "convert/Preview.h"

// The texts the window shows beside a row's thumbnail. No Qt.
namespace tarnvell {

// The facts of a source, in the window's words: kind, width × height, bits per pixel and the file's size as
// the list's "大小" column writes it, parted by full-width commas ("BMP，4000 × 3000，24 位，35156.3KB").
std::string previewFactsText(const SourcePreview& preview, std::string_view decimalSeparator);

// What a failure to read a source says: the text of the run's error box for the same failure, the message
// and the system's reason where it has one, file names in it shown readably.
std::string previewFailureText(std::exception_ptr failure);

}  // namespace tarnvell
