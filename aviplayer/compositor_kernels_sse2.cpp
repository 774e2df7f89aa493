// SSE2 twins of the compositor's key and blend kernels, four pixels at a time; tails go to the plain versions.
#include "aviplayer/compositor_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace {

// Keeps dest where the clip pixel is keyed out (its bits 24-31 set), else takes `mixed`.
inline __m128i keepKeyedOut(__m128i clip, __m128i dest, __m128i mixed) {
    // The shift must be the arithmetic one: it fills from bit 31, turning a top byte of 0xFF into
    // a full mask, where a logical shift would leave 0x000000FF and keep only dest's blue.
    const __m128i keyed = _mm_srai_epi32(clip, 24);
    // Selects by AND and OR, as SSE2 has no blend instruction. andnot inverts its first operand,
    // so the mask must come first.
    return _mm_or_si128(_mm_and_si128(keyed, dest), _mm_andnot_si128(keyed, mixed));
}

// Handles whole groups of 4 and returns where it stopped: a count of 11 gives 8, and the caller's
// plain version does the last 3. Loads and stores are the unaligned kind, so rows may start at any
// pixel.
template <typename Mix>
inline int blendBlocks(uint32_t* dest, const uint32_t* clip, int count, Mix mix) {
    int x = 0;
    for (; x + 4 <= count; x += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(clip + x));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dest + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + x), keepKeyedOut(s, d, mix(s, d)));
    }
    return x;
}

// SSE2 lacks a 32-bit absolute value. The sign is -1 or 0: for -5, the XOR gives 4 and subtracting
// -1 gives 5; a value of 0 or more passes through unchanged.
inline __m128i absolute(__m128i v) {
    const __m128i sign = _mm_srai_epi32(v, 31);
    return _mm_sub_epi32(_mm_xor_si128(v, sign), sign);
}

// All ones where `test` is on, else `passed` turned over when `invert` is on.
inline __m128i keyTest(bool test, bool invert, __m128i passed) {
    // All ones leaves the other tests' answers as they are in the AND.
    if (!test) return _mm_set1_epi32(-1);
    return invert ? _mm_xor_si128(passed, _mm_set1_epi32(-1)) : passed;
}

void keyRow_sse2(const uint32_t* source, uint32_t* out, int count, const KeyLimits& keys) {
    // Each pixel as 16-bit pairs: (blue, red) and (green, bits 24-31); madd weighs and adds each pair in 32 bits.
    const __m128i byteMask = _mm_set1_epi32(0x00FF00FF);
    const __m128i sumWeights = _mm_set1_epi32(0x00010001);
    const __m128i greenWeight = _mm_set1_epi32(1);
    // Packs blue's weight -321 in the low half and red's 596 in the high half, matching the byte
    // order after masking. Unmasked, the negative weight's upper bits would overwrite the 596.
    const __m128i iBlueRed = _mm_set1_epi32((596 << 16) | (-321 & 0xFFFF));
    const __m128i iGreen = _mm_set1_epi32(-275 & 0xFFFF);
    const __m128i qBlueRed = _mm_set1_epi32((212 << 16) | 311);
    const __m128i qGreen = _mm_set1_epi32(-523 & 0xFFFF);
    // SSE2 compares signed lanes with "greater than" only, so the lower limit is moved down by
    // one.
    const __m128i blackBelow = _mm_set1_epi32(keys.blackMinSum - 1);
    const __m128i whiteMax = _mm_set1_epi32(keys.whiteMaxSum);
    const __m128i keyI = _mm_set1_epi32(keys.keyI);
    const __m128i keyQ = _mm_set1_epi32(keys.keyQ);
    const __m128i chromaMax = _mm_set1_epi32(keys.chromaMaxKeyed);
    const __m128i keyedOut = _mm_set1_epi32(static_cast<int>(kKeyedOut));
    int x = 0;
    for (; x + 4 <= count; x += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + x));
        const __m128i blueRed = _mm_and_si128(p, byteMask);
        const __m128i green = _mm_and_si128(_mm_srli_epi32(p, 8), byteMask);
        const __m128i sum = _mm_add_epi32(_mm_madd_epi16(blueRed, sumWeights), _mm_madd_epi16(green, greenWeight));
        const __m128i i = _mm_add_epi32(_mm_madd_epi16(blueRed, iBlueRed), _mm_madd_epi16(green, iGreen));
        const __m128i q = _mm_add_epi32(_mm_madd_epi16(blueRed, qBlueRed), _mm_madd_epi16(green, qGreen));
        // The distance is |i - keyI| + |q - keyQ|, with no squares or roots. Pixel values of i
        // stay within ±151980 and those of q within ±133365, so for a key in the same ranges the
        // sum stays far below the 32-bit limit.
        const __m128i distance = _mm_add_epi32(absolute(_mm_sub_epi32(i, keyI)), absolute(_mm_sub_epi32(q, keyQ)));
        // Each test yields a full-lane mask. Uninverted, a pixel is left out when its sum is below
        // blackMinSum, its sum is above whiteMaxSum, or its distance is at most chromaMaxKeyed;
        // one failing test is enough.
        const __m128i passes = _mm_and_si128(
            _mm_and_si128(keyTest(keys.lumaBlack, keys.lumaBlackInvert, _mm_cmpgt_epi32(sum, blackBelow)),
                          keyTest(keys.lumaWhite, !keys.lumaWhiteInvert, _mm_cmpgt_epi32(sum, whiteMax))),
            keyTest(keys.chroma, keys.chromaInvert, _mm_cmpgt_epi32(distance, chromaMax)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_or_si128(p, _mm_andnot_si128(passes, keyedOut)));
    }
    keyRow_c(source + x, out + x, count - x, keys);
}

