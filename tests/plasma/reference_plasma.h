// A plain plasma renderer written straight from the drawing rules, one pixel at a time, to hold the fast one
// (and the module built from it) against.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "plasma/coefficient_list.h"

// Parses the lists and builds both tables in the constructor; afterwards pixel and frame only read
// them, so frames of any phase can be asked for in any order.
class ReferencePlasma {
public:
    ReferencePlasma(uint32_t color1, uint32_t color2, const std::string& x, const std::string& y)
        : columns_(parseCoefficientList(x)), rows_(parseCoefficientList(y)) {
        // Entries 0 to 127 run from color1 towards color2, entries 128 to 255 back again.
        ramp(color1, color2, 0);
        ramp(color2, color1, 128);
        // The angle step is a hair under 2 pi / 256, so the cosine at entry 64 is just above zero
        // and floors to 0, not -1.
        for (int k = 0; k < 256; ++k) cos_[k] = static_cast<int>(std::floor(64 * std::cos(2 * k * 0.0122718462890625)));
    }

    // Pixel (x, y) of the frame drawn at `phase`.
    uint32_t pixel(int x, int y, int phase) const {
        // The 32-bit sum is held in 64 bits, so even INT32_MIN can be negated: 2147483648 % 256 is
        // 0.
        const int64_t sum = wrap(waves(columns_, x, phase) + waves(rows_, y, phase));
        return palette_[(sum < 0 ? -sum : sum) % 256];
    }

    std::vector<uint32_t> frame(int width, int height, int phase) const {
        std::vector<uint32_t> pixels;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) pixels.push_back(pixel(x, y, phase));
        }
        return pixels;
    }

private:
    // Keeps the low 32 bits and reads them as signed, so 2147483648 becomes -2147483648.
    static int64_t wrap(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

    int64_t waves(const CoefficientList& list, int at, int phase) const {
        int64_t sum = 0;
        for (size_t i = 0; i < list.freqs.size(); ++i) {
            // Rounds halves up: 2.5 gives 3 and -0.5 gives 0.
            const int64_t position = static_cast<int64_t>(std::floor(at * static_cast<double>(list.freqs[i]) + 0.5));
            const int64_t v = wrap(position + phase);
            sum = wrap(sum + wrap(static_cast<int64_t>(list.weights[i]) * cos_[(v < 0 ? -v : v) % 256]));
        }
        return sum;
    }

    // Each entry is written before the channels move, so the first one is exactly `from`. The
    // clamps stop a channel at its target.
    void ramp(uint32_t from, uint32_t to, int first) {
        int value[3], target[3], step[3];
        for (int c = 0; c < 3; ++c) {
            value[c] = (from >> (8 * c)) & 255;
            target[c] = (to >> (8 * c)) & 255;
            // A difference of 62 gives 63 / 128 and step 0, 63 gives step 1, and 255 gives step 2.
            step[c] = static_cast<int>(std::floor((std::abs(value[c] - target[c]) + 1) / 128.0 + 0.5));
        }
        for (int i = 0; i < 128; ++i) {
            palette_[first + i] = static_cast<uint32_t>(value[2] << 16 | value[1] << 8 | value[0]);
            for (int c = 0; c < 3; ++c) {
                if (value[c] <= target[c]) {
                    value[c] = std::min(value[c] + step[c], target[c]);
                } else {
                    value[c] = std::max(value[c] - step[c], target[c]);
                }
            }
        }
    }

    CoefficientList columns_, rows_;
    uint32_t palette_[256];
    int cos_[256];
};
