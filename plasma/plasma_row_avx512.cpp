// The plasma row with the palette held in registers instead of gathered from memory. A byte permute over two
// 64-byte registers (AVX-512 VBMI) looks up 64 bytes in a 128-byte table at once; each byte of the 256 palette
// entries (blue, green, red, bits 24-31) becomes a plane of four registers, looked up as two halves chosen by
// the index's top bit, and the four planes are interleaved back into pixels. Built with the AVX-512 flags and
// only reached after a CPU check.
#include <immintrin.h>

#include "plasma/plasma_row_kernels.h"

namespace {

constexpr int kStep = 64;  // pixels per step: one index byte each in a register

// Byte `channel` of every palette entry: plane[part] holds entries 64 * part to 64 * part + 63.
struct PalettePlane {
    __m512i part[4];
};

// sel[p] = 4 * (p mod 32) + channel: from a pair of registers holding 32 entries, byte `channel` of entry p mod 32.
__m512i entryBytes(int channel) {
    alignas(64) unsigned char sel[64];
    for (int p = 0; p < 64; ++p) sel[p] = static_cast<unsigned char>(4 * (p % 32) + channel);
    return _mm512_load_si512(sel);
}

PalettePlane palettePlane(const uint32_t* palette, int channel) {
    const __m512i sel = entryBytes(channel);
    constexpr __mmask64 kUpperHalf = 0xFFFFFFFF00000000ull;
    PalettePlane plane;
    for (int part = 0; part < 4; ++part) {
        const uint32_t* entries = palette + 64 * part;
        const __m512i low =
            _mm512_permutex2var_epi8(_mm512_loadu_si512(entries), sel, _mm512_loadu_si512(entries + 16));
        const __m512i high =
            _mm512_permutex2var_epi8(_mm512_loadu_si512(entries + 32), sel, _mm512_loadu_si512(entries + 48));
        plane.part[part] = _mm512_mask_blend_epi8(kUpperHalf, low, high);
    }
    return plane;
}

// plane[index] for each of 64 index bytes: bits 0-6 pick within a 128-byte half, bit 7 picks the half.
__m512i lookUp(const PalettePlane& plane, __m512i index, __mmask64 upperHalf) {
    const __m512i low = _mm512_permutex2var_epi8(plane.part[0], index, plane.part[1]);
    const __m512i high = _mm512_permutex2var_epi8(plane.part[2], index, plane.part[3]);
    return _mm512_mask_blend_epi8(upperHalf, low, high);
}

// The index bytes are laid out so that the interleave at the end, which works within 128-bit lanes, yields the
// pixels in order: output register k, lane j, pixel t (pixel 16k + 4j + t) comes from index byte 16j + 4k + t.
// That byte is the low byte of sum register k's lane 4j + t: byte 64 * (k mod 2) + 16j + 4t of the pair of sum
// registers (0, 1) or (2, 3), chosen by k / 2.
__m512i sumBytes() {
    alignas(64) unsigned char sel[64];
    for (int p = 0; p < 64; ++p) {
        const int j = p / 16, k = (p / 4) % 4, t = p % 4;
        sel[p] = static_cast<unsigned char>(64 * (k % 2) + 16 * j + 4 * t);
    }
    return _mm512_load_si512(sel);
}

}  // namespace

void plasmaRow_AVX512(uint32_t* row, const uint32_t* columnSums, uint32_t rowSum, const uint32_t* palette,
                      int count) {
    int x = 0;
    if (count >= kStep) {
        const PalettePlane blue = palettePlane(palette, 0), green = palettePlane(palette, 1),
                           red = palettePlane(palette, 2), top = palettePlane(palette, 3);
        const __m512i sel = sumBytes();
        constexpr __mmask64 kSumPairTwoThree = 0xFF00FF00FF00FF00ull;  // bytes 16j + 4k + t with k >= 2
        const __m512i rowSums = _mm512_set1_epi32(static_cast<int>(rowSum));
        for (; x + kStep <= count; x += kStep) {
            // |sum|, whose low byte is the index; |INT32_MIN| stays INT32_MIN, whose low byte 0 is the index it
            // wants. (The zero-masked form with every lane on: GCC 12 takes the plain one's undefined fill for
            // an uninitialized read.)
            const auto absoluteSums = [&](int k) {
                const __m512i sum = _mm512_add_epi32(_mm512_loadu_si512(columnSums + x + 16 * k), rowSums);
                return _mm512_maskz_abs_epi32(static_cast<__mmask16>(0xFFFF), sum);
            };
            const __m512i index = _mm512_mask_blend_epi8(
                kSumPairTwoThree, _mm512_permutex2var_epi8(absoluteSums(0), sel, absoluteSums(1)),
                _mm512_permutex2var_epi8(absoluteSums(2), sel, absoluteSums(3)));
            const __mmask64 upperHalf = _mm512_movepi8_mask(index);
            const __m512i b = lookUp(blue, index, upperHalf), g = lookUp(green, index, upperHalf),
                          r = lookUp(red, index, upperHalf), a = lookUp(top, index, upperHalf);
            const __m512i blueGreenLow = _mm512_unpacklo_epi8(b, g), blueGreenHigh = _mm512_unpackhi_epi8(b, g);
            const __m512i redTopLow = _mm512_unpacklo_epi8(r, a), redTopHigh = _mm512_unpackhi_epi8(r, a);
            _mm512_storeu_si512(row + x, _mm512_unpacklo_epi16(blueGreenLow, redTopLow));
            _mm512_storeu_si512(row + x + 16, _mm512_unpackhi_epi16(blueGreenLow, redTopLow));
            _mm512_storeu_si512(row + x + 32, _mm512_unpacklo_epi16(blueGreenHigh, redTopHigh));
            _mm512_storeu_si512(row + x + 48, _mm512_unpackhi_epi16(blueGreenHigh, redTopHigh));
        }
    }
    plasmaRow_C(row + x, columnSums + x, rowSum, palette, count - x);
}
