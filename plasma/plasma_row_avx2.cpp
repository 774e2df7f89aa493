#include <immintrin.h>

#include "plasma/plasma_row_kernels.h"

void plasmaRowAvx2(uint32_t* row, const uint32_t* columnSums, uint32_t rowSum, const uint32_t* palette,
                   int count) {
    const __m256i rowSums = _mm256_set1_epi32(static_cast<int>(rowSum));
    const __m256i low8 = _mm256_set1_epi32(255);
    const int* table = reinterpret_cast<const int*>(palette);
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        const __m256i sum =
            _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(columnSums + x)), rowSums);
        // |sum| as (sum ^ sign) - sign: INT32_MIN stays INT32_MIN, whose low byte 0 is the index it wants.
        const __m256i sign = _mm256_srai_epi32(sum, 31);
        const __m256i index = _mm256_and_si256(_mm256_sub_epi32(_mm256_xor_si256(sum, sign), sign), low8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x), _mm256_i32gather_epi32(table, index, 4));
    }
    plasmaRowPlain(row + x, columnSums + x, rowSum, palette, count - x);
}
