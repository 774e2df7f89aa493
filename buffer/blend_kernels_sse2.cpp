// SSE2 twins of the blend kernels: four pixels (16 bytes) per step.
#include "buffer/blend_kernels_simd.h"
#include "host/simd_sse2.h"

extern constexpr BlendKernels blendKernels_SSE2 = SimdBlendKernels<Sse2Vectors>::table();
