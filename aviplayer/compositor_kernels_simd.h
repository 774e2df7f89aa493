// The SIMD twins of the compositor's kernels, written once over a vector width: V is Sse2Vectors or
// Avx2Vectors (host/simd_sse2.h, host/simd_avx2.h), and compositor_kernels_sse2.cpp and
// compositor_kernels_avx2.cpp each make their table from it with their own flags. Whole vectors first, the
// rest by the plain version.
#pragma once

#include "aviplayer/compositor_kernels.h"

namespace {

// The unnamed namespace around this gives each including source file its own copy. With external
// linkage, the linker could merge same-named instantiations built with different instruction
// flags. V supplies the vector type and each operation used here, so a new width needs no change
// to the kernels.
template <class V>
struct SimdCompositorKernels {
    using Vector = typename V::Vector;
    // Pixels per vector: 4 for a 16-byte vector, 8 for a 32-byte one.
    static constexpr int kStep = sizeof(Vector) / sizeof(uint32_t);

    // Keeps dest where the clip pixel is keyed out (its bits 24-31 set), else takes `mixed`.
    static Vector keepKeyedOut(Vector clip, Vector dest, Vector mixed) {
        // The shifted clip pixel is the mask: 0xFF in bits 24-31 becomes all ones, 0x00 becomes
        // zero. Another value there would give a mask that is neither, so clip rows must hold only
        // those two.
        return V::select(V::sra32(clip, 24), mixed, dest);
    }

    // Reads dest before writing it back, because the rules mix in place. The result is the count
    // of pixels covered by whole vectors: for 10 pixels, 8 with either step of 4 or 8, leaving 2
    // to the plain version.
    template <typename Mix>
    static int blendBlocks(uint32_t* dest, const uint32_t* clip, int count, Mix mix) {
        int x = 0;
        for (; x + kStep <= count; x += kStep) {
            const Vector s = V::load(clip + x);
            const Vector d = V::load(dest + x);
            V::store(dest + x, keepKeyedOut(s, d, mix(s, d)));
        }
        return x;
    }

    // All ones where `test` is off, else `passed` turned over when `invert` is on.
    static Vector keyTest(bool test, bool invert, Vector passed) {
        // The neutral value for the AND in keyRow, so a key that is off rejects nothing.
        if (!test) return V::set32(-1);
        return invert ? V::xor_(passed, V::set32(-1)) : passed;
    }

    static void keyRow(const uint32_t* source, uint32_t* out, int count, const KeyLimits& keys) {
        // Each pixel as 16-bit pairs: (blue, red) and (green, bits 24-31); madd weighs and adds each pair in
        // 32 bits.
        const Vector byteMask = V::set32(0x00FF00FF);
        const Vector sumWeights = V::set32(0x00010001);
        // The upper half of this weight is zero, as in iGreen and qGreen, which keeps bits 24-31
        // of the source out of the sums.
        const Vector greenWeight = V::set32(1);
        const Vector iBlueRed = V::set32((596 << 16) | (-321 & 0xFFFF));
        const Vector iGreen = V::set32(-275 & 0xFFFF);
        const Vector qBlueRed = V::set32((212 << 16) | 311);
        const Vector qGreen = V::set32(-523 & 0xFFFF);
        // Turns the strict compare below into "at least blackMinSum".
        const Vector blackBelow = V::set32(keys.blackMinSum - 1);
        const Vector whiteMax = V::set32(keys.whiteMaxSum);
        const Vector keyI = V::set32(keys.keyI);
        const Vector keyQ = V::set32(keys.keyQ);
        const Vector chromaMax = V::set32(keys.chromaMaxKeyed);
        const Vector keyedOut = V::set32(static_cast<int>(kKeyedOut));
        int x = 0;
        for (; x + kStep <= count; x += kStep) {
            const Vector p = V::load(source + x);
            const Vector blueRed = V::and_(p, byteMask);
            const Vector green = V::and_(V::shr32(p, 8), byteMask);
            const Vector sum = V::add32(V::madd16(blueRed, sumWeights), V::madd16(green, greenWeight));
            // Pure red (255, 0, 0) gives i = 596 × 255 = 151980 and q = 212 × 255 = 54060. Such
            // values need the 32-bit lanes, and keyI and keyQ must be on this same unscaled
            // footing.
            const Vector i = V::add32(V::madd16(blueRed, iBlueRed), V::madd16(green, iGreen));
            const Vector q = V::add32(V::madd16(blueRed, qBlueRed), V::madd16(green, qGreen));
            const Vector distance = V::add32(V::abs32(V::sub32(i, keyI)), V::abs32(V::sub32(q, keyQ)));
            // A pixel must pass all three tests to stay. The white flag is negated because the
            // compare finds sums above the limit, while the uninverted key keeps those up to it.
            const Vector passes = V::and_(
                V::and_(keyTest(keys.lumaBlack, keys.lumaBlackInvert, V::cmpGt32(sum, blackBelow)),
                        keyTest(keys.lumaWhite, !keys.lumaWhiteInvert, V::cmpGt32(sum, whiteMax))),
                keyTest(keys.chroma, keys.chromaInvert, V::cmpGt32(distance, chromaMax)));
            // Colour bits are stored even for a keyed-out pixel; the mark in bits 24-31 alone
            // tells the blend kernels to leave dest.
            V::store(out + x, V::or_(p, V::andNot(passes, keyedOut)));
        }
        // Runs even when no pixels are left, so the plain versions must accept a count of 0.
        keyRow_C(source + x, out + x, count - x, keys);
    }

