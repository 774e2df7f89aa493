// Built with -mavx512f -mavx512bw and only reached after a CPU check; the body and the vector operations are local
// to this file.
#include "aviplayer/kernels/yuv_to_rgb_kernels_simd.h"
#include "host/simd_avx512.h"

void yuvToRgbRow_AVX512(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t* out, int count,
                        const YuvToRgbCoefficients& coefficients) {
    SimdYuvToRgb<Avx512Vectors>::row(y, u, v, out, count, coefficients);
}
