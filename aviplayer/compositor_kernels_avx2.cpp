// AVX2 twins of the compositor's kernels, eight pixels at a time; tails go to the plain versions.
#include "aviplayer/compositor_kernels.h"

#include "host/cpu_features.h"

#if defined(__AVX2__)
#include <immintrin.h>

namespace {

// The clip's top byte must be 0x00 or 0xFF. The arithmetic shift spreads it over the pixel, so
// 0xFF123456 becomes 0xFFFFFFFF and 0x00123456 becomes 0; the byte blend then takes dest, its bits
// 24-31 included, where the mask is set.
inline __m256i keepKeyedOut(__m256i clip, __m256i dest, __m256i mixed) {
    const __m256i keyed = _mm256_srai_epi32(clip, 24);
    return _mm256_blendv_epi8(mixed, dest, keyed);
}

// Returns the number of pixels done, a multiple of 8, so the caller can pass the rest to the plain
// version: a count of 21 gives 16 and leaves 5, a count below 8 gives 0. `mix` also runs on
// keyed-out pixels; its result there is dropped.
template <typename Mix>
inline int blendBlocks(uint32_t* dest, const uint32_t* clip, int count, Mix mix) {
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(clip + x));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dest + x));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + x), keepKeyedOut(s, d, mix(s, d)));
    }
    return x;
}

// All ones where `test` is on, else `passed` turned over when `invert` is on.
inline __m256i keyTest(bool test, bool invert, __m256i passed) {
    // A key that is off passes each pixel: all ones changes nothing when the three tests are
    // ANDed.
    if (!test) return _mm256_set1_epi32(-1);
    return invert ? _mm256_xor_si256(passed, _mm256_set1_epi32(-1)) : passed;
}

void keyRow_avx2(const uint32_t* source, uint32_t* out, int count, const KeyLimits& keys) {
    // Each pixel as 16-bit pairs: (blue, red) and (green, bits 24-31); madd weighs and adds each pair in 32 bits.
    const __m256i byteMask = _mm256_set1_epi32(0x00FF00FF);
    const __m256i sumWeights = _mm256_set1_epi32(0x00010001);
    const __m256i greenWeight = _mm256_set1_epi32(1);
    // Blue is the low half of each pair and red the high half, so i = 596R - 275G - 321B. The &
    // 0xFFFF keeps the sign bits of a negative weight out of its neighbour's half. The weights of
    // i add up to 0, as do those of q, so a grey pixel gives i = q = 0.
    const __m256i iBlueRed = _mm256_set1_epi32((596 << 16) | (-321 & 0xFFFF));
    const __m256i iGreen = _mm256_set1_epi32(-275 & 0xFFFF);
    const __m256i qBlueRed = _mm256_set1_epi32((212 << 16) | 311);
    const __m256i qGreen = _mm256_set1_epi32(-523 & 0xFFFF);
    // The compare is a strict "greater than", so "at least blackMinSum" is tested against one
    // less: with 30, the limit is 29 and a sum of 30 passes.
    const __m256i blackBelow = _mm256_set1_epi32(keys.blackMinSum - 1);
    const __m256i whiteMax = _mm256_set1_epi32(keys.whiteMaxSum);
    const __m256i keyI = _mm256_set1_epi32(keys.keyI);
    const __m256i keyQ = _mm256_set1_epi32(keys.keyQ);
    const __m256i chromaMax = _mm256_set1_epi32(keys.chromaMaxKeyed);
    const __m256i keyedOut = _mm256_set1_epi32(static_cast<int>(kKeyedOut));
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + x));
        const __m256i blueRed = _mm256_and_si256(p, byteMask);
        const __m256i green = _mm256_and_si256(_mm256_srli_epi32(p, 8), byteMask);
        const __m256i sum =
            _mm256_add_epi32(_mm256_madd_epi16(blueRed, sumWeights), _mm256_madd_epi16(green, greenWeight));
        const __m256i i = _mm256_add_epi32(_mm256_madd_epi16(blueRed, iBlueRed), _mm256_madd_epi16(green, iGreen));
        const __m256i q = _mm256_add_epi32(_mm256_madd_epi16(blueRed, qBlueRed), _mm256_madd_epi16(green, qGreen));
        const __m256i distance =
            _mm256_add_epi32(_mm256_abs_epi32(_mm256_sub_epi32(i, keyI)), _mm256_abs_epi32(_mm256_sub_epi32(q, keyQ)));
        // Before any inversion, the black test passes sums from blackMinSum up and the chroma test
        // passes distances above chromaMaxKeyed. The white test passes sums up to whiteMaxSum, the
        // opposite of the compare, which is why its invert flag goes in negated.
        const __m256i passes = _mm256_and_si256(
            _mm256_and_si256(keyTest(keys.lumaBlack, keys.lumaBlackInvert, _mm256_cmpgt_epi32(sum, blackBelow)),
                             keyTest(keys.lumaWhite, !keys.lumaWhiteInvert, _mm256_cmpgt_epi32(sum, whiteMax))),
            keyTest(keys.chroma, keys.chromaInvert, _mm256_cmpgt_epi32(distance, chromaMax)));
        // Only bits 24-31 are added, and the source's own are kept, so a source pixel must arrive
        // with them zero to count as passed.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                            _mm256_or_si256(p, _mm256_andnot_si256(passes, keyedOut)));
    }
    keyRow_c(source + x, out + x, count - x, keys);
}

