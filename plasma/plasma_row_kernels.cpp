#include "plasma/plasma_row_kernels.h"

#include "host/cpu_features.h"
#include "plasma/plasma_tables.h"

void plasmaRowPlain(uint32_t* row, const uint32_t* columnSums, uint32_t rowSum, const uint32_t* palette,
                    int count) {
    for (int x = 0; x < count; ++x) {
        row[x] = palette[tableIndex(columnSums[x] + rowSum)];
    }
}

std::vector<NamedPlasmaRowKernel> plasmaRowKernelsForThisCpu() {
    std::vector<NamedPlasmaRowKernel> kernels = {{"plain", plasmaRowPlain}, {"sse2", plasmaRowSse2}};
    if (cpuHasAvx2()) {
        kernels.push_back({"avx2", plasmaRowAvx2});
    }
    return kernels;
}

PlasmaRowKernel choosePlasmaRowKernel() { return cpuHasAvx2() ? plasmaRowAvx2 : plasmaRowSse2; }
