#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnvell {

// The length of a file in bytes; opening it for reading must succeed (EFOpenError otherwise).
std::int64_t fileSize(const std::string& path);

// The "大小" column's text: the length in KB rounded to hundredths, an exact half going to the even
// neighbour, without trailing zeros, with the given decimal separator and "KB" (12345 gives "12.06KB").
std::string sizeText(std::int64_t length, std::string_view decimalSeparator);

}  // namespace tarnvell
