/*
 * Decides pixel by pixel whether a clip's colour passes the keys, and mixes the passing ones into
 * the host's row in plain scalar loops. Keying either marks bits 24-31 for a later blend, which
 * skips marked pixels, or happens together with the blend in keyBlendRow_C. The SIMD twins hand
 * the pixels left after their last whole vector to these same loops, so a change in rounding here
 * must be made there too. They take their key limits from keyRanges, which has to agree with
 * passesKeyLimits for every pixel.
 */
#include "aviplayer/kernels/compositor_kernels.h"

#include <algorithm>
#include <cstdlib>

#include "aviplayer/avi_player_settings.h"

bool passesKeyLimits(uint32_t pixel, const KeyLimits& keys) {
    const int32_t r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
    const int32_t sum = r + g + b;
    bool passes = true;
    if (keys.lumaBlack) {
        // Comparing with the invert flag by != flips the outcome only when the flag is set. A test
        // that is off leaves the result alone, so with no keys everything passes.
        passes = (sum >= keys.blackMinSum) != keys.lumaBlackInvert;
    }
    if (keys.lumaWhite && passes) {
        passes = (sum <= keys.whiteMaxSum) != keys.lumaWhiteInvert;
    }
    if (keys.chroma && passes) {
        const int32_t distance = std::abs(chromaI(r, g, b) - keys.keyI) + std::abs(chromaQ(r, g, b) - keys.keyQ);
        passes = (distance > keys.chromaMaxKeyed) != keys.chromaInvert;
    }
    return passes;
}

KeyRanges keyRanges(const KeyLimits& keys) {
    // Sums are 0-765 and chroma distances below 2^20; lows and limits are at most 2^24 + 1.
    constexpr int32_t kAboveEveryMeasure = (1 << 24) + 2;
    // With low 0 every distance passes. With low 1001, distance 1000 wraps to 2^32 - 1, above this
    // span, and fails.
    constexpr uint32_t kPastEveryDistance = 1u << 31;  // yet below what (distance - low) wraps to when negative
    // Black minimum 100 and white maximum 600 give low 100 and span 500: sum 99 wraps far above
    // 500 and fails, 600 gives exactly 500 and passes.
    int32_t sumLow = 0, sumHigh = 765;
    if (keys.lumaBlack) {
        if (keys.lumaBlackInvert) {
            sumHigh = std::min(sumHigh, keys.blackMinSum - 1);
        } else {
            sumLow = std::max(sumLow, keys.blackMinSum);
        }
    }
    if (keys.lumaWhite) {
        if (keys.lumaWhiteInvert) {
            sumLow = std::max(sumLow, keys.whiteMaxSum + 1);
        } else {
            sumHigh = std::min(sumHigh, keys.whiteMaxSum);
        }
    }
    KeyRanges ranges{sumLow, static_cast<uint32_t>(sumHigh - sumLow), 0, kPastEveryDistance};
    // An empty range, such as a black minimum of 766, would have span -1, which as unsigned lets
    // every sum pass.
    if (sumLow > sumHigh) {
        ranges.sumLow = kAboveEveryMeasure;
        ranges.sumSpan = 0;
    }
    if (keys.chroma && !keys.chromaInvert) {
        ranges.distanceLow = keys.chromaMaxKeyed + 1;
    } else if (keys.chroma && keys.chromaMaxKeyed >= 0) {
        // Inverted, the distances from 0 to the limit pass; a limit of -1 leaves none and takes
        // the branch below.
        ranges.distanceSpan = static_cast<uint32_t>(keys.chromaMaxKeyed);
    } else if (keys.chroma) {
        ranges.distanceLow = kAboveEveryMeasure;
        ranges.distanceSpan = 0;
    }
    return ranges;
}

void keyRow_C(const uint32_t* source, uint32_t* out, int count, const KeyLimits& keys) {
    for (int x = 0; x < count; ++x) {
        out[x] = passesKeyLimits(source[x], keys) ? source[x] : source[x] | kKeyedOut;
    }
}

