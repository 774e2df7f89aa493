// The SIMD twins of the blend kernels, written once over a vector width: V is Sse2Vectors or Avx2Vectors
// (host/simd_sse2.h, host/simd_avx2.h), and blend_kernels_sse2.cpp and blend_kernels_avx2.cpp each make their
// table from it with their own flags. Whole vectors first, the rest by the plain version.
#pragma once

#include "buffer/blend_kernels.h"

namespace {

template <class V>
struct SimdBlendKernels {
    using Vector = typename V::Vector;

    // Runs combine(a, b) over whole vectors and returns how many pixels it covered. Each vector of a is read
    // together with b's before it is written, so a span blended with itself works.
    template <class Combine>
    static std::size_t combineVectors(std::uint32_t* a, const std::uint32_t* b, std::size_t n, Combine combine) {
        constexpr std::size_t kStep = sizeof(Vector) / sizeof(std::uint32_t);
        std::size_t i = 0;
        for (; i + kStep <= n; i += kStep) {
            V::store(a + i, combine(V::load(a + i), V::load(b + i)));
        }
        return i;
    }

    // The byte products work on 16-bit lanes without unpacking: the even byte of a lane is moved to the high
    // byte (x << 8) and the odd byte masked in place (x & 0xFF00), so the high half of the lane product with a
    // factor of up to 256 is that byte times the factor / 256, rounded down, left in the lane's low byte.
    static Vector evenBytesHigh(Vector x) { return V::shl16(x, 8); }
    static Vector oddBytesHigh(Vector x) { return V::and_(x, V::set16(0xFF00)); }
    // Puts the low bytes of the even and odd results back in their places.
    static Vector joinBytes(Vector even, Vector odd) { return V::or_(even, V::shl16(odd, 8)); }

    // x * y / 256 in each byte, rounded down.
    static Vector multiplyBytes(Vector x, Vector y) {
        const Vector even = V::mulhiU16(evenBytesHigh(x), V::and_(y, V::set16(0x00FF)));
        const Vector odd = V::mulhiU16(oddBytesHigh(x), V::shr16(y, 8));
        return joinBytes(even, odd);
    }

    // A kernel of one byte operation: whole vectors by `combine`, the rest by the plain kernel.
    template <Vector (*combine)(Vector, Vector), BlendRow plain>
    static void row(std::uint32_t* a, const std::uint32_t* b, std::size_t n) {
        const std::size_t done = combineVectors(a, b, n, combine);
        plain(a + done, b + done, n - done);
    }

    static Vector replace(Vector, Vector y) { return y; }
    // pavgb rounds up; where x + y is odd (the low bits differ) take one off to round down.
    static Vector average(Vector x, Vector y) {
        return V::sub8(V::avgU8(x, y), V::and_(V::xor_(x, y), V::set8(1)));
    }
    static Vector reverseSubtract(Vector x, Vector y) { return V::subsU8(y, x); }
    static Vector absoluteDifference(Vector x, Vector y) { return V::or_(V::subsU8(x, y), V::subsU8(y, x)); }

    static void mixRow(std::uint32_t* a, const std::uint32_t* b, std::size_t n, unsigned laneFactor) {
        const Vector factorA = V::set16(static_cast<int>(laneFactor));
        const Vector factorB = V::set16(static_cast<int>(256 - laneFactor));
        const std::size_t done = combineVectors(a, b, n, [factorA, factorB](Vector x, Vector y) {
            // Each sum is at most 255, so it stays in the lane's low byte.
            const Vector even =
                V::addsU16(V::mulhiU16(evenBytesHigh(x), factorA), V::mulhiU16(evenBytesHigh(y), factorB));
            const Vector odd =
                V::addsU16(V::mulhiU16(oddBytesHigh(x), factorA), V::mulhiU16(oddBytesHigh(y), factorB));
            return joinBytes(even, odd);
        });
        blendMixRow_C(a + done, b + done, n - done, laneFactor);
    }

    static constexpr BlendKernels table() {
        return makeBlendKernels({
            {kBlendReplace, ignoringLaneFactor<row<replace, blendReplaceRow_C>>},
            {kBlendAdditive, ignoringLaneFactor<row<V::addsU8, blendAddRow_C>>},
            {kBlendMaximum, ignoringLaneFactor<row<V::maxU8, blendMaxRow_C>>},
            {kBlendAverage, ignoringLaneFactor<row<average, blendAverageRow_C>>},
            {kBlendSubtractive1, ignoringLaneFactor<row<V::subsU8, blendSubtractRow_C>>},
            {kBlendSubtractive2, ignoringLaneFactor<row<reverseSubtract, blendReverseSubtractRow_C>>},
            {kBlendMultiply, ignoringLaneFactor<row<multiplyBytes, blendMultiplyRow_C>>},
            {kBlendAdjustable, mixRow},
            {kBlendXor, ignoringLaneFactor<row<V::xor_, blendXorRow_C>>},
            {kBlendMinimum, ignoringLaneFactor<row<V::minU8, blendMinRow_C>>},
            {kBlendAbsoluteDifference, ignoringLaneFactor<row<absoluteDifference, blendAbsDiffRow_C>>},
        });
    }
};

}  // namespace
