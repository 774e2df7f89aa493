// The SSE2 vector operations that the kernel bodies (the *_simd.h files) are written in. host/simd_avx2.h has
// the same members at twice the width, so a body is written once and compiled at each width in the file of
// that instruction set. Unnamed namespace: each file gets its own copy, never merged with one built for other
// flags.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace {

struct Sse2Vectors {
    using Vector = __m128i;
    // What 32-bit compares give: all-ones lanes, as at 256 bits (mask registers at 512).
    using Mask32 = __m128i;

    static Vector load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
    static void store(void* p, Vector v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
    static Vector zero() { return _mm_setzero_si128(); }
    static Vector set8(int x) { return _mm_set1_epi8(static_cast<char>(x)); }
    static Vector set16(int x) { return _mm_set1_epi16(static_cast<short>(x)); }
    static Vector set32(int x) { return _mm_set1_epi32(x); }
    // Bytes widened to 16-bit lanes.
    static Vector loadWidenU8(const std::uint8_t* p) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
    }
    // The 128-bit lanes of a, b, c and d in turn: first each one's lane 0, then each one's lane 1, ...
    static void storeLaneByLane(void* p, Vector a, Vector b, Vector c, Vector d) {
        Vector* out = static_cast<Vector*>(p);
        store(out, a);
        store(out + 1, b);
        store(out + 2, c);
        store(out + 3, d);
    }

    static Vector and_(Vector x, Vector y) { return _mm_and_si128(x, y); }
    static Vector andNot(Vector x, Vector y) { return _mm_andnot_si128(x, y); }  // ~x & y
    static Vector or_(Vector x, Vector y) { return _mm_or_si128(x, y); }
    static Vector xor_(Vector x, Vector y) { return _mm_xor_si128(x, y); }
    // y where each 32-bit lane of mask is all ones, else x; the lanes of mask are all ones or all zeros.
    static Vector select(Vector mask, Vector x, Vector y) { return or_(and_(mask, y), andNot(mask, x)); }

    static Vector addsU8(Vector x, Vector y) { return _mm_adds_epu8(x, y); }
    static Vector subsU8(Vector x, Vector y) { return _mm_subs_epu8(x, y); }
    static Vector sub8(Vector x, Vector y) { return _mm_sub_epi8(x, y); }
    static Vector maxU8(Vector x, Vector y) { return _mm_max_epu8(x, y); }
    static Vector minU8(Vector x, Vector y) { return _mm_min_epu8(x, y); }
    static Vector avgU8(Vector x, Vector y) { return _mm_avg_epu8(x, y); }
    static Vector unpackLo8(Vector x, Vector y) { return _mm_unpacklo_epi8(x, y); }
    static Vector unpackHi8(Vector x, Vector y) { return _mm_unpackhi_epi8(x, y); }

    static Vector add16(Vector x, Vector y) { return _mm_add_epi16(x, y); }
    static Vector addsU16(Vector x, Vector y) { return _mm_adds_epu16(x, y); }
    static Vector avgU16(Vector x, Vector y) { return _mm_avg_epu16(x, y); }  // (x + y + 1) >> 1 in 17 bits
    static Vector sub16(Vector x, Vector y) { return _mm_sub_epi16(x, y); }
    static Vector cmpGt16(Vector x, Vector y) { return _mm_cmpgt_epi16(x, y); }
    static Vector mulhi16(Vector x, Vector y) { return _mm_mulhi_epi16(x, y); }
    static Vector mullo16(Vector x, Vector y) { return _mm_mullo_epi16(x, y); }
    static Vector mulhiU16(Vector x, Vector y) { return _mm_mulhi_epu16(x, y); }
    static Vector madd16(Vector x, Vector y) { return _mm_madd_epi16(x, y); }
    static constexpr bool kDotsBytePairs = false;  // no byte-pair dot products (dotBytePairs) without SSSE3
    static constexpr bool kDotsBytes = false;  // no byte dot products (dotBytes) at this width
    static Vector shl16(Vector x, int bits) { return _mm_slli_epi16(x, bits); }
    static Vector shr16(Vector x, int bits) { return _mm_srli_epi16(x, bits); }
    static Vector packUS16(Vector x, Vector y) { return _mm_packus_epi16(x, y); }
    static Vector unpackLo16(Vector x, Vector y) { return _mm_unpacklo_epi16(x, y); }
    static Vector unpackHi16(Vector x, Vector y) { return _mm_unpackhi_epi16(x, y); }

    static Vector add32(Vector x, Vector y) { return _mm_add_epi32(x, y); }
    static Vector sub32(Vector x, Vector y) { return _mm_sub_epi32(x, y); }
    // x > y as unsigned numbers: flipping both sign bits turns it into the signed compare.
    static Mask32 cmpGtU32(Vector x, Vector y) {
        const Vector sign = set32(INT32_MIN);
        return _mm_cmpgt_epi32(xor_(x, sign), xor_(y, sign));
    }
    static Mask32 orMask(Mask32 a, Mask32 b) { return or_(a, b); }
    // y in the lanes of mask, else x.
    static Vector select32(Mask32 mask, Vector x, Vector y) { return select(mask, x, y); }
    static Vector shl32(Vector x, int bits) { return _mm_slli_epi32(x, bits); }
    static Vector shr32(Vector x, int bits) { return _mm_srli_epi32(x, bits); }
    static Vector sra32(Vector x, int bits) { return _mm_srai_epi32(x, bits); }
    // |x| as (x ^ sign) - sign: INT32_MIN stays INT32_MIN.
    static Vector abs32(Vector x) {
        const Vector sign = sra32(x, 31);
        return sub32(xor_(x, sign), sign);
    }
    // table[index] for each 32-bit lane. SSE2 has no gather: the lookups are scalar.
    static Vector gather32(const std::uint32_t* table, Vector index) {
        const auto at = [table](Vector i) { return static_cast<int>(table[_mm_cvtsi128_si32(i)]); };
        return _mm_setr_epi32(at(index), at(_mm_srli_si128(index, 4)), at(_mm_srli_si128(index, 8)),
                              at(_mm_srli_si128(index, 12)));
    }
};

}  // namespace
