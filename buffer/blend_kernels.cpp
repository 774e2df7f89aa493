// The plain blend kernels: the definition every SIMD twin is checked against.
#include "buffer/blend_kernels.h"

#include <algorithm>

namespace {

// Applies combine(a, b) to each of the four bytes of each pixel; both bytes are read before a is written,
// so a span blended with itself works.
template <class Combine>
void combineEachByte(std::uint32_t* a, const std::uint32_t* b, std::size_t n, Combine combine) {
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t result = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const unsigned x = (a[i] >> shift) & 0xFFu;
            const unsigned y = (b[i] >> shift) & 0xFFu;
            result |= static_cast<std::uint32_t>(combine(x, y)) << shift;
        }
        a[i] = result;
    }
}

}  // namespace

void blendReplaceRow_C(std::uint32_t* a, const std::uint32_t* b, std::size_t n) {
    combineEachByte(a, b, n, [](unsigned, unsigned y) { return y; });
}

void blendAddRow_C(std::uint32_t* a, const std::uint32_t* b, std::size_t n) {
    combineEachByte(a, b, n, [](unsigned x, unsigned y) { return std::min(x + y, 255u); });
}

void blendMaxRow_C(std::uint32_t* a, const std::uint32_t* b, std::size_t n) {
    combineEachByte(a, b, n, [](unsigned x, unsigned y) { return std::max(x, y); });
}

void blendAverageRow_C(std::uint32_t* a, const std::uint32_t* b, std::size_t n) {
    combineEachByte(a, b, n, [](unsigned x, unsigned y) { return (x + y) / 2; });
}

void blendSubtractRow_C(std::uint32_t* a, const std::uint32_t* b, std::size_t n) {
    combineEachByte(a, b, n, [](unsigned x, unsigned y) { return x > y ? x - y : 0u; });
}

void blendReverseSubtractRow_C(std::uint32_t* a, const std::uint32_t* b, std::size_t n) {
    combineEachByte(a, b, n, [](unsigned x, unsigned y) { return y > x ? y - x : 0u; });
}

void blendMultiplyRow_C(std::uint32_t* a, const std::uint32_t* b, std::size_t n) {
    combineEachByte(a, b, n, [](unsigned x, unsigned y) { return x * y / 256; });
}

void blendMixRow_C(std::uint32_t* a, const std::uint32_t* b, std::size_t n, unsigned laneFactor) {
    // Each product is truncated on its own, as the 16-bit lanes of the SIMD twins do; the sum never
    // exceeds 255, the clamp only states the saturating add those twins use.
    combineEachByte(a, b, n, [laneFactor](unsigned x, unsigned y) {
        return std::min((x * laneFactor >> 8) + (y * (256 - laneFactor) >> 8), 255u);
    });
}

void blendXorRow_C(std::uint32_t* a, const std::uint32_t* b, std::size_t n) {
    combineEachByte(a, b, n, [](unsigned x, unsigned y) { return x ^ y; });
}

void blendMinRow_C(std::uint32_t* a, const std::uint32_t* b, std::size_t n) {
    combineEachByte(a, b, n, [](unsigned x, unsigned y) { return std::min(x, y); });
}

void blendAbsDiffRow_C(std::uint32_t* a, const std::uint32_t* b, std::size_t n) {
    combineEachByte(a, b, n, [](unsigned x, unsigned y) { return x > y ? x - y : y - x; });
}

extern constexpr BlendKernels blendKernels_C = makeBlendKernels({
    {kBlendReplace, ignoringLaneFactor<blendReplaceRow_C>},
    {kBlendAdditive, ignoringLaneFactor<blendAddRow_C>},
    {kBlendMaximum, ignoringLaneFactor<blendMaxRow_C>},
    {kBlendAverage, ignoringLaneFactor<blendAverageRow_C>},
    {kBlendSubtractive1, ignoringLaneFactor<blendSubtractRow_C>},
    {kBlendSubtractive2, ignoringLaneFactor<blendReverseSubtractRow_C>},
    {kBlendMultiply, ignoringLaneFactor<blendMultiplyRow_C>},
    {kBlendAdjustable, blendMixRow_C},
    {kBlendXor, ignoringLaneFactor<blendXorRow_C>},
    {kBlendMinimum, ignoringLaneFactor<blendMinRow_C>},
    {kBlendAbsoluteDifference, ignoringLaneFactor<blendAbsDiffRow_C>},
});
