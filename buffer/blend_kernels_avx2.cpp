// AVX2 twins of the blend kernels: eight pixels (32 bytes) per step, the rest by the plain version. Built with
// -mavx2 and only called after a CPU check, so nothing here is shared with the other files: every helper is
// local (a shared inline function could be merged with a baseline copy at link time).
#include <immintrin.h>

#include "buffer/blend_kernels.h"

namespace {

// Runs combine(a, b) over whole 32-byte vectors and returns how many pixels it covered. Each vector of a
// is read together with b's before it is written, so a span blended with itself works.
template <class Combine>
std::size_t combineVectors(std::uint32_t* a, const std::uint32_t* b, std::size_t n, Combine combine) {
    constexpr std::size_t kStep = sizeof(__m256i) / sizeof(std::uint32_t);
    std::size_t i = 0;
    for (; i + kStep <= n; i += kStep) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(a + i), combine(x, y));
    }
    return i;
}

// The byte products work on 16-bit lanes without unpacking: the even byte of a lane is moved to the high
// byte (x << 8) and the odd byte masked in place (x & 0xFF00), so the high half of the lane product with a
// factor of up to 256 is that byte times the factor / 256, rounded down, left in the lane's low byte.
__m256i evenBytesHigh(__m256i x) { return _mm256_slli_epi16(x, 8); }
__m256i oddBytesHigh(__m256i x) { return _mm256_and_si256(x, _mm256_set1_epi16(static_cast<short>(0xFF00))); }
// Puts the low bytes of the even and odd results back in their places.
__m256i joinBytes(__m256i even, __m256i odd) { return _mm256_or_si256(even, _mm256_slli_epi16(odd, 8)); }

// x * y / 256 in each byte, rounded down.
__m256i multiplyBytes(__m256i x, __m256i y) {
    const __m256i even = _mm256_mulhi_epu16(evenBytesHigh(x), _mm256_and_si256(y, _mm256_set1_epi16(0x00FF)));
    const __m256i odd = _mm256_mulhi_epu16(oddBytesHigh(x), _mm256_srli_epi16(y, 8));
    return joinBytes(even, odd);
}

void blendReplaceRow_avx2(std::uint32_t* a, const std::uint32_t* b, std::size_t n) {
    const std::size_t done = combineVectors(a, b, n, [](__m256i, __m256i y) { return y; });
    blendReplaceRow(a + done, b + done, n - done);
}

void blendAddRow_avx2(std::uint32_t* a, const std::uint32_t* b, std::size_t n) {
    const std::size_t done = combineVectors(a, b, n, [](__m256i x, __m256i y) { return _mm256_adds_epu8(x, y); });
    blendAddRow(a + done, b + done, n - done);
}

void blendMaxRow_avx2(std::uint32_t* a, const std::uint32_t* b, std::size_t n) {
    const std::size_t done = combineVectors(a, b, n, [](__m256i x, __m256i y) { return _mm256_max_epu8(x, y); });
    blendMaxRow(a + done, b + done, n - done);
}

void blendAverageRow_avx2(std::uint32_t* a, const std::uint32_t* b, std::size_t n) {
    // pavgb rounds up; where x + y is odd (the low bits differ) take one off to round down.
    const __m256i one = _mm256_set1_epi8(1);
    const std::size_t done = combineVectors(a, b, n, [one](__m256i x, __m256i y) {
        return _mm256_sub_epi8(_mm256_avg_epu8(x, y), _mm256_and_si256(_mm256_xor_si256(x, y), one));
    });
    blendAverageRow(a + done, b + done, n - done);
}

void blendSubtractRow_avx2(std::uint32_t* a, const std::uint32_t* b, std::size_t n) {
    const std::size_t done = combineVectors(a, b, n, [](__m256i x, __m256i y) { return _mm256_subs_epu8(x, y); });
    blendSubtractRow(a + done, b + done, n - done);
}

void blendReverseSubtractRow_avx2(std::uint32_t* a, const std::uint32_t* b, std::size_t n) {
    const std::size_t done = combineVectors(a, b, n, [](__m256i x, __m256i y) { return _mm256_subs_epu8(y, x); });
    blendReverseSubtractRow(a + done, b + done, n - done);
}

void blendMultiplyRow_avx2(std::uint32_t* a, const std::uint32_t* b, std::size_t n) {
    const std::size_t done = combineVectors(a, b, n, multiplyBytes);
    blendMultiplyRow(a + done, b + done, n - done);
}

void blendMixRow_avx2(std::uint32_t* a, const std::uint32_t* b, std::size_t n, unsigned laneFactor) {
    const __m256i factorA = _mm256_set1_epi16(static_cast<short>(laneFactor));
    const __m256i factorB = _mm256_set1_epi16(static_cast<short>(256 - laneFactor));
    const std::size_t done = combineVectors(a, b, n, [factorA, factorB](__m256i x, __m256i y) {
        // Each sum is at most 255, so it stays in the lane's low byte.
        const __m256i even = _mm256_adds_epu16(_mm256_mulhi_epu16(evenBytesHigh(x), factorA),
                                            _mm256_mulhi_epu16(evenBytesHigh(y), factorB));
        const __m256i odd = _mm256_adds_epu16(_mm256_mulhi_epu16(oddBytesHigh(x), factorA),
                                           _mm256_mulhi_epu16(oddBytesHigh(y), factorB));
        return joinBytes(even, odd);
    });
    blendMixRow(a + done, b + done, n - done, laneFactor);
}

void blendXorRow_avx2(std::uint32_t* a, const std::uint32_t* b, std::size_t n) {
    const std::size_t done = combineVectors(a, b, n, [](__m256i x, __m256i y) { return _mm256_xor_si256(x, y); });
    blendXorRow(a + done, b + done, n - done);
}

void blendMinRow_avx2(std::uint32_t* a, const std::uint32_t* b, std::size_t n) {
    const std::size_t done = combineVectors(a, b, n, [](__m256i x, __m256i y) { return _mm256_min_epu8(x, y); });
    blendMinRow(a + done, b + done, n - done);
}

void blendAbsDiffRow_avx2(std::uint32_t* a, const std::uint32_t* b, std::size_t n) {
    const std::size_t done = combineVectors(a, b, n, [](__m256i x, __m256i y) {
        return _mm256_or_si256(_mm256_subs_epu8(x, y), _mm256_subs_epu8(y, x));
    });
    blendAbsDiffRow(a + done, b + done, n - done);
}

}  // namespace

const BlendKernels& avx2BlendKernels() {
    static constexpr BlendKernels kernels = makeBlendKernels({
        {kBlendReplace, ignoringLaneFactor<blendReplaceRow_avx2>},
        {kBlendAdditive, ignoringLaneFactor<blendAddRow_avx2>},
        {kBlendMaximum, ignoringLaneFactor<blendMaxRow_avx2>},
        {kBlendAverage, ignoringLaneFactor<blendAverageRow_avx2>},
        {kBlendSubtractive1, ignoringLaneFactor<blendSubtractRow_avx2>},
        {kBlendSubtractive2, ignoringLaneFactor<blendReverseSubtractRow_avx2>},
        {kBlendMultiply, ignoringLaneFactor<blendMultiplyRow_avx2>},
        {kBlendAdjustable, blendMixRow_avx2},
        {kBlendXor, ignoringLaneFactor<blendXorRow_avx2>},
        {kBlendMinimum, ignoringLaneFactor<blendMinRow_avx2>},
        {kBlendAbsoluteDifference, ignoringLaneFactor<blendAbsDiffRow_avx2>},
    });
    return kernels;
}
