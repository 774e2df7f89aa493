// AVX-512 twins of the compositor's kernels, sixteen pixels at a time. Built with -mavx512f -mavx512bw and only
// reached after a CPU check; the body and the vector operations are local to this file.
#include "aviplayer/kernels/compositor_kernels_simd.h"
#include "host/simd_avx512.h"

using Avx512 = SimdCompositorKernels<Avx512Vectors>;

extern constexpr CompositorKernels compositorKernels_AVX512 = {
    Avx512::keyRow,     Avx512::gatherRow, Avx512::replaceRow,     Avx512::addSaturatedRow,
    Avx512::halfMixRow, Avx512::weightedMixRow, Avx512::keyBlendRow};
