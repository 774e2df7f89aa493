/*
 * Builds the plasma's lookup tables and turns a column or row index into a wave position.
 * buildPalette joins two opposite ramps from buildRamp into a closed colour cycle. Nothing here
 * keeps state between calls.
 */
#include "plasma/plasma_tables.h"

#include <cmath>
#include <cstdlib>

void buildRamp(uint32_t from, uint32_t to, int count, uint32_t* ramp) {
    int value[3];
    int target[3];
    int step[3];
    bool rising[3];
    for (int channel = 0; channel < 3; ++channel) {
        const int shift = 8 * channel;
        value[channel] = static_cast<int>((from >> shift) & 255u);
        target[channel] = static_cast<int>((to >> shift) & 255u);
        // Rounded to nearest: over 128 entries a difference of 255 gives 256 / 128 = 2, ending at
        // 254, while one of 62 gives 63 / 128, so step 0 and a flat channel.
        step[channel] = static_cast<int>(
            std::floor((std::abs(value[channel] - target[channel]) + 1) / static_cast<double>(count) + 0.5));
        rising[channel] = value[channel] <= target[channel];
    }
    for (int i = 0; i < count; ++i) {
        // Stored before stepping, so entry 0 is exactly `from`.
        ramp[i] = static_cast<uint32_t>(value[2] << 16 | value[1] << 8 | value[0]);
        for (int channel = 0; channel < 3; ++channel) {
            if (rising[channel]) {
                value[channel] += step[channel];
                if (value[channel] >= target[channel]) {
                    value[channel] = target[channel];
                }
            } else {
                value[channel] -= step[channel];
                if (value[channel] <= target[channel]) {
                    value[channel] = target[channel];
                }
            }
        }
    }
}

Palette buildPalette(uint32_t color1, uint32_t color2) {
    Palette palette;
    buildRamp(color1, color2, kRampLength, palette.data());
    // Entry 128 is color2 itself, whatever value the first ramp had reached.
    buildRamp(color2, color1, kRampLength, palette.data() + kRampLength);
    return palette;
}

CosTable buildCosTable() {
    // 6.2831853 / 512: twice this per entry makes one turn over the 256 entries.
    constexpr double kHalfStep = 0.0122718462890625;
    CosTable table;
    for (int k = 0; k < kCosTableSize; ++k) {
        // The floor shows at the quarter turns: entry 64 is 0, entry 192 is -1.
        table[k] = static_cast<int32_t>(std::floor(64.0 * std::cos(2 * k * kHalfStep)));
    }
    return table;
}

int32_t wavePosition(int index, float frequency) {
    const double position = std::floor(static_cast<double>(index) * static_cast<double>(frequency) + 0.5);
    // Tested first: comparisons with NaN are false, so it would reach the cast, which is undefined
    // for values int32_t cannot hold.
    if (std::isnan(position)) {
        return 0;
    }
    if (position >= 2147483647.0) {
        return INT32_MAX;
    }
    if (position <= -2147483648.0) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(position);
}
