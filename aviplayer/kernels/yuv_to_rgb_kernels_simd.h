// The colour conversion row written once over a vector width: V is Sse2Vectors or Avx2Vectors (host/simd_sse2.h,
// host/simd_avx2.h), and yuv_to_rgb_kernels_sse2.cpp and yuv_to_rgb_kernels_avx2.cpp each build it with their
// own flags. One pixel per 16-bit lane; every step is exact in 16 bits.
#pragma once

#include "aviplayer/kernels/yuv_to_rgb_kernels.h"

namespace {

template <class V>
struct SimdYuvToRgb {
    using Vector = typename V::Vector;
    // Pixels a step: two vectors of 16-bit lanes, sharing one vector of chroma samples.
    static constexpr int kStep = 2 * sizeof(Vector) / sizeof(uint16_t);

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

    // clip((index × scale + bias) >> 16) for a scale of 2^16 plus a fraction below 2^15, and a bias whose fraction
    // is not 0: index × fraction is a signed 16 × 16 product, and its low half carries into the high one when
    // low + the bias's fraction reaches 2^16, which the 17-bit sum inside an unsigned average shows in its top bit.
    struct LumaRamp {
        Vector fraction, biasWhole, biasFractionLess1;
        explicit LumaRamp(const YuvToRgbCoefficients& c)
            : fraction(V::set16(c.lumaScale & 0xFFFF)),
              biasWhole(V::set16(c.lumaBias >> 16)),
              biasFractionLess1(V::set16((c.lumaBias & 0xFFFF) - 1)) {}
        Vector levelOf(Vector index) const {
            const Vector high = V::mulhi16(index, fraction);
            const Vector low = V::mullo16(index, fraction);
            const Vector carry = V::shr16(V::avgU16(low, biasFractionLess1), 15);  // (low + fraction) >> 16
            return V::add16(V::add16(V::add16(index, biasWhole), high), carry);
        }
    };

    static bool fitsTheLanes(const YuvToRgbCoefficients& c) {
        return (c.lumaScale >> 15) == 2 && (c.lumaBias & 0xFFFF) != 0;
    }

    // The three channels of one vector of pixels, each clipped to 0-255 when packed.
    struct Channels {
        Vector red, green, blue;
    };

    static void row(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t* out, int count,
                    const YuvToRgbCoefficients& c) {
        int x = 0;
        if (fitsTheLanes(c)) {
            const ChromaFactor vToRed(c.vToRed), uToGreen(c.uToGreen), vToGreen(c.vToGreen), uToBlue(c.uToBlue);
            const LumaRamp ramp(c);
            const Vector zero = V::zero();
            const auto pixelsOf = [&ramp](Vector luma, Vector red, Vector green, Vector blue) {
                return Channels{ramp.levelOf(V::add16(luma, red)), ramp.levelOf(V::add16(luma, green)),
                                ramp.levelOf(V::add16(luma, blue))};
            };
            for (; x + kStep <= count; x += kStep) {
                // The chroma shares once per sample, then each sample's share in two lanes running. Within each
                // 128-bit lane the low half of the samples covers the first luma vector's pixels and the high
                // half the second's, and the lumas are split the same way.
                const Vector blueDifference = V::loadWidenU8(u + x / 2);
                const Vector redDifference = V::loadWidenU8(v + x / 2);
                const Vector red = vToRed.shareOf(redDifference);
                const Vector green = V::add16(uToGreen.shareOf(blueDifference), vToGreen.shareOf(redDifference));
                const Vector blue = uToBlue.shareOf(blueDifference);
                const Vector lumas = V::load(y + x);
                const Channels first = pixelsOf(V::unpackLo8(lumas, zero), V::unpackLo16(red, red),
                                                V::unpackLo16(green, green), V::unpackLo16(blue, blue));
                const Channels second = pixelsOf(V::unpackHi8(lumas, zero), V::unpackHi16(red, red),
                                                 V::unpackHi16(green, green), V::unpackHi16(blue, blue));
                // Bytes in pixel order within each lane, then interleaved into blue, green, red, 0.
                const Vector blues = V::packUS16(first.blue, second.blue);
                const Vector greens = V::packUS16(first.green, second.green);
                const Vector reds = V::packUS16(first.red, second.red);
                const Vector blueGreenLow = V::unpackLo8(blues, greens);
                const Vector blueGreenHigh = V::unpackHi8(blues, greens);
                const Vector redZeroLow = V::unpackLo8(reds, zero);
                const Vector redZeroHigh = V::unpackHi8(reds, zero);
                V::storeLaneByLane(out + x, V::unpackLo16(blueGreenLow, redZeroLow),
                                   V::unpackHi16(blueGreenLow, redZeroLow), V::unpackLo16(blueGreenHigh, redZeroHigh),
                                   V::unpackHi16(blueGreenHigh, redZeroHigh));
            }
        }
        yuvToRgbRow_C(y + x, u + x / 2, v + x / 2, out + x, count - x, c);
    }
};

}  // namespace
