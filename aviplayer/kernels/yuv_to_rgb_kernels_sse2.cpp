/*
 * Builds the shared conversion row over the SSE2 vectors, giving the dispatch table its SSE2
 * entry.
 */
#include "aviplayer/kernels/yuv_to_rgb_kernels_simd.h"
#include "host/simd_sse2.h"

void yuvToRgbRow_SSE2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t* out, int count,
                      const YuvToRgbCoefficients& coefficients) {
    SimdYuvToRgb<Sse2Vectors>::row(y, u, v, out, count, coefficients);
}
