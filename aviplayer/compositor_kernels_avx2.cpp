// AVX2 twins of the compositor's kernels, eight pixels at a time; tails go to the plain versions.
#include "aviplayer/compositor_kernels.h"

#include "host/cpu_features.h"

#if defined(__AVX2__)
#include <immintrin.h>

namespace {

inline __m256i keepKeyedOut(__m256i clip, __m256i dest, __m256i mixed) {
    const __m256i keyed = _mm256_srai_epi32(clip, 24);
    return _mm256_blendv_epi8(mixed, dest, keyed);
}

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

void gatherRow_avx2(const uint32_t* source, const int32_t* columns, uint32_t* out, int count) {
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        const __m256i index = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns + x));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                            _mm256_i32gather_epi32(reinterpret_cast<const int*>(source), index, 4));
    }
    gatherRow_c(source, columns + x, out + x, count - x);
}

void replaceRow_avx2(uint32_t* dest, const uint32_t* clip, int count) {
    const int done = blendBlocks(dest, clip, count, [](__m256i s, __m256i) { return s; });
    replaceRow_c(dest + done, clip + done, count - done);
}

void addSaturatedRow_avx2(uint32_t* dest, const uint32_t* clip, int count) {
    const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
    const int done = blendBlocks(dest, clip, count, [colour](__m256i s, __m256i d) {
        return _mm256_and_si256(_mm256_adds_epu8(s, d), colour);
    });
    addSaturatedRow_c(dest + done, clip + done, count - done);
}

void halfMixRow_avx2(uint32_t* dest, const uint32_t* clip, int count) {
    const __m256i low7 = _mm256_set1_epi32(0x7F7F7F7F);
    const int done = blendBlocks(dest, clip, count, [low7](__m256i s, __m256i d) {
        return _mm256_add_epi32(_mm256_and_si256(_mm256_srli_epi32(s, 1), low7),
                                _mm256_and_si256(_mm256_srli_epi32(d, 1), low7));
    });
    halfMixRow_c(dest + done, clip + done, count - done);
}

void weightedMixRow_avx2(uint32_t* dest, const uint32_t* clip, int count, int weight) {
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
    static const CompositorKernels kernels = {gatherRow_avx2, replaceRow_avx2, addSaturatedRow_avx2,
                                              halfMixRow_avx2, weightedMixRow_avx2};
    return cpuHasAvx2() ? &kernels : nullptr;
}

#else

const CompositorKernels* avx2CompositorKernels() { return nullptr; }

#endif
