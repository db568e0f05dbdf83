#include "main/SizeText.h"

#include <cstdio>

#include "imaging/io/Streams.h"

namespace tarnvell {

std::int64_t fileSize(const std::string& path) {
    return TFileStream(path, TFileStream::Mode::OpenRead).size();
}

std::string sizeText(std::int64_t length, std::string_view decimalSeparator) {
    // hundredths = length * 100 / 1024, exactly: 128 bits hold the product of any 63-bit length.
    const unsigned __int128 scaled = static_cast<unsigned __int128>(length < 0 ? 0 : length) * 100;
    unsigned __int128 hundredths = scaled / 1024;
    const unsigned __int128 rest = scaled % 1024;
    if (rest > 512 || (rest == 512 && (hundredths & 1) != 0)) ++hundredths;

    // Up to 15 significant digits the value is written as it is; only lengths beyond 10 PB get more.
    constexpr unsigned __int128 kFifteenDigits = 1'000'000'000'000'000;
    std::string text;
    if (hundredths < kFifteenDigits) {
        const auto whole = static_cast<unsigned long long>(hundredths / 100);
        const auto fraction = static_cast<unsigned>(hundredths % 100);
        text = std::to_string(whole);
        if (fraction != 0) {
            text += decimalSeparator;
            text += static_cast<char>('0' + fraction / 10);
            if (fraction % 10 != 0) text += static_cast<char>('0' + fraction % 10);
        }
    } else {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.15G", static_cast<double>(hundredths) / 100.0);
        text = buffer;
        if (const std::size_t dot = text.find('.'); dot != std::string::npos)
            text.replace(dot, 1, decimalSeparator);
    }
    return text + "KB";
}

}  // namespace tarnvell
