#include "imaging/dib/ChannelOrder.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnvell {

void swapRedAndBlue(const std::uint8_t* from, std::uint8_t* to, std::size_t width) {
    const std::size_t bytes = width * 3;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Every pixel is one row's whole cost, so the swap runs on blocks of 48 bytes, 16 whole pixels in three
    // vectors. Byte k of a block takes byte k + 2 (at the first place of a pixel), k (the second) or k - 2
    // (the third), and none of them lies outside the block. Each block is loaded whole before any of it is
    // stored, so `from` may be `to`, and no load ever reads back a store that only partly covers it.
    // lanes[r]: the lanes l of a vector with l mod 3 = r. Vector j starts at byte 16j, and 16j mod 3 = j,
    // so its lane l is at place (j + l) mod 3 of its pixel.
    const __m128i lanes[3] = {_mm_setr_epi8(-1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1),
                              _mm_setr_epi8(0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0),
                              _mm_setr_epi8(0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0)};
    const auto atPlace = [&lanes](int place, int j) { return lanes[(place + 3 - j) % 3]; };
    for (; i + 48 <= bytes; i += 48) {
        const __m128i in[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)),
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 16)),
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 32))};
        // The block read two bytes on (byte k + 2 at place k) and two bytes back (byte k - 2 at place k).
        const __m128i on[3] = {_mm_or_si128(_mm_srli_si128(in[0], 2), _mm_slli_si128(in[1], 14)),
                               _mm_or_si128(_mm_srli_si128(in[1], 2), _mm_slli_si128(in[2], 14)),
                               _mm_srli_si128(in[2], 2)};
        const __m128i back[3] = {_mm_slli_si128(in[0], 2),
                                 _mm_or_si128(_mm_slli_si128(in[1], 2), _mm_srli_si128(in[0], 14)),
                                 _mm_or_si128(_mm_slli_si128(in[2], 2), _mm_srli_si128(in[1], 14))};
        for (int j = 0; j < 3; ++j) {
            const __m128i out = _mm_or_si128(
                _mm_and_si128(on[j], atPlace(0, j)),
                _mm_or_si128(_mm_and_si128(in[j], atPlace(1, j)), _mm_and_si128(back[j], atPlace(2, j))));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 16 * j), out);
        }
    }
#endif
    for (; i < bytes; i += 3) {
        const std::uint8_t firstByte = from[i];
        to[i] = from[i + 2];
        to[i + 1] = from[i + 1];
        to[i + 2] = firstByte;
    }
}

}  // namespace tarnvell
