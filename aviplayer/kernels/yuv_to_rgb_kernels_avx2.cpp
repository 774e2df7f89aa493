// Built with -mavx2 and only reached after a CPU check; the body and the vector operations are local to this file.
#include "aviplayer/kernels/yuv_to_rgb_kernels_simd.h"
#include "host/simd_avx2.h"

void yuvToRgbRow_AVX2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t* out, int count,
                      const YuvToRgbCoefficients& coefficients) {
    SimdYuvToRgb<Avx2Vectors>::row(y, u, v, out, count, coefficients);
}