    static void gatherRow(const uint32_t* source, const int32_t* columns, uint32_t* out, int count) {
        int x = 0;
        for (; x + kStep <= count; x += kStep) {
            V::store(out + x, V::gather32(source, V::load(columns + x)));
        }
        // Columns and out move on by x, but source stays, as column values are positions in the
        // whole row.
        gatherRow_C(source, columns + x, out + x, count - x);
    }

    static void replaceRow(uint32_t* dest, const uint32_t* clip, int count) {
        const int done = blendBlocks(dest, clip, count, [](Vector s, Vector) { return s; });
        replaceRow_C(dest + done, clip + done, count - done);
    }

    static void addSaturatedRow(uint32_t* dest, const uint32_t* clip, int count) {
        const Vector colour = V::set32(0x00FFFFFF);
        // The mask clears bits 24-31 only where the clip pixel passed; keepKeyedOut restores the
        // whole dest pixel elsewhere.
        const int done =
            blendBlocks(dest, clip, count, [colour](Vector s, Vector d) { return V::and_(V::addsU8(s, d), colour); });
        addSaturatedRow_C(dest + done, clip + done, count - done);
    }

    static void halfMixRow(uint32_t* dest, const uint32_t* clip, int count) {
        const Vector low7 = V::set32(0x7F7F7F7F);
        const int done = blendBlocks(dest, clip, count, [low7](Vector s, Vector d) {
            // Halving before adding keeps each byte within 254, at the cost of both remainders:
            // 255 with 255 gives 254, and 1 with 1 gives 0.
            return V::add32(V::and_(V::shr32(s, 1), low7), V::and_(V::shr32(d, 1), low7));
        });
        halfMixRow_C(dest + done, clip + done, count - done);
    }

    static void weightedMixRow(uint32_t* dest, const uint32_t* clip, int count, int weight) {
        // Products stay below 65536 in 16-bit lanes: 255 × c + 255 × (256 − c) = 255 × 256.
        const Vector destWeight = V::set16(weight);
        // For weights 1-254 this is 2-255, so the two weights always add up to 256 and equal bytes
        // mix to themselves: 90 with 90 gives 90.
        const Vector clipWeight = V::set16(256 - weight);
        const Vector zero = V::zero();
        const int done = blendBlocks(dest, clip, count, [=](Vector s, Vector d) {
            const Vector low = V::shr16(V::add16(V::mullo16(V::unpackLo8(d, zero), destWeight),
                                                 V::mullo16(V::unpackLo8(s, zero), clipWeight)),
                                        8);
            const Vector high = V::shr16(V::add16(V::mullo16(V::unpackHi8(d, zero), destWeight),
                                                  V::mullo16(V::unpackHi8(s, zero), clipWeight)),
                                         8);
            // Each lane is at most 65280 >> 8 = 255 here, so the saturating pack changes no value.
            return V::packUS16(low, high);
        });
        weightedMixRow_C(dest + done, clip + done, count - done, weight);
    }
};

}  // namespace
