// The colour conversion row written once over a vector width: V is Sse2Vectors or Avx2Vectors (host/simd_sse2.h,
// host/simd_avx2.h), and yuv_to_rgb_kernels_sse2.cpp and yuv_to_rgb_kernels_avx2.cpp each build it with their
// own flags. One pixel per 16-bit lane; every step is exact in 16 bits.
#pragma once

#include "aviplayer/yuv_to_rgb_kernels.h"

namespace {

template <class V>
struct SimdYuvToRgb {
    using Vector = typename V::Vector;
    static constexpr int kStep = sizeof(Vector) / sizeof(uint16_t);

    // A 16.16 factor split into whole = floor(factor / 2^16) and fraction = factor - whole × 2^16, so that
    // (sample × factor) >> 16 = sample × whole + the high half of sample × fraction, samples being 0-255.
    struct ChromaFactor {
        Vector whole, fraction, centre;
        explicit ChromaFactor(int32_t factor)
            : whole(V::set16(factor >> 16)),
              fraction(V::set16(factor & 0xFFFF)),
              centre(V::set16(-(factor >> 9))) {}
        Vector shareOf(Vector sample) const {
            return V::add16(V::add16(V::mullo16(sample, whole), V::mulhiU16(sample, fraction)), centre);
        }
    };

    // clip((index × scale + bias) >> 16) with scale and bias split like the chroma factors; the scale's fraction
    // is below 2^15, so index × fraction is a signed 16 × 16 product whose low half may carry into the high one
    // when the bias's fraction is added.
    struct LumaRamp {
        Vector whole, fraction, biasWhole, carryAbove;
        explicit LumaRamp(const YuvToRgbCoefficients& c)
            : whole(V::set16(c.lumaScale >> 16)),
              fraction(V::set16(c.lumaScale & 0xFFFF)),
              biasWhole(V::set16(c.lumaBias >> 16)),
              // low + bias fraction >= 2^16, as a signed compare of both sides with their top bits flipped
              carryAbove(V::set16((0xFFFF - (c.lumaBias & 0xFFFF)) ^ 0x8000)) {}
        Vector levelOf(Vector index) const {
            const Vector high = V::mulhi16(index, fraction);
            const Vector low = V::mullo16(index, fraction);
            const Vector carry = V::cmpGt16(V::xor_(low, V::set16(0x8000)), carryAbove);  // all ones: carry 1
            return V::sub16(V::add16(V::add16(V::mullo16(index, whole), biasWhole), high), carry);
        }
    };

    static bool fitsTheLanes(const YuvToRgbCoefficients& c) { return (c.lumaScale & 0xFFFF) < 0x8000; }

    static void row(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t* out, int count,
                    const YuvToRgbCoefficients& c) {
        int x = 0;
        if (fitsTheLanes(c)) {
            const ChromaFactor vToRed(c.vToRed), uToGreen(c.uToGreen), vToGreen(c.vToGreen), uToBlue(c.uToBlue);
            const LumaRamp ramp(c);
            const Vector zero = V::zero();
            for (; x + kStep <= count; x += kStep) {
                const Vector luma = V::loadWidenU8(y + x);
                const Vector blueDifference = V::loadWidenU8Doubled(u + x / 2);
                const Vector redDifference = V::loadWidenU8Doubled(v + x / 2);
                const Vector red = ramp.levelOf(V::add16(luma, vToRed.shareOf(redDifference)));
                const Vector green = ramp.levelOf(
                    V::add16(luma, V::add16(uToGreen.shareOf(blueDifference), vToGreen.shareOf(redDifference))));
                const Vector blue = ramp.levelOf(V::add16(luma, uToBlue.shareOf(blueDifference)));
                // Per 128-bit lane: eight blues then eight reds, and eight greens then zeros, each clipped to
                // 0-255; interleaved into blue, green, red, 0.
                const Vector blueRed = V::packUS16(blue, red);
                const Vector greenZero = V::packUS16(green, zero);
                const Vector blueGreen = V::unpackLo8(blueRed, greenZero);
                const Vector redZero = V::unpackHi8(blueRed, zero);
                V::storeAlternatingLanes(out + x, V::unpackLo16(blueGreen, redZero),
                                         V::unpackHi16(blueGreen, redZero));
            }
        }
        yuvToRgbRow_C(y + x, u + x / 2, v + x / 2, out + x, count - x, c);
    }
};

}  // namespace
