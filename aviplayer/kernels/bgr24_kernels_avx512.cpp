// Built with -mavx512f -mavx512bw -mavx512vbmi and only reached after a CPU check.
#include <immintrin.h>

#include "aviplayer/kernels/bgr24_kernels.h"

namespace {

// Output byte i takes input byte 3 × (i / 4) + i % 4; every fourth output byte is zeroed by the mask.
struct SpreadIndex {
    alignas(64) uint8_t from[64];
    constexpr SpreadIndex() : from() {
        for (int i = 0; i < 64; ++i) from[i] = static_cast<uint8_t>(3 * (i / 4) + i % 4);
    }
};
constexpr SpreadIndex kSpread;

}  // namespace

void bgr24Row_AVX512(const uint8_t* row, uint32_t* out, int count) {
    const __m512i spread = _mm512_load_si512(kSpread.from);
    const __mmask64 colourBytes = 0x7777777777777777ull;
    int x = 0;
    // Exactly the 48 bytes of sixteen pixels are read.
    for (; x + 16 <= count; x += 16) {
        const __m512i loaded = _mm512_maskz_loadu_epi8(0x0000FFFFFFFFFFFFull, row + 3 * x);
        _mm512_storeu_si512(out + x, _mm512_maskz_permutexvar_epi8(colourBytes, spread, loaded));
    }
    bgr24Row_C(row + 3 * x, out + x, count - x);
}