void replaceRow_sse2(uint32_t* dest, const uint32_t* clip, int count) {
    // The rule itself just returns the clip; blendBlocks still needs dest to put back the
    // keyed-out pixels.
    const int done = blendBlocks(dest, clip, count, [](__m128i s, __m128i) { return s; });
    replaceRow_c(dest + done, clip + done, count - done);
}

void addSaturatedRow_sse2(uint32_t* dest, const uint32_t* clip, int count) {
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    const int done = blendBlocks(dest, clip, count,
                                 [colour](__m128i s, __m128i d) { return _mm_and_si128(_mm_adds_epu8(s, d), colour); });
    addSaturatedRow_c(dest + done, clip + done, count - done);
}

void halfMixRow_sse2(uint32_t* dest, const uint32_t* clip, int count) {
    // Clears the bit that each byte receives from the one above in the 32-bit shift: 0x00000100
    // shifted is 0x00000080, which would otherwise add 128 to blue.
    const __m128i low7 = _mm_set1_epi32(0x7F7F7F7F);
    const int done = blendBlocks(dest, clip, count, [low7](__m128i s, __m128i d) {
        return _mm_add_epi32(_mm_and_si128(_mm_srli_epi32(s, 1), low7), _mm_and_si128(_mm_srli_epi32(d, 1), low7));
    });
    halfMixRow_c(dest + done, clip + done, count - done);
}

void weightedMixRow_sse2(uint32_t* dest, const uint32_t* clip, int count, int weight) {
    // Products stay below 65536 in 16-bit lanes: 255 × c + 255 × (256 − c) = 255 × 256.
    const __m128i destWeight = _mm_set1_epi16(static_cast<short>(weight));
    const __m128i clipWeight = _mm_set1_epi16(static_cast<short>(256 - weight));
    const __m128i zero = _mm_setzero_si128();
    const int done = blendBlocks(dest, clip, count, [=](__m128i s, __m128i d) {
        // Widening with zero gives each byte a 16-bit lane for its product. The logical shift
        // matters, since a sum above 32767 would be taken as negative by an arithmetic one.
        const __m128i low = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), destWeight),
                                                         _mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), clipWeight)),
                                           8);
        const __m128i high = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), destWeight),
                                                          _mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), clipWeight)),
                                            8);
        return _mm_packus_epi16(low, high);
    });
    weightedMixRow_c(dest + done, clip + done, count - done, weight);
}

}  // namespace

// No CPU check: the build flag alone decides, as a program compiled for SSE2 already needs it to
// run.
const CompositorKernels* sse2CompositorKernels() {
    // gatherRow stays the plain version, because SSE2 has no gather instruction.
    static const CompositorKernels kernels = {keyRow_sse2, gatherRow_c, replaceRow_sse2, addSaturatedRow_sse2, halfMixRow_sse2,
                                              weightedMixRow_sse2};
    return &kernels;
}

#else

const CompositorKernels* sse2CompositorKernels() { return nullptr; }

#endif
