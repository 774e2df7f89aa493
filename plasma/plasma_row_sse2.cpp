/*
 * Builds the shared row template over Sse2Vectors, four pixels a step.
 */
#include "host/simd_sse2.h"
#include "plasma/plasma_row_simd.h"

void plasmaRow_SSE2(uint32_t* row, const uint32_t* columnSums, uint32_t rowSum, const uint32_t* palette,
                    int count) {
    simdPlasmaRow<Sse2Vectors>(row, columnSums, rowSum, palette, count);
}
