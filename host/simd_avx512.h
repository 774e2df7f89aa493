// The AVX-512 (F and BW) vector operations that the kernel bodies (the *_simd.h files) are written in: the members
// of host/simd_sse2.h at four times the width. 16-bit compares give all-ones lanes, as at the narrower widths;
// 32-bit compares give mask registers (Mask32), which the bodies only combine and select with. Only for files
// built with -mavx512f -mavx512bw (fx_simd_sources). Unnamed namespace: each file gets its own copy, never merged
// with one built for other flags.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace {

struct Avx512Vectors {
    using Vector = __m512i;
    using Mask32 = __mmask16;

    static Vector load(const void* p) { return _mm512_loadu_si512(p); }
    static void store(void* p, Vector v) { _mm512_storeu_si512(p, v); }
    static Vector zero() { return _mm512_setzero_si512(); }
    static Vector set8(int x) { return _mm512_set1_epi8(static_cast<char>(x)); }
    static Vector set16(int x) { return _mm512_set1_epi16(static_cast<short>(x)); }
    static Vector set32(int x) { return _mm512_set1_epi32(x); }
    static Vector loadWidenU8(const std::uint8_t* p) {
        return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    }
    // A 4 × 4 transpose of 128-bit lanes: lane k of a, b, c and d make the k-th stored vector.
    static void storeLaneByLane(void* p, Vector a, Vector b, Vector c, Vector d) {
        const Vector abLow = _mm512_shuffle_i64x2(a, b, 0x44), cdLow = _mm512_shuffle_i64x2(c, d, 0x44);
        const Vector abHigh = _mm512_shuffle_i64x2(a, b, 0xEE), cdHigh = _mm512_shuffle_i64x2(c, d, 0xEE);
        Vector* out = static_cast<Vector*>(p);
        store(out, _mm512_shuffle_i64x2(abLow, cdLow, 0x88));
        store(out + 1, _mm512_shuffle_i64x2(abLow, cdLow, 0xDD));
        store(out + 2, _mm512_shuffle_i64x2(abHigh, cdHigh, 0x88));
        store(out + 3, _mm512_shuffle_i64x2(abHigh, cdHigh, 0xDD));
    }

    static Vector and_(Vector x, Vector y) { return _mm512_and_si512(x, y); }
    static Vector andNot(Vector x, Vector y) { return _mm512_andnot_si512(x, y); }  // ~x & y
    static Vector or_(Vector x, Vector y) { return _mm512_or_si512(x, y); }
    static Vector xor_(Vector x, Vector y) { return _mm512_xor_si512(x, y); }
    // y where each 32-bit lane of mask is all ones, else x (mask ? y : x, bit by bit).
    static Vector select(Vector mask, Vector x, Vector y) { return _mm512_ternarylogic_epi32(mask, y, x, 0xCA); }

    static Vector addsU8(Vector x, Vector y) { return _mm512_adds_epu8(x, y); }
    static Vector subsU8(Vector x, Vector y) { return _mm512_subs_epu8(x, y); }
    static Vector sub8(Vector x, Vector y) { return _mm512_sub_epi8(x, y); }
    static Vector maxU8(Vector x, Vector y) { return _mm512_max_epu8(x, y); }
    static Vector minU8(Vector x, Vector y) { return _mm512_min_epu8(x, y); }
    static Vector avgU8(Vector x, Vector y) { return _mm512_avg_epu8(x, y); }
    // Unpacking works within each 128-bit lane, as packing undoes it there: unpack then pack keeps pixel order.
    static Vector unpackLo8(Vector x, Vector y) { return _mm512_unpacklo_epi8(x, y); }
    static Vector unpackHi8(Vector x, Vector y) { return _mm512_unpackhi_epi8(x, y); }

    static Vector add16(Vector x, Vector y) { return _mm512_add_epi16(x, y); }
    static Vector addsU16(Vector x, Vector y) { return _mm512_adds_epu16(x, y); }
    static Vector avgU16(Vector x, Vector y) { return _mm512_avg_epu16(x, y); }  // (x + y + 1) >> 1 in 17 bits
    static Vector sub16(Vector x, Vector y) { return _mm512_sub_epi16(x, y); }
    static Vector cmpGt16(Vector x, Vector y) { return _mm512_movm_epi16(_mm512_cmpgt_epi16_mask(x, y)); }
    static Vector mulhi16(Vector x, Vector y) { return _mm512_mulhi_epi16(x, y); }
    static Vector mullo16(Vector x, Vector y) { return _mm512_mullo_epi16(x, y); }
    static Vector mulhiU16(Vector x, Vector y) { return _mm512_mulhi_epu16(x, y); }
    static Vector madd16(Vector x, Vector y) { return _mm512_madd_epi16(x, y); }
    static constexpr bool kDotsBytePairs = true;
    // Each 16-bit lane: x's two unsigned bytes times the signed bytes of weights, summed (saturated to 16 bits).
    static Vector dotBytePairs(Vector x, Vector weights) { return _mm512_maddubs_epi16(x, weights); }
#ifdef __AVX512VNNI__
    static constexpr bool kDotsBytes = true;
    // acc + the sum of each 32-bit lane's four unsigned bytes of x times the signed bytes of weights.
    static Vector dotBytes(Vector acc, Vector x, Vector weights) { return _mm512_dpbusd_epi32(acc, x, weights); }
#else
    static constexpr bool kDotsBytes = false;
#endif
    static Vector shl16(Vector x, int bits) { return _mm512_slli_epi16(x, static_cast<unsigned>(bits)); }
    static Vector shr16(Vector x, int bits) { return _mm512_srli_epi16(x, static_cast<unsigned>(bits)); }
    static Vector packUS16(Vector x, Vector y) { return _mm512_packus_epi16(x, y); }
    static Vector unpackLo16(Vector x, Vector y) { return _mm512_unpacklo_epi16(x, y); }
    static Vector unpackHi16(Vector x, Vector y) { return _mm512_unpackhi_epi16(x, y); }

    static Vector add32(Vector x, Vector y) { return _mm512_add_epi32(x, y); }
    static Vector sub32(Vector x, Vector y) { return _mm512_sub_epi32(x, y); }
    static Mask32 cmpGtU32(Vector x, Vector y) { return _mm512_cmpgt_epu32_mask(x, y); }
    static Mask32 orMask(Mask32 a, Mask32 b) { return _kor_mask16(a, b); }
    // y in the lanes of mask, else x.
    static Vector select32(Mask32 mask, Vector x, Vector y) { return _mm512_mask_mov_epi32(x, mask, y); }
    static Vector shl32(Vector x, int bits) { return _mm512_slli_epi32(x, static_cast<unsigned>(bits)); }
    static Vector shr32(Vector x, int bits) { return _mm512_srli_epi32(x, static_cast<unsigned>(bits)); }
    static Vector sra32(Vector x, int bits) { return _mm512_srai_epi32(x, static_cast<unsigned>(bits)); }
    static Vector abs32(Vector x) { return _mm512_abs_epi32(x); }  // INT32_MIN stays INT32_MIN
    static Vector gather32(const std::uint32_t* table, Vector index) {
        return _mm512_i32gather_epi32(index, reinterpret_cast<const int*>(table), 4);
    }
};

}  // namespace
