#include "convert/ChannelOrder.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnvell::jpeg {

void swapRedAndBlue(const std::uint8_t* from, std::uint8_t* to, std::size_t width) {
    const std::size_t bytes = width * 3;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Every pixel is one row's whole cost, so the swap runs 16 bytes at a time: byte k of the result takes
    // byte k + 2 (first of a pixel), k (second) or k - 2 (third) of the input. A load of 16 bytes from the
    // start of a pixel holds five whole pixels and the first byte of a sixth, which is stored unchanged and
    // read again as the start of the next step: this also makes the swap safe within one row.
    const __m128i first = _mm_setr_epi8(-1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, 0);
    const __m128i same = _mm_setr_epi8(0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, -1);
    const __m128i third = _mm_setr_epi8(0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0);
    for (; i + 16 <= bytes; i += 15) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        const __m128i out =
            _mm_or_si128(_mm_and_si128(in, same), _mm_or_si128(_mm_and_si128(_mm_srli_si128(in, 2), first),
                                                               _mm_and_si128(_mm_slli_si128(in, 2), third)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), out);
    }
#endif
    for (; i < bytes; i += 3) {
        const std::uint8_t firstByte = from[i];
        to[i] = from[i + 2];
        to[i + 1] = from[i + 1];
        to[i + 2] = firstByte;
    }
}

}  // namespace tarnvell::jpeg
