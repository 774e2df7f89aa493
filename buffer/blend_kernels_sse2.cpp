// SSE2 twins of the blend kernels: four pixels (16 bytes) per step, the rest by the plain version.
#include <emmintrin.h>

#include "buffer/blend_kernels.h"

namespace {

// Runs combine(a, b) over whole 16-byte vectors and returns how many pixels it covered. Each vector of a
// is read together with b's before it is written, so a span blended with itself works.
template <class Combine>
std::size_t combineVectors(std::uint32_t* a, const std::uint32_t* b, std::size_t n, Combine combine) {
    constexpr std::size_t kStep = sizeof(__m128i) / sizeof(std::uint32_t);
    std::size_t i = 0;
    for (; i + kStep <= n; i += kStep) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(a + i), combine(x, y));
    }
    return i;
}

// The byte products work on 16-bit lanes without unpacking: the even byte of a lane is moved to the high
// byte (x << 8) and the odd byte masked in place (x & 0xFF00), so the high half of the lane product with a
// factor of up to 256 is that byte times the factor / 256, rounded down, left in the lane's low byte.
__m128i evenBytesHigh(__m128i x) { return _mm_slli_epi16(x, 8); }
__m128i oddBytesHigh(__m128i x) { return _mm_and_si128(x, _mm_set1_epi16(static_cast<short>(0xFF00))); }
// Puts the low bytes of the even and odd results back in their places.
__m128i joinBytes(__m128i even, __m128i odd) { return _mm_or_si128(even, _mm_slli_epi16(odd, 8)); }

// x * y / 256 in each byte, rounded down.
__m128i multiplyBytes(__m128i x, __m128i y) {
    const __m128i even = _mm_mulhi_epu16(evenBytesHigh(x), _mm_and_si128(y, _mm_set1_epi16(0x00FF)));
    const __m128i odd = _mm_mulhi_epu16(oddBytesHigh(x), _mm_srli_epi16(y, 8));
    return joinBytes(even, odd);
}

void blendReplaceRow_sse2(std::uint32_t* a, const std::uint32_t* b, std::size_t n) {
    const std::size_t done = combineVectors(a, b, n, [](__m128i, __m128i y) { return y; });
    blendReplaceRow(a + done, b + done, n - done);
}

void blendAddRow_sse2(std::uint32_t* a, const std::uint32_t* b, std::size_t n) {
    const std::size_t done = combineVectors(a, b, n, [](__m128i x, __m128i y) { return _mm_adds_epu8(x, y); });
    blendAddRow(a + done, b + done, n - done);
}

void blendMaxRow_sse2(std::uint32_t* a, const std::uint32_t* b, std::size_t n) {
    const std::size_t done = combineVectors(a, b, n, [](__m128i x, __m128i y) { return _mm_max_epu8(x, y); });
    blendMaxRow(a + done, b + done, n - done);
}

void blendAverageRow_sse2(std::uint32_t* a, const std::uint32_t* b, std::size_t n) {
    // pavgb rounds up; where x + y is odd (the low bits differ) take one off to round down.
    const __m128i one = _mm_set1_epi8(1);
    const std::size_t done = combineVectors(a, b, n, [one](__m128i x, __m128i y) {
        return _mm_sub_epi8(_mm_avg_epu8(x, y), _mm_and_si128(_mm_xor_si128(x, y), one));
    });
    blendAverageRow(a + done, b + done, n - done);
}

void blendSubtractRow_sse2(std::uint32_t* a, const std::uint32_t* b, std::size_t n) {
    const std::size_t done = combineVectors(a, b, n, [](__m128i x, __m128i y) { return _mm_subs_epu8(x, y); });
    blendSubtractRow(a + done, b + done, n - done);
}

void blendReverseSubtractRow_sse2(std::uint32_t* a, const std::uint32_t* b, std::size_t n) {
    const std::size_t done = combineVectors(a, b, n, [](__m128i x, __m128i y) { return _mm_subs_epu8(y, x); });
    blendReverseSubtractRow(a + done, b + done, n - done);
}

void blendMultiplyRow_sse2(std::uint32_t* a, const std::uint32_t* b, std::size_t n) {
    const std::size_t done = combineVectors(a, b, n, multiplyBytes);
    blendMultiplyRow(a + done, b + done, n - done);
}

void blendMixRow_sse2(std::uint32_t* a, const std::uint32_t* b, std::size_t n, unsigned laneFactor) {
    const __m128i factorA = _mm_set1_epi16(static_cast<short>(laneFactor));
    const __m128i factorB = _mm_set1_epi16(static_cast<short>(256 - laneFactor));
    const std::size_t done = combineVectors(a, b, n, [factorA, factorB](__m128i x, __m128i y) {
        // Each sum is at most 255, so it stays in the lane's low byte.
        const __m128i even = _mm_adds_epu16(_mm_mulhi_epu16(evenBytesHigh(x), factorA),
                                            _mm_mulhi_epu16(evenBytesHigh(y), factorB));
        const __m128i odd = _mm_adds_epu16(_mm_mulhi_epu16(oddBytesHigh(x), factorA),
                                           _mm_mulhi_epu16(oddBytesHigh(y), factorB));
        return joinBytes(even, odd);
    });
    blendMixRow(a + done, b + done, n - done, laneFactor);
}

void blendXorRow_sse2(std::uint32_t* a, const std::uint32_t* b, std::size_t n) {
    const std::size_t done = combineVectors(a, b, n, [](__m128i x, __m128i y) { return _mm_xor_si128(x, y); });
    blendXorRow(a + done, b + done, n - done);
}

void blendMinRow_sse2(std::uint32_t* a, const std::uint32_t* b, std::size_t n) {
    const std::size_t done = combineVectors(a, b, n, [](__m128i x, __m128i y) { return _mm_min_epu8(x, y); });
    blendMinRow(a + done, b + done, n - done);
}

void blendAbsDiffRow_sse2(std::uint32_t* a, const std::uint32_t* b, std::size_t n) {
    const std::size_t done = combineVectors(a, b, n, [](__m128i x, __m128i y) {
        return _mm_or_si128(_mm_subs_epu8(x, y), _mm_subs_epu8(y, x));
    });
    blendAbsDiffRow(a + done, b + done, n - done);
}

}  // namespace

const BlendKernels& sse2BlendKernels() {
    static constexpr BlendKernels kernels = makeBlendKernels({
        {kBlendReplace, ignoringLaneFactor<blendReplaceRow_sse2>},
        {kBlendAdditive, ignoringLaneFactor<blendAddRow_sse2>},
        {kBlendMaximum, ignoringLaneFactor<blendMaxRow_sse2>},
        {kBlendAverage, ignoringLaneFactor<blendAverageRow_sse2>},
        {kBlendSubtractive1, ignoringLaneFactor<blendSubtractRow_sse2>},
        {kBlendSubtractive2, ignoringLaneFactor<blendReverseSubtractRow_sse2>},
        {kBlendMultiply, ignoringLaneFactor<blendMultiplyRow_sse2>},
        {kBlendAdjustable, blendMixRow_sse2},
        {kBlendXor, ignoringLaneFactor<blendXorRow_sse2>},
        {kBlendMinimum, ignoringLaneFactor<blendMinRow_sse2>},
        {kBlendAbsoluteDifference, ignoringLaneFactor<blendAbsDiffRow_sse2>},
    });
    return kernels;
}
