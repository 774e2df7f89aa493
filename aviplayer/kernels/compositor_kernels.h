// Row kernels of the compositor. A clip pixel is 0x00RRGGBB when it passed the keys and carries 0xFF in bits
// 24-31 when the keys left it out; a left-out pixel leaves the host's pixel as it was. Each kernel has a
// plain version (the definition) and SIMD twins that give the same bytes, chosen once per CPU
// (host/kernel_versions.h).
#pragma once

#include <cstdint>

#include "host/kernel_versions.h"

constexpr uint32_t kKeyedOut = 0xFF000000u;

// One pass's luma and chroma keys, each limit held within the range a pixel's measure can reach so that the
// tests run in 32 bits with the same outcome as on the stored settings' full range.
struct KeyLimits {
    bool lumaBlack = false;
    bool lumaBlackInvert = false;
    int32_t blackMinSum = 0;  // passes when R + G + B >= this; 0-766
    bool lumaWhite = false;
    bool lumaWhiteInvert = false;
    int32_t whiteMaxSum = 0;  // passes when R + G + B <= this; -1 to 765
    bool chroma = false;
    bool chromaInvert = false;
    int32_t keyI = 0;  // the key colour's chroma
    int32_t keyQ = 0;
    int32_t chromaMaxKeyed = 0;  // passes when the chroma distance from the key exceeds this; -1 to 2^24
};

// Whether a clip pixel passes the keys (bits 24-31 are ignored); each inverted test passes what it would key out.
bool passesKeyLimits(uint32_t pixel, const KeyLimits& keys);

// The same keys as two ranges, the form the SIMD twins test with two compares: a pixel passes when its sum
// R + G + B lies in [sumLow, sumLow + sumSpan] and its chroma distance from the key in
// [distanceLow, distanceLow + distanceSpan], each tested as (measure - low) <= span in unsigned 32 bits. Both
// luma tests are ranges of the sum, so they meet in one; a range nothing can reach has a low above every measure.
struct KeyRanges {
    int32_t sumLow;
    uint32_t sumSpan;
    int32_t distanceLow;
    uint32_t distanceSpan;
};
KeyRanges keyRanges(const KeyLimits& keys);

// How a clip pixel that passed the keys meets the host's pixel; Keep leaves the host's frame as it is.
enum class BlendRule { Replace, Additive, Half, Weighted, Keep };

struct CompositorKernels {
    // out[x] = source[x], with kKeyedOut set where the pixel fails the keys.
    void (*keyRow)(const uint32_t* source, uint32_t* out, int count, const KeyLimits& keys);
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
    // The keys and a blend in one pass: where a clip pixel passes the keys, dest blended with its colour (bits
    // 0-23) as the rule's row kernel above does it; elsewhere dest as it was.
    void (*keyBlendRow)(uint32_t* dest, const uint32_t* clip, int count, const KeyLimits& keys, BlendRule rule,
                        int weight);
};

void keyRow_C(const uint32_t* source, uint32_t* out, int count, const KeyLimits& keys);
void gatherRow_C(const uint32_t* source, const int32_t* columns, uint32_t* out, int count);
void replaceRow_C(uint32_t* dest, const uint32_t* clip, int count);
void addSaturatedRow_C(uint32_t* dest, const uint32_t* clip, int count);
void halfMixRow_C(uint32_t* dest, const uint32_t* clip, int count);
void weightedMixRow_C(uint32_t* dest, const uint32_t* clip, int count, int weight);
void keyBlendRow_C(uint32_t* dest, const uint32_t* clip, int count, const KeyLimits& keys, BlendRule rule,
                   int weight);

extern const CompositorKernels compositorKernels_C;
extern const CompositorKernels compositorKernels_SSE2;
extern const CompositorKernels compositorKernels_AVX2;
extern const CompositorKernels compositorKernels_AVX512;
extern const CompositorKernels compositorKernels_AVX512VNNI;

inline constexpr KernelVersion<const CompositorKernels*> kCompositorKernelVersions[] = {
    {"C", InstructionSet::plain, &compositorKernels_C},
    {"SSE2", InstructionSet::sse2, &compositorKernels_SSE2},
    {"AVX2", InstructionSet::avx2, &compositorKernels_AVX2},
    {"AVX512", InstructionSet::avx512bw, &compositorKernels_AVX512},
    {"AVX512VNNI", InstructionSet::avx512vnni, &compositorKernels_AVX512VNNI},
};

// The fastest set this CPU runs, chosen on first use.
const CompositorKernels& chosenCompositorKernels();
