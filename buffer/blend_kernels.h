// The blend kernels: one per blend mode, each combining the first n pixels of a with those of b byte by
// byte (all four bytes of a pixel, bits 24-31 included) and writing the result into a. a and b may be the
// same span; each byte is then combined with itself. Spans need no alignment.
//
// Each kernel has a plain version (the definition, in blend_kernels.cpp) and SIMD twins that give the same
// bytes; an effect takes one table of them, chosen once from the CPU, and calls the kernel of a mode at the
// mode's number.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "buffer/blend_modes.h"

using BlendRow = void (*)(std::uint32_t* a, const std::uint32_t* b, std::size_t n);
// One mode's kernel as the kernel tables hold it: every mode takes the lane factor, only the adjustable one
// reads it (0 to 256: the weight of a, in 256ths; see blendMixRow).
using BlendModeKernel = void (*)(std::uint32_t* a, const std::uint32_t* b, std::size_t n, unsigned laneFactor);

// A kernel of one instruction set for each mode of kBlendModes, at the mode's number.
using BlendKernels = std::array<BlendModeKernel, kBlendModeCount>;

// A row kernel as a mode kernel. Each instantiation is local to the file whose kernel it wraps, so the AVX2
// file shares no code with the others.
template <BlendRow row>
void ignoringLaneFactor(std::uint32_t* a, const std::uint32_t* b, std::size_t n, unsigned) {
    row(a, b, n);
}

struct BlendKernelRow {
    BlendMode mode;
    BlendModeKernel kernel;
};

// The kernel table of one instruction set from its rows, which name their modes in the order of kBlendModes.
// A missing, extra or misplaced row fails to compile where the table is made constexpr. (A null kernel is left
// to the kernel tests: with the sanitizers on, the compiler cannot compare a function's address while compiling.)
template <std::size_t rowCount>
constexpr BlendKernels makeBlendKernels(const BlendKernelRow (&rows)[rowCount]) {
    static_assert(rowCount == kBlendModeCount, "one kernel for each blend mode");
    BlendKernels kernels{};
    for (std::size_t i = 0; i < rowCount; ++i) {
        if (rows[i].mode != kBlendModes[i].mode) {
            throw "each row names the mode of its place in kBlendModes";
        }
        kernels[i] = rows[i].kernel;
    }
    return kernels;
}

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
