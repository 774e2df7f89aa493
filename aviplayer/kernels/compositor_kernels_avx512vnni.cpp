// The AVX-512 twins with the keys' measures taken as byte dot products (VNNI), sixteen pixels at a time. Built
// with -mavx512f -mavx512bw -mavx512vnni and only reached after a CPU check; the body and the vector operations
// are local to this file.
#include "aviplayer/kernels/compositor_kernels_simd.h"
#include "host/simd_avx512.h"

using Avx512Vnni = SimdCompositorKernels<Avx512Vectors>;

extern constexpr CompositorKernels compositorKernels_AVX512VNNI = {
    Avx512Vnni::keyRow,     Avx512Vnni::gatherRow,      Avx512Vnni::replaceRow, Avx512Vnni::addSaturatedRow,
    Avx512Vnni::halfMixRow, Avx512Vnni::weightedMixRow, Avx512Vnni::keyBlendRow};
