// The blend kernels: one per blend mode, each combining the first n pixels of a with those of b byte by
// byte (all four bytes of a pixel, bits 24-31 included) and writing the result into a. a and b may be the
// same span; each byte is then combined with itself. Spans need no alignment.
//
// Each kernel has a plain version (the definition, in blend_kernels.cpp) and SIMD twins that give the same
// bytes; an effect takes one table of them, chosen once from the CPU.
#pragma once

#include <cstddef>
#include <cstdint>

using BlendRow = void (*)(std::uint32_t* a, const std::uint32_t* b, std::size_t n);
// laneFactor is 0 to 256: the weight of a, in 256ths (see blendMixRow).
using BlendMixRow = void (*)(std::uint32_t* a, const std::uint32_t* b, std::size_t n, unsigned laneFactor);

struct BlendKernels {
    BlendRow replace;          // b
    BlendRow add;              // a + b, at most 255
    BlendRow maximum;          // the larger of a and b
    BlendRow average;          // (a + b) / 2, rounded down
    BlendRow subtract;         // a - b, at least 0
    BlendRow reverseSubtract;  // b - a, at least 0
    BlendRow multiply;         // a * b / 256, rounded down
    BlendMixRow mix;           // a * f / 256 + b * (256 - f) / 256, each product rounded down
    BlendRow exclusiveOr;      // a ^ b
    BlendRow minimum;          // the smaller of a and b
    BlendRow absoluteDifference;  // |a - b|
};

// The plain versions.
void blendReplaceRow(std::uint32_t* a, const std::uint32_t* b, std::size_t n);
void blendAddRow(std::uint32_t* a, const std::uint32_t* b, std::size_t n);
void blendMaxRow(std::uint32_t* a, const std::uint32_t* b, std::size_t n);
void blendAverageRow(std::uint32_t* a, const std::uint32_t* b, std::size_t n);
void blendSubtractRow(std::uint32_t* a, const std::uint32_t* b, std::size_t n);
void blendReverseSubtractRow(std::uint32_t* a, const std::uint32_t* b, std::size_t n);
void blendMultiplyRow(std::uint32_t* a, const std::uint32_t* b, std::size_t n);
void blendMixRow(std::uint32_t* a, const std::uint32_t* b, std::size_t n, unsigned laneFactor);
void blendXorRow(std::uint32_t* a, const std::uint32_t* b, std::size_t n);
void blendMinRow(std::uint32_t* a, const std::uint32_t* b, std::size_t n);
void blendAbsDiffRow(std::uint32_t* a, const std::uint32_t* b, std::size_t n);

// The plain versions as a table.
const BlendKernels& plainBlendKernels();
// SSE2 twins (the build's baseline on x86, always usable).
const BlendKernels& sse2BlendKernels();
// AVX2 twins: only to be called when cpuHasAvx2().
const BlendKernels& avx2BlendKernels();
// The fastest table this CPU runs, chosen on the first call and kept.
const BlendKernels& chosenBlendKernels();
