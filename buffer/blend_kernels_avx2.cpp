// AVX2 twins of the blend kernels: eight pixels (32 bytes) per step. Built with -mavx2 and only reached after a
// CPU check; the body and the vector operations are local to this file.
#include "buffer/blend_kernels_simd.h"
#include "host/simd_avx2.h"

extern constexpr BlendKernels blendKernels_AVX2 = SimdBlendKernels<Avx2Vectors>::table();
