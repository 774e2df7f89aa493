// The AVX2 vector operations that the kernel bodies (the *_simd.h files) are written in: the members of
// host/simd_sse2.h at twice the width. Only for files built with -mavx2 (fx_simd_sources). Unnamed namespace:
// each file gets its own copy, never merged with one built for other flags.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace {

struct Avx2Vectors {
    using Vector = __m256i;
    using Mask32 = __m256i;  // all-ones lanes

    static Vector load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
    static void store(void* p, Vector v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
    static Vector zero() { return _mm256_setzero_si256(); }
    static Vector set8(int x) { return _mm256_set1_epi8(static_cast<char>(x)); }
    static Vector set16(int x) { return _mm256_set1_epi16(static_cast<short>(x)); }
    static Vector set32(int x) { return _mm256_set1_epi32(x); }
    static Vector loadWidenU8(const std::uint8_t* p) {
        return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    static void storeLaneByLane(void* p, Vector a, Vector b, Vector c, Vector d) {
        Vector* out = static_cast<Vector*>(p);
        store(out, _mm256_permute2x128_si256(a, b, 0x20));
        store(out + 1, _mm256_permute2x128_si256(c, d, 0x20));
        store(out + 2, _mm256_permute2x128_si256(a, b, 0x31));
        store(out + 3, _mm256_permute2x128_si256(c, d, 0x31));
    }

    static Vector and_(Vector x, Vector y) { return _mm256_and_si256(x, y); }
    static Vector andNot(Vector x, Vector y) { return _mm256_andnot_si256(x, y); }  // ~x & y
    static Vector or_(Vector x, Vector y) { return _mm256_or_si256(x, y); }
    static Vector xor_(Vector x, Vector y) { return _mm256_xor_si256(x, y); }
    // y where each 32-bit lane of mask is all ones, else x; the lanes of mask are all ones or all zeros.
    static Vector select(Vector mask, Vector x, Vector y) { return _mm256_blendv_epi8(x, y, mask); }

    static Vector addsU8(Vector x, Vector y) { return _mm256_adds_epu8(x, y); }
    static Vector subsU8(Vector x, Vector y) { return _mm256_subs_epu8(x, y); }
    static Vector sub8(Vector x, Vector y) { return _mm256_sub_epi8(x, y); }
    static Vector maxU8(Vector x, Vector y) { return _mm256_max_epu8(x, y); }
    static Vector minU8(Vector x, Vector y) { return _mm256_min_epu8(x, y); }
    static Vector avgU8(Vector x, Vector y) { return _mm256_avg_epu8(x, y); }
    // Unpacking works within each 128-bit half, as packing undoes it there: unpack then pack keeps pixel order.
    static Vector unpackLo8(Vector x, Vector y) { return _mm256_unpacklo_epi8(x, y); }
    static Vector unpackHi8(Vector x, Vector y) { return _mm256_unpackhi_epi8(x, y); }

    static Vector add16(Vector x, Vector y) { return _mm256_add_epi16(x, y); }
    static Vector addsU16(Vector x, Vector y) { return _mm256_adds_epu16(x, y); }
    static Vector avgU16(Vector x, Vector y) { return _mm256_avg_epu16(x, y); }  // (x + y + 1) >> 1 in 17 bits
    static Vector sub16(Vector x, Vector y) { return _mm256_sub_epi16(x, y); }
    static Vector cmpGt16(Vector x, Vector y) { return _mm256_cmpgt_epi16(x, y); }
    static Vector mulhi16(Vector x, Vector y) { return _mm256_mulhi_epi16(x, y); }
    static Vector mullo16(Vector x, Vector y) { return _mm256_mullo_epi16(x, y); }
    static Vector mulhiU16(Vector x, Vector y) { return _mm256_mulhi_epu16(x, y); }
    static Vector madd16(Vector x, Vector y) { return _mm256_madd_epi16(x, y); }
    static constexpr bool kDotsBytePairs = true;
    // Each 16-bit lane: x's two unsigned bytes times the signed bytes of weights, summed (saturated to 16 bits).
    static Vector dotBytePairs(Vector x, Vector weights) { return _mm256_maddubs_epi16(x, weights); }
    static constexpr bool kDotsBytes = false;  // no byte dot products (dotBytes) at this width
    static Vector shl16(Vector x, int bits) { return _mm256_slli_epi16(x, bits); }
    static Vector shr16(Vector x, int bits) { return _mm256_srli_epi16(x, bits); }
    static Vector packUS16(Vector x, Vector y) { return _mm256_packus_epi16(x, y); }
    static Vector unpackLo16(Vector x, Vector y) { return _mm256_unpacklo_epi16(x, y); }
    static Vector unpackHi16(Vector x, Vector y) { return _mm256_unpackhi_epi16(x, y); }

    static Vector add32(Vector x, Vector y) { return _mm256_add_epi32(x, y); }
    static Vector sub32(Vector x, Vector y) { return _mm256_sub_epi32(x, y); }
    // x > y as unsigned numbers: flipping both sign bits turns it into the signed compare.
    static Mask32 cmpGtU32(Vector x, Vector y) {
        const Vector sign = set32(INT32_MIN);
        return _mm256_cmpgt_epi32(xor_(x, sign), xor_(y, sign));
    }
    static Mask32 orMask(Mask32 a, Mask32 b) { return or_(a, b); }
    // y in the lanes of mask, else x.
    static Vector select32(Mask32 mask, Vector x, Vector y) { return select(mask, x, y); }
    static Vector shl32(Vector x, int bits) { return _mm256_slli_epi32(x, bits); }
    static Vector shr32(Vector x, int bits) { return _mm256_srli_epi32(x, bits); }
    static Vector sra32(Vector x, int bits) { return _mm256_srai_epi32(x, bits); }
    static Vector abs32(Vector x) { return _mm256_abs_epi32(x); }  // INT32_MIN stays INT32_MIN
    static Vector gather32(const std::uint32_t* table, Vector index) {
        return _mm256_i32gather_epi32(reinterpret_cast<const int*>(table), index, 4);
    }
};

}  // namespace
