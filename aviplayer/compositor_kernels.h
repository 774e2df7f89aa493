// Row kernels of the compositor. A clip pixel is 0x00RRGGBB when it passed the keys and carries 0xFF in bits
// 24-31 when the keys left it out; a left-out pixel leaves the host's pixel as it was. Each kernel has a
// plain version (the definition) and SIMD twins that give the same bytes; the twins are chosen once per CPU.
#pragma once

#include <cstdint>

constexpr uint32_t kKeyedOut = 0xFF000000u;

struct CompositorKernels {
    // out[x] = source[columns[x]]
    void (*gatherRow)(const uint32_t* source, const int32_t* columns, uint32_t* out, int count);
    // dest = clip
    void (*replaceRow)(uint32_t* dest, const uint32_t* clip, int count);
    // Each colour byte the sum of both, limited to 255; bits 24-31 zero.
    void (*addSaturatedRow)(uint32_t* dest, const uint32_t* clip, int count);
    // Each byte (clip byte halved) + (dest byte halved), remainders dropped; the clip's bits 24-31 are zero,
    // so those become dest's halved.
    void (*halfMixRow)(uint32_t* dest, const uint32_t* clip, int count);
    // Each of the four bytes (dest × weight + clip × (256 − weight)) / 256, remainder dropped; weight 1-254.
    void (*weightedMixRow)(uint32_t* dest, const uint32_t* clip, int count, int weight);
};

void gatherRow_c(const uint32_t* source, const int32_t* columns, uint32_t* out, int count);
void replaceRow_c(uint32_t* dest, const uint32_t* clip, int count);
void addSaturatedRow_c(uint32_t* dest, const uint32_t* clip, int count);
void halfMixRow_c(uint32_t* dest, const uint32_t* clip, int count);
void weightedMixRow_c(uint32_t* dest, const uint32_t* clip, int count, int weight);

const CompositorKernels& plainCompositorKernels();
// Null when this build or this CPU lacks the instruction set.
const CompositorKernels* sse2CompositorKernels();
const CompositorKernels* avx2CompositorKernels();
// The fastest set this CPU runs, chosen on first use.
const CompositorKernels& compositorKernels();
