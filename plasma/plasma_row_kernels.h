// The per-pixel pass of the plasma, one row at a time: pixel x = palette[|columnSums[x] + rowSum| mod 256],
// the sum wrapping modulo 2^32 (see tableIndex). The plain kernel is the definition; its SIMD twins write the
// same pixels and hand the last pixels that do not fill a vector to it.
#pragma once

#include <cstdint>
#include <vector>

using PlasmaRowKernel = void (*)(uint32_t* row, const uint32_t* columnSums, uint32_t rowSum,
                                 const uint32_t* palette, int count);

void plasmaRowPlain(uint32_t* row, const uint32_t* columnSums, uint32_t rowSum, const uint32_t* palette,
                    int count);
void plasmaRowSse2(uint32_t* row, const uint32_t* columnSums, uint32_t rowSum, const uint32_t* palette,
                   int count);
void plasmaRowAvx2(uint32_t* row, const uint32_t* columnSums, uint32_t rowSum, const uint32_t* palette,
                   int count);

struct NamedPlasmaRowKernel {
    const char* name;
    PlasmaRowKernel kernel;
};

// Every twin this CPU can run, the plain kernel first.
std::vector<NamedPlasmaRowKernel> plasmaRowKernelsForThisCpu();

// The fastest twin this CPU can run; asked once, when an effect starts.
PlasmaRowKernel choosePlasmaRowKernel();