void gatherRow_avx2(const uint32_t* source, const int32_t* columns, uint32_t* out, int count) {
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        const __m256i index = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns + x));
        // The 4 is the byte size of a source pixel, so the indices count pixels. Each must lie
        // inside the source row; nothing here checks it.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                            _mm256_i32gather_epi32(reinterpret_cast<const int*>(source), index, 4));
    }
    // `source` is not advanced, since the columns are counted from the row's start.
    gatherRow_c(source, columns + x, out + x, count - x);
}

void replaceRow_avx2(uint32_t* dest, const uint32_t* clip, int count) {
    const int done = blendBlocks(dest, clip, count, [](__m256i s, __m256i) { return s; });
    replaceRow_c(dest + done, clip + done, count - done);
}

void addSaturatedRow_avx2(uint32_t* dest, const uint32_t* clip, int count) {
    const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
    const int done = blendBlocks(dest, clip, count, [colour](__m256i s, __m256i d) {
        // Each byte stops at 255 without carrying into the next: 200 + 100 gives 255. The mask
        // then zeroes bits 24-31 of blended pixels.
        return _mm256_and_si256(_mm256_adds_epu8(s, d), colour);
    });
    addSaturatedRow_c(dest + done, clip + done, count - done);
}

void halfMixRow_avx2(uint32_t* dest, const uint32_t* clip, int count) {
    // The 32-bit shift drops each byte's lowest bit into the top of the byte below; the mask
    // removes it. Two halves reach at most 127 + 127 = 254, so the plain add cannot carry between
    // bytes.
    const __m256i low7 = _mm256_set1_epi32(0x7F7F7F7F);
    const int done = blendBlocks(dest, clip, count, [low7](__m256i s, __m256i d) {
        return _mm256_add_epi32(_mm256_and_si256(_mm256_srli_epi32(s, 1), low7),
                                _mm256_and_si256(_mm256_srli_epi32(d, 1), low7));
    });
    halfMixRow_c(dest + done, clip + done, count - done);
}

void weightedMixRow_avx2(uint32_t* dest, const uint32_t* clip, int count, int weight) {
    // With weight 64, a dest byte of 200 and a clip byte of 100 give (12800 + 19200) / 256 = 125.
    // Sums reach at most 255 × 256 = 65280, which fits 16 bits only as unsigned, hence the logical
    // shift.
    const __m256i destWeight = _mm256_set1_epi16(static_cast<short>(weight));
    const __m256i clipWeight = _mm256_set1_epi16(static_cast<short>(256 - weight));
    const __m256i zero = _mm256_setzero_si256();
    const int done = blendBlocks(dest, clip, count, [=](__m256i s, __m256i d) {
        // Unpacking works within each 128-bit half and packing undoes it there, so pixel order is kept.
        const __m256i low =
            _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), destWeight),
                                               _mm256_mullo_epi16(_mm256_unpacklo_epi8(s, zero), clipWeight)),
                              8);
        const __m256i high =
            _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), destWeight),
                                               _mm256_mullo_epi16(_mm256_unpackhi_epi8(s, zero), clipWeight)),
                              8);
        return _mm256_packus_epi16(low, high);
    });
    weightedMixRow_c(dest + done, clip + done, count - done, weight);
}

}  // namespace

const CompositorKernels* avx2CompositorKernels() {
    static const CompositorKernels kernels = {keyRow_avx2, gatherRow_avx2, replaceRow_avx2, addSaturatedRow_avx2,
                                              halfMixRow_avx2, weightedMixRow_avx2};
    // The build flag only says that this code was compiled; the CPU must be asked as well, or the
    // first kernel call could hit an illegal instruction.
    return cpuHasAvx2() ? &kernels : nullptr;
}

#else

const CompositorKernels* avx2CompositorKernels() { return nullptr; }

#endif
