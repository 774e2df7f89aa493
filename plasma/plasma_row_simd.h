// The plasma row kernel written once over a vector width: V is Sse2Vectors or Avx2Vectors (host/simd_sse2.h,
// host/simd_avx2.h), and plasma_row_sse2.cpp and plasma_row_avx2.cpp each build it with their own flags.
#pragma once

#include "plasma/plasma_row_kernels.h"

namespace {

template <class V>
void simdPlasmaRow(uint32_t* row, const uint32_t* columnSums, uint32_t rowSum, const uint32_t* palette, int count) {
    using Vector = typename V::Vector;
    constexpr int kStep = sizeof(Vector) / sizeof(uint32_t);
    const Vector rowSums = V::set32(static_cast<int>(rowSum));
    const Vector low8 = V::set32(255);
    int x = 0;
    for (; x + kStep <= count; x += kStep) {
        // |INT32_MIN| stays INT32_MIN, whose low byte 0 is the index it wants.
        const Vector index = V::and_(V::abs32(V::add32(V::load(columnSums + x), rowSums)), low8);
        V::store(row + x, V::gather32(palette, index));
    }
    plasmaRow_C(row + x, columnSums + x, rowSum, palette, count - x);
}

}  // namespace
