// The tables the plasma draws from, and the one index rule every lookup into them keeps.
#pragma once

#include <array>
#include <cstdint>

constexpr int kPaletteSize = 256;
constexpr int kCosTableSize = 256;
constexpr int kRampLength = 128;  // each half of the palette

using Palette = std::array<uint32_t, kPaletteSize>;
using CosTable = std::array<int32_t, kCosTableSize>;

// |value| mod 256 for a signed 32-bit value held as its two's-complement bits: the absolute value first, the
// remainder after (-3 and -259 both give 3). Unsigned negation keeps |INT32_MIN| defined: it gives index 0.
inline uint32_t tableIndex(uint32_t value) { return ((value & 0x80000000u) ? 0u - value : value) & 255u; }

// count pixels ramping each channel of `from` towards `to` by a fixed step, none passing its target;
// bits 24-31 of every pixel are 0.
void buildRamp(uint32_t from, uint32_t to, int count, uint32_t* ramp);

// Palette entries 0-127 ramp from color1 towards color2, entries 128-255 from color2 towards color1.
Palette buildPalette(uint32_t color1, uint32_t color2);

// Entry k = floor(64 * cos(2k * 0.0122718462890625)): rounded down, not to nearest; -64 to 64.
CosTable buildCosTable();

// floor(index * frequency + 0.5) in double precision: the wave's position at that column or row, in steps of
// the cosine table. A result beyond the 32-bit range saturates to its nearest end; one that is not a number
// (an infinite frequency at index 0) is 0.
int32_t wavePosition(int index, float frequency);
