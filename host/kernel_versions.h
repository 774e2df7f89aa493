// How every kernel family offers its versions. A family's plain version (`name_C`) is the definition; its SIMD
// twins (`name_SSE2`, `name_AVX2`, ...) write the same bytes. The family lists its versions in one array, plain
// first and fastest last, each with the instruction set it needs; an effect takes the last one this CPU runs,
// once, when it starts, and the tests and the benchmark walk the same array.
//
// SSE2 is the baseline of every build (cmake/CompilerSettings.cmake), so SSE2 twins need no guard. Code for a
// wider set is compiled with its flags in its own files only (fx_simd_sources) and reached only through a
// version that needs that set, so a CPU without it never runs it.
#pragma once

#include <cstddef>

#include "host/cpu_features.h"

enum class InstructionSet { plain, sse2, avx2, avx512bw, avx512vnni, avx512vbmi };

inline bool cpuRuns(InstructionSet set) {
    switch (set) {
        case InstructionSet::plain:
        case InstructionSet::sse2:
            return true;
        case InstructionSet::avx2:
            return cpuHasAvx2();
        case InstructionSet::avx512bw:
            return cpuHasAvx512Bw();
        case InstructionSet::avx512vnni:
            return cpuHasAvx512Vnni();
        case InstructionSet::avx512vbmi:
            return cpuHasAvx512Vbmi();
    }
    return false;
}

// One version of a family: its name ("C", "SSE2", ...), what it needs, and its kernels (a table of function
// pointers, or one function pointer for a family of one kernel).
template <class Kernels>
struct KernelVersion {
    const char* name;
    InstructionSet needs;
    Kernels kernels;
};

// The last version in the list that this CPU runs.
template <class Kernels, std::size_t count>
Kernels fastestVersion(const KernelVersion<Kernels> (&versions)[count]) {
    static_assert(count > 0, "a family has at least its plain version");
    for (std::size_t i = count; i-- > 1;) {
        if (cpuRuns(versions[i].needs)) {
            return versions[i].kernels;
        }
    }
    return versions[0].kernels;
}
