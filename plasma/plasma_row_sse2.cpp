#include <emmintrin.h>

#include "plasma/plasma_row_kernels.h"

// SSE2 has no gather: the index arithmetic runs four lanes wide, the palette lookups are scalar.
void plasmaRowSse2(uint32_t* row, const uint32_t* columnSums, uint32_t rowSum, const uint32_t* palette,
                   int count) {
    const __m128i rowSums = _mm_set1_epi32(static_cast<int>(rowSum));
    const __m128i low8 = _mm_set1_epi32(255);
    int x = 0;
    for (; x + 4 <= count; x += 4) {
        const __m128i sum =
            _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(columnSums + x)), rowSums);
        // |sum| as (sum ^ sign) - sign: INT32_MIN stays INT32_MIN, whose low byte 0 is the index it wants.
        const __m128i sign = _mm_srai_epi32(sum, 31);
        const __m128i index = _mm_and_si128(_mm_sub_epi32(_mm_xor_si128(sum, sign), sign), low8);
        const uint32_t i0 = static_cast<uint32_t>(_mm_cvtsi128_si32(index));
        const uint32_t i1 = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(index, 4)));
        const uint32_t i2 = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(index, 8)));
        const uint32_t i3 = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(index, 12)));
        const __m128i pixels = _mm_setr_epi32(static_cast<int>(palette[i0]), static_cast<int>(palette[i1]),
                                              static_cast<int>(palette[i2]), static_cast<int>(palette[i3]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), pixels);
    }
    plasmaRowPlain(row + x, columnSums + x, rowSum, palette, count - x);
}
