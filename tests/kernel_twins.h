// The one harness for every kernel family (host/kernel_versions.h): each version this CPU runs against the
// plain version, bit for bit, on the same random input, at sizes around every vector width the versions use
// and at starts off every vector boundary.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "host/kernel_versions.h"

// Every size up to 67 (each tail of 4, 8, 16 and 64 pixels a step, and a little past), around 128 and 192, and
// full-HD rows with and without a tail; every start off an 8-pixel boundary.
inline constexpr int kAwkwardSizes[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,  14,  15,  16,  17,
                                        18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,  32,  33,  34,  35,
                                        36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49,  50,  51,  52,  53,
                                        54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67,  127, 128, 129, 191,
                                        1920, 1923};
inline constexpr int kAwkwardStarts[] = {0, 1, 2, 3, 4, 5, 6, 7};

// Pixels on each side of a kernel's span, which must stay as they were.
inline constexpr int kGuardPixels = 9;

// run(kernels, random, n, start) draws its input from `random`, runs one kernel of `kernels` on n pixels that
// begin `start` pixels past kGuardPixels in its buffers, and returns what the buffers hold afterwards.
template <class Kernels, std::size_t versionCount, class Run>
void expectEveryVersionMatchesPlain(const KernelVersion<Kernels> (&versions)[versionCount], Run run) {
    for (std::size_t v = 1; v < versionCount; ++v) {
        if (!cpuRuns(versions[v].needs)) {
            std::printf("%s not checked: this CPU lacks it\n", versions[v].name);
            continue;
        }
        for (int n : kAwkwardSizes) {
            for (int start : kAwkwardStarts) {
                const unsigned seed = static_cast<unsigned>(n * 8 + start);
                std::mt19937 plainInput(seed), twinInput(seed);
                const auto expected = run(versions[0].kernels, plainInput, n, start);
                const auto actual = run(versions[v].kernels, twinInput, n, start);
                ASSERT_EQ(actual, expected) << versions[v].name << ", " << n << " pixels from " << start;
            }
        }
    }
}

// count pixels of any 32 bits.
inline std::vector<std::uint32_t> randomPixels(std::mt19937& random, std::size_t count) {
    std::vector<std::uint32_t> pixels(count);
    for (std::uint32_t& pixel : pixels) pixel = random();
    return pixels;
}
