// The blend kernels: one per blend mode, each combining the first n pixels of a with those of b byte by
// byte (all four bytes of a pixel, bits 24-31 included) and writing the result into a. a and b may be the
// same span; each byte is then combined with itself. Spans need no alignment.
//
// Each kernel has a plain version (the definition, in blend_kernels.cpp) and SIMD twins that give the same
// bytes (host/kernel_versions.h); an effect takes one table of them, chosen once from the CPU, and calls the
// kernel of a mode at the mode's number.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "buffer/blend_modes.h"
#include "host/kernel_versions.h"

using BlendRow = void (*)(std::uint32_t* a, const std::uint32_t* b, std::size_t n);
// One mode's kernel as the kernel tables hold it: every mode takes the lane factor, only the adjustable one
// reads it (0 to 256: the weight of a, in 256ths; see blendMixRow_C).
using BlendModeKernel = void (*)(std::uint32_t* a, const std::uint32_t* b, std::size_t n, unsigned laneFactor);

// A kernel of one instruction set for each mode of kBlendModes, at the mode's number.
using BlendKernels = std::array<BlendModeKernel, kBlendModeCount>;

// A row kernel as a mode kernel. Each instantiation wraps one file's kernel, so the AVX2 file shares no code
// with the others.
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
void blendReplaceRow_C(std::uint32_t* a, const std::uint32_t* b, std::size_t n);
void blendAddRow_C(std::uint32_t* a, const std::uint32_t* b, std::size_t n);
void blendMaxRow_C(std::uint32_t* a, const std::uint32_t* b, std::size_t n);
void blendAverageRow_C(std::uint32_t* a, const std::uint32_t* b, std::size_t n);
void blendSubtractRow_C(std::uint32_t* a, const std::uint32_t* b, std::size_t n);
void blendReverseSubtractRow_C(std::uint32_t* a, const std::uint32_t* b, std::size_t n);
void blendMultiplyRow_C(std::uint32_t* a, const std::uint32_t* b, std::size_t n);
void blendMixRow_C(std::uint32_t* a, const std::uint32_t* b, std::size_t n, unsigned laneFactor);
void blendXorRow_C(std::uint32_t* a, const std::uint32_t* b, std::size_t n);
void blendMinRow_C(std::uint32_t* a, const std::uint32_t* b, std::size_t n);
void blendAbsDiffRow_C(std::uint32_t* a, const std::uint32_t* b, std::size_t n);

// The tables of each instruction set, made constexpr in their files so that their rows are checked while
// compiling.
extern const BlendKernels blendKernels_C;
extern const BlendKernels blendKernels_SSE2;
extern const BlendKernels blendKernels_AVX2;

inline constexpr KernelVersion<const BlendKernels*> kBlendKernelVersions[] = {
    {"C", InstructionSet::plain, &blendKernels_C},
    {"SSE2", InstructionSet::sse2, &blendKernels_SSE2},
    {"AVX2", InstructionSet::avx2, &blendKernels_AVX2},
};

// The fastest table this CPU runs, chosen on the first call and kept.
const BlendKernels& chosenBlendKernels();
