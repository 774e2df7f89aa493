/*
 * Scalar form of the row pass, and the choice of kernel, made once in a static that later calls
 * return unchanged.
 */
#include "plasma/plasma_row_kernels.h"

#include "plasma/plasma_tables.h"

void plasmaRow_C(uint32_t* row, const uint32_t* columnSums, uint32_t rowSum, const uint32_t* palette, int count) {
    for (int x = 0; x < count; ++x) {
        row[x] = palette[tableIndex(columnSums[x] + rowSum)];
    }
}

PlasmaRowKernel chosenPlasmaRowKernel() {
    static const PlasmaRowKernel chosen = fastestVersion(kPlasmaRowVersions);
    return chosen;
}
