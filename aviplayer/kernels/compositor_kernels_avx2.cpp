// AVX2 twins of the compositor's kernels, eight pixels at a time. Built with -mavx2 and only reached after a CPU
// check; the body and the vector operations are local to this file.
#include "aviplayer/kernels/compositor_kernels_simd.h"
#include "host/simd_avx2.h"

using Avx2 = SimdCompositorKernels<Avx2Vectors>;

extern constexpr CompositorKernels compositorKernels_AVX2 = {
    Avx2::keyRow,     Avx2::gatherRow, Avx2::replaceRow,     Avx2::addSaturatedRow,
    Avx2::halfMixRow, Avx2::weightedMixRow, Avx2::keyBlendRow};
