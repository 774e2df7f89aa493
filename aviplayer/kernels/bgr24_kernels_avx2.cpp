// Built with -mavx2 and only reached after a CPU check.
#include <immintrin.h>

#include "aviplayer/kernels/bgr24_kernels.h"

void bgr24Row_AVX2(const uint8_t* row, uint32_t* out, int count) {
    // Each 128-bit lane takes 12 bytes (four pixels) from its own load and spreads them over 16, zeros between.
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                            0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    int x = 0;
    // The second lane's load ends 4 bytes past the eighth pixel: two pixels more must follow in the row.
    for (; x + 10 <= count; x += 8) {
        const uint8_t* bytes = row + 3 * x;
        const __m256i loaded =
            _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes))),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 12)), 1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_shuffle_epi8(loaded, spread));
    }
    bgr24Row_C(row + 3 * x, out + x, count - x);
}
