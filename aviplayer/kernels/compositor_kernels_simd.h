// The SIMD twins of the compositor's kernels, written once over a vector width: V is Sse2Vectors, Avx2Vectors or
// Avx512Vectors (host/simd_*.h), and each compositor_kernels_<set>.cpp makes its table from it with its own
// flags (with VNNI, the keys' measures are byte dot products). Whole vectors first, the rest by the plain version.
#pragma once

#include "aviplayer/kernels/compositor_kernels.h"

namespace {

template <class V>
struct SimdCompositorKernels {
    using Vector = typename V::Vector;
    using Mask32 = typename V::Mask32;
    static constexpr int kStep = sizeof(Vector) / sizeof(uint32_t);

    // The blends of a clip pixel s (bits 24-31 zero) with the host's pixel d, as the plain row kernels define them.
    struct Replace {
        Vector operator()(Vector s, Vector) const { return s; }
    };
    struct AddSaturated {
        Vector colour = V::set32(0x00FFFFFF);
        Vector operator()(Vector s, Vector d) const { return V::and_(V::addsU8(s, d), colour); }
    };
    struct HalfMix {
        Vector low7 = V::set32(0x7F7F7F7F);
        Vector operator()(Vector s, Vector d) const {
            return V::add32(V::and_(V::shr32(s, 1), low7), V::and_(V::shr32(d, 1), low7));
        }
    };
    struct WeightedMix {
        // Products stay below 65536 in 16-bit lanes: 255 × c + 255 × (256 − c) = 255 × 256.
        Vector destWeight;
        Vector clipWeight;
        Vector zero = V::zero();
        explicit WeightedMix(int weight) : destWeight(V::set16(weight)), clipWeight(V::set16(256 - weight)) {}
        Vector operator()(Vector s, Vector d) const {
            const Vector low = V::shr16(V::add16(V::mullo16(V::unpackLo8(d, zero), destWeight),
                                                 V::mullo16(V::unpackLo8(s, zero), clipWeight)),
                                        8);
            const Vector high = V::shr16(V::add16(V::mullo16(V::unpackHi8(d, zero), destWeight),
                                                  V::mullo16(V::unpackHi8(s, zero), clipWeight)),
                                         8);
            return V::packUS16(low, high);
        }
    };
    // The same mix, from the two pixels' bytes side by side: d × weight + s × (256 − weight) as two byte-pair dot
    // products whose weights fit signed bytes, (a, 128 − a) and (b, 128 − b) with a = ceil(weight / 2) and
    // b = floor(weight / 2). Each stays within 255 × 128, their sum below 65536. For weights 2-254 (weight 1 would
    // need 128), and only where the vectors have byte-pair dot products.
    struct PairedWeightedMix {
        Vector firstWeights;
        Vector secondWeights;
        bool sameWeights;  // an even weight: both products alike, one is taken twice
        explicit PairedWeightedMix(int weight)
            : firstWeights(V::set16(pairOf((weight + 1) / 2))),
              secondWeights(V::set16(pairOf(weight / 2))),
              sameWeights(weight % 2 == 0) {}
        static int pairOf(int destWeight) { return destWeight | (128 - destWeight) << 8; }
        Vector operator()(Vector s, Vector d) const {
            const Vector lowPairs = V::unpackLo8(d, s), highPairs = V::unpackHi8(d, s);
            Vector low = V::dotBytePairs(lowPairs, firstWeights);
            Vector high = V::dotBytePairs(highPairs, firstWeights);
            if (sameWeights) {
                low = V::add16(low, low);
                high = V::add16(high, high);
            } else {
                low = V::add16(low, V::dotBytePairs(lowPairs, secondWeights));
                high = V::add16(high, V::dotBytePairs(highPairs, secondWeights));
            }
            return V::packUS16(V::shr16(low, 8), V::shr16(high, 8));
        }
    };
    // Calls blend with the weighted mix for weight: the byte-pair one where it can be had.
    template <class Blend>
    static int withWeightedMix(int weight, Blend blend) {
        if constexpr (V::kDotsBytePairs) {
            if (weight >= 2) return blend(PairedWeightedMix(weight));
        }
        return blend(WeightedMix(weight));
    }

    // The keys as two range tests (KeyRanges), set up once per row.
    struct KeyTest {
        // Without byte dot products, each pixel as 16-bit pairs: (blue, red) and (green, bits 24-31); madd weighs
        // and adds each pair in 32 bits, bits 24-31 with weight 0.
        Vector byteMask = V::set32(0x00FF00FF);
        Vector sumWeights = V::set32(0x00010001);
        Vector greenWeight = V::set32(1);
        Vector iBlueRed = V::set32((596 << 16) | (-321 & 0xFFFF));
        Vector iGreen = V::set32(-275 & 0xFFFF);
        Vector qBlueRed = V::set32((212 << 16) | 311);
        Vector qGreen = V::set32(-523 & 0xFFFF);
        // With them, each weight as 4a + b, a and b signed bytes: the a's dotted with the pixel's bytes, times 4,
        // then the b's dotted on top. I = -321 B - 275 G + 596 R = 4 (-80 B - 69 G + 127 R) + (-B + G + 88 R) and
        // Q = 311 B - 523 G + 212 R = 4 (77 B - 128 G + 53 R) + (3 B - 11 G); bits 24-31 weigh 0.
        Vector sumBytes = V::set32(0x00010101);
        Vector iFours = V::set32(bytesOf(-80, -69, 127));
        Vector iOnes = V::set32(bytesOf(-1, 1, 88));
        Vector qFours = V::set32(bytesOf(77, -128, 53));
        Vector qOnes = V::set32(bytesOf(3, -11, 0));
        Vector zero = V::zero();
        Vector keyI, keyQ, sumLow, negativeSumLow, sumSpan, distanceLow, distanceSpan;

