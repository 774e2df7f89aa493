// The per-pixel pass of the plasma, one row at a time: pixel x = palette[|columnSums[x] + rowSum| mod 256],
// the sum wrapping modulo 2^32 (see tableIndex). The plain kernel is the definition; its SIMD twins
// (host/kernel_versions.h) write the same pixels and hand the last pixels that do not fill a vector to it.
#pragma once

#include <cstdint>

#include "host/kernel_versions.h"

using PlasmaRowKernel = void (*)(uint32_t* row, const uint32_t* columnSums, uint32_t rowSum,
                                 const uint32_t* palette, int count);

void plasmaRow_C(uint32_t* row, const uint32_t* columnSums, uint32_t rowSum, const uint32_t* palette, int count);
// Index arithmetic four lanes wide, scalar lookups.
void plasmaRow_SSE2(uint32_t* row, const uint32_t* columnSums, uint32_t rowSum, const uint32_t* palette,
                    int count);
// Eight lanes, the lookups by gather.
void plasmaRow_AVX2(uint32_t* row, const uint32_t* columnSums, uint32_t rowSum, const uint32_t* palette,
                    int count);
// 64 pixels a step, the palette held in registers as byte planes and looked up by byte permutes.
void plasmaRow_AVX512(uint32_t* row, const uint32_t* columnSums, uint32_t rowSum, const uint32_t* palette,
                      int count);

inline constexpr KernelVersion<PlasmaRowKernel> kPlasmaRowVersions[] = {
    {"C", InstructionSet::plain, plasmaRow_C},
    {"SSE2", InstructionSet::sse2, plasmaRow_SSE2},
    {"AVX2", InstructionSet::avx2, plasmaRow_AVX2},
    {"AVX512", InstructionSet::avx512vbmi, plasmaRow_AVX512},
};

// The fastest twin this CPU runs, chosen on the first call and kept.
PlasmaRowKernel chosenPlasmaRowKernel();
