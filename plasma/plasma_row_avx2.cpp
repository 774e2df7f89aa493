// Built with -mavx2 and only reached after a CPU check; the body and the vector operations are local to this file.
#include "host/simd_avx2.h"
#include "plasma/plasma_row_simd.h"

void plasmaRow_AVX2(uint32_t* row, const uint32_t* columnSums, uint32_t rowSum, const uint32_t* palette,
                    int count) {
    simdPlasmaRow<Avx2Vectors>(row, columnSums, rowSum, palette, count);
}