        static int32_t bytesOf(int blue, int green, int red) {
            return static_cast<int32_t>((blue & 0xFF) | (green & 0xFF) << 8 | (red & 0xFF) << 16);
        }

        explicit KeyTest(const KeyLimits& keys) {
            const KeyRanges ranges = keyRanges(keys);
            keyI = V::set32(keys.keyI);
            keyQ = V::set32(keys.keyQ);
            sumLow = V::set32(ranges.sumLow);
            negativeSumLow = V::set32(-ranges.sumLow);
            sumSpan = V::set32(static_cast<int32_t>(ranges.sumSpan));
            distanceLow = V::set32(ranges.distanceLow);
            distanceSpan = V::set32(static_cast<int32_t>(ranges.distanceSpan));
        }

        Mask32 fails(Vector p) const {
            Vector sumOverLow, i, q;
            if constexpr (V::kDotsBytes) {
                sumOverLow = V::dotBytes(negativeSumLow, p, sumBytes);
                i = V::dotBytes(V::shl32(V::dotBytes(zero, p, iFours), 2), p, iOnes);
                q = V::dotBytes(V::shl32(V::dotBytes(zero, p, qFours), 2), p, qOnes);
            } else {
                const Vector blueRed = V::and_(p, byteMask);
                const Vector green = V::and_(V::shr32(p, 8), byteMask);
                sumOverLow =
                    V::sub32(V::add32(V::madd16(blueRed, sumWeights), V::madd16(green, greenWeight)), sumLow);
                i = V::add32(V::madd16(blueRed, iBlueRed), V::madd16(green, iGreen));
                q = V::add32(V::madd16(blueRed, qBlueRed), V::madd16(green, qGreen));
            }
            const Vector distance = V::add32(V::abs32(V::sub32(i, keyI)), V::abs32(V::sub32(q, keyQ)));
            return V::orMask(V::cmpGtU32(sumOverLow, sumSpan),
                             V::cmpGtU32(V::sub32(distance, distanceLow), distanceSpan));
        }
    };

    template <class Mix>
    static int blendBlocks(uint32_t* dest, const uint32_t* clip, int count, Mix mix) {
        int x = 0;
        for (; x + kStep <= count; x += kStep) {
            const Vector s = V::load(clip + x);
            const Vector d = V::load(dest + x);
            // Keeps dest where the clip pixel is keyed out (its bits 24-31 set).
            V::store(dest + x, V::select(V::sra32(s, 24), mix(s, d), d));
        }
        return x;
    }

    template <class Mix>
    static int keyBlendBlocks(uint32_t* dest, const uint32_t* clip, int count, const KeyLimits& keys, Mix mix) {
        const KeyTest test(keys);
        const Vector colour = V::set32(0x00FFFFFF);
        int x = 0;
        for (; x + kStep <= count; x += kStep) {
            const Vector p = V::load(clip + x);
            const Vector d = V::load(dest + x);
            V::store(dest + x, V::select32(test.fails(p), mix(V::and_(p, colour), d), d));
        }
        return x;
    }

    static void keyRow(const uint32_t* source, uint32_t* out, int count, const KeyLimits& keys) {
        const KeyTest test(keys);
        const Vector keyedOut = V::set32(static_cast<int>(kKeyedOut));
        int x = 0;
        for (; x + kStep <= count; x += kStep) {
            const Vector p = V::load(source + x);
            V::store(out + x, V::select32(test.fails(p), p, V::or_(p, keyedOut)));
        }
        keyRow_C(source + x, out + x, count - x, keys);
    }

    static void gatherRow(const uint32_t* source, const int32_t* columns, uint32_t* out, int count) {
        int x = 0;
        for (; x + kStep <= count; x += kStep) {
            V::store(out + x, V::gather32(source, V::load(columns + x)));
        }
        gatherRow_C(source, columns + x, out + x, count - x);
    }

    static void replaceRow(uint32_t* dest, const uint32_t* clip, int count) {
        const int done = blendBlocks(dest, clip, count, Replace());
        replaceRow_C(dest + done, clip + done, count - done);
    }

    static void addSaturatedRow(uint32_t* dest, const uint32_t* clip, int count) {
        const int done = blendBlocks(dest, clip, count, AddSaturated());
        addSaturatedRow_C(dest + done, clip + done, count - done);
    }

    static void halfMixRow(uint32_t* dest, const uint32_t* clip, int count) {
        const int done = blendBlocks(dest, clip, count, HalfMix());
        halfMixRow_C(dest + done, clip + done, count - done);
    }

    static void weightedMixRow(uint32_t* dest, const uint32_t* clip, int count, int weight) {
        const int done = withWeightedMix(weight, [&](auto mix) { return blendBlocks(dest, clip, count, mix); });
        weightedMixRow_C(dest + done, clip + done, count - done, weight);
    }

    static void keyBlendRow(uint32_t* dest, const uint32_t* clip, int count, const KeyLimits& keys, BlendRule rule,
                            int weight) {
        int done = 0;
        switch (rule) {
        case BlendRule::Replace: done = keyBlendBlocks(dest, clip, count, keys, Replace()); break;
        case BlendRule::Additive: done = keyBlendBlocks(dest, clip, count, keys, AddSaturated()); break;
        case BlendRule::Half: done = keyBlendBlocks(dest, clip, count, keys, HalfMix()); break;
        case BlendRule::Weighted:
            done = withWeightedMix(weight, [&](auto mix) { return keyBlendBlocks(dest, clip, count, keys, mix); });
            break;
        case BlendRule::Keep: return;
        }
        keyBlendRow_C(dest + done, clip + done, count - done, keys, rule, weight);
    }
};

}  // namespace
