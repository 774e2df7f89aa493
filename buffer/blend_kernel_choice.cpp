/*
 * Selects the blend table in a function-local static, initialised once even across threads.
 */
#include "buffer/blend_kernels.h"

const BlendKernels& chosenBlendKernels() {
    static const BlendKernels& chosen = *fastestVersion(kBlendKernelVersions);
    return chosen;
}