// The columns are not checked: each must index a pixel within `source`. They may repeat or run in
// any order.
void gatherRow_C(const uint32_t* source, const int32_t* columns, uint32_t* out, int count) {
    for (int x = 0; x < count; ++x) {
        out[x] = source[columns[x]];
    }
}

void replaceRow_C(uint32_t* dest, const uint32_t* clip, int count) {
    for (int x = 0; x < count; ++x) {
        if ((clip[x] & kKeyedOut) == 0) {
            dest[x] = clip[x];
        }
    }
}

void addSaturatedRow_C(uint32_t* dest, const uint32_t* clip, int count) {
    for (int x = 0; x < count; ++x) {
        const uint32_t s = clip[x], d = dest[x];
        if ((s & kKeyedOut) != 0) {
            continue;
        }
        uint32_t sum = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            const uint32_t byte = ((s >> shift) & 0xFF) + ((d >> shift) & 0xFF);
            sum |= (byte > 255 ? 255 : byte) << shift;
        }
        dest[x] = sum;
    }
}

void halfMixRow_C(uint32_t* dest, const uint32_t* clip, int count) {
    for (int x = 0; x < count; ++x) {
        if ((clip[x] & kKeyedOut) == 0) {
            // The mask drops the bit shifted in from the byte above. Halves are at most 127, so no
            // byte carries, and 255 with 255 gives 254.
            dest[x] = ((clip[x] >> 1) & 0x7F7F7F7F) + ((dest[x] >> 1) & 0x7F7F7F7F);
        }
    }
}

void weightedMixRow_C(uint32_t* dest, const uint32_t* clip, int count, int weight) {
    const uint32_t c = static_cast<uint32_t>(weight);
    for (int x = 0; x < count; ++x) {
        const uint32_t s = clip[x], d = dest[x];
        if ((s & kKeyedOut) != 0) {
            continue;
        }
        uint32_t mix = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            // With weight 64, dest 200 and clip 100 give (12800 + 19200) >> 8 = 125.
            mix |= ((((d >> shift) & 0xFF) * c + ((s >> shift) & 0xFF) * (256 - c)) >> 8) << shift;
        }
        dest[x] = mix;
    }
}

void keyBlendRow_C(uint32_t* dest, const uint32_t* clip, int count, const KeyLimits& keys, BlendRule rule,
                   int weight) {
    // A stretch at a time: keyed into a small buffer, then blended by the rule's own kernel.
    constexpr int kStretch = 64;
    uint32_t keyed[kStretch];
    for (int x = 0; x < count; x += kStretch) {
        const int n = std::min(kStretch, count - x);
        for (int k = 0; k < n; ++k) {
            const uint32_t pixel = clip[x + k];
            // Clearing bits 24-31 keeps stray bits in a passing pixel from reading as keyed out in
            // the row kernel.
            keyed[k] = passesKeyLimits(pixel, keys) ? pixel & 0x00FFFFFFu : kKeyedOut;
        }
        switch (rule) {
        case BlendRule::Replace: replaceRow_C(dest + x, keyed, n); break;
        case BlendRule::Additive: addSaturatedRow_C(dest + x, keyed, n); break;
        case BlendRule::Half: halfMixRow_C(dest + x, keyed, n); break;
        case BlendRule::Weighted: weightedMixRow_C(dest + x, keyed, n, weight); break;
        case BlendRule::Keep: return;
        }
    }
}

// Filled by position, so the order must follow the struct's fields; several share a signature, and
// a swap would still compile.
extern constexpr CompositorKernels compositorKernels_C = {
    keyRow_C, gatherRow_C, replaceRow_C, addSaturatedRow_C, halfMixRow_C, weightedMixRow_C, keyBlendRow_C};

const CompositorKernels& chosenCompositorKernels() {
    static const CompositorKernels& chosen = *fastestVersion(kCompositorKernelVersions);
    return chosen;
}
