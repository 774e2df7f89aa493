// Turns rows of 24-bit pictures (blue, green, red bytes, as uncompressed clips store them) into the player's
// 0x00RRGGBB pixels: a zero byte after every third. Exact by nature, so any converter gives these pixels; the
// plain kernel is the definition and its SIMD twins (host/kernel_versions.h) write the same bytes.
#pragma once

#include <cstdint>

#include "host/kernel_versions.h"

// out[x] = the pixel of bytes 3x to 3x + 2 of `row`.
using Bgr24RowKernel = void (*)(const uint8_t* row, uint32_t* out, int count);

void bgr24Row_C(const uint8_t* row, uint32_t* out, int count);
// 8 pixels a step, a byte shuffle in each 128-bit lane.
void bgr24Row_AVX2(const uint8_t* row, uint32_t* out, int count);
// 16 pixels a step, one byte permute across the register.
void bgr24Row_AVX512(const uint8_t* row, uint32_t* out, int count);

inline constexpr KernelVersion<Bgr24RowKernel> kBgr24RowVersions[] = {
    {"C", InstructionSet::plain, bgr24Row_C},
    {"AVX2", InstructionSet::avx2, bgr24Row_AVX2},
    {"AVX512", InstructionSet::avx512vbmi, bgr24Row_AVX512},
};

// The fastest twin this CPU runs, chosen on the first call and kept.
Bgr24RowKernel chosenBgr24RowKernel();
