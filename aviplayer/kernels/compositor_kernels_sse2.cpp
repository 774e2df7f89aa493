// SSE2 twins of the compositor's kernels, four pixels at a time. The gather stays plain: without a gather
// instruction its lookups are scalar either way.
#include "aviplayer/kernels/compositor_kernels_simd.h"
#include "host/simd_sse2.h"

using Sse2 = SimdCompositorKernels<Sse2Vectors>;

extern constexpr CompositorKernels compositorKernels_SSE2 = {
    Sse2::keyRow,     gatherRow_C, Sse2::replaceRow,     Sse2::addSaturatedRow,
    Sse2::halfMixRow, Sse2::weightedMixRow, Sse2::keyBlendRow};
