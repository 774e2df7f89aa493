#include "buffer/blend_kernels.h"
#include "host/cpu_features.h"

const BlendKernels& chosenBlendKernels() {
    static const BlendKernels& chosen = cpuHasAvx2() ? avx2BlendKernels() : sse2BlendKernels();
    return chosen;
}
