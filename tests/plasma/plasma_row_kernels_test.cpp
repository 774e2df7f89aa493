// Every row kernel twin writes the same pixels as the plain kernel (tests/kernel_twins.h).
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

#include "plasma/plasma_row_kernels.h"
#include "tests/kernel_twins.h"

namespace {

TEST(PlasmaRowKernels, MatchThePlainKernelBitForBit) {
    // Column sums over the whole 32-bit range, with the values whose sums reach INT32_MIN and its neighbours;
    // palette entries of any 32 bits.
    const uint32_t rowSums[] = {0, 1, 0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 0x12345678u, 0xFFFFFF00u};
    expectEveryVersionMatchesPlain(kPlasmaRowVersions, [&](PlasmaRowKernel kernel, std::mt19937& random, int n,
                                                           int start) {
        const std::vector<uint32_t> palette = randomPixels(random, 256);
        std::vector<uint32_t> columnSums(kGuardPixels + start + n + kGuardPixels);
        for (uint32_t& sum : columnSums) {
            switch (random() % 4) {
                case 0: sum = random(); break;
                case 1: sum = random() % 1024 - 512; break;
                case 2: sum = 0x80000000u + random() % 8 - 4; break;
                default: sum = random() % 8 - 4; break;
            }
        }
        std::vector<uint32_t> rows;
        for (uint32_t rowSum : rowSums) {
            std::vector<uint32_t> row(columnSums.size(), 0xDEADBEEF);
            kernel(row.data() + kGuardPixels + start, columnSums.data() + kGuardPixels + start, rowSum,
                   palette.data(), n);
            rows.insert(rows.end(), row.begin(), row.end());
        }
        return rows;
    });
}

TEST(PlasmaRowPlain, LooksUpTheAbsoluteSumModulo256) {
    std::vector<uint32_t> palette(256);
    for (uint32_t i = 0; i < 256; ++i) palette[i] = i;
    const std::vector<uint32_t> columnSums = {0, static_cast<uint32_t>(-64), static_cast<uint32_t>(-259),
                                              0x7FFFFFFFu, 300};
    std::vector<uint32_t> row(columnSums.size());
    plasmaRow_C(row.data(), columnSums.data(), 0, palette.data(), 5);
    EXPECT_EQ(row, (std::vector<uint32_t>{0, 64, 3, 255, 44}));
    // 0x7FFFFFFF + 1 wraps to INT32_MIN, whose index is 0.
    plasmaRow_C(row.data(), columnSums.data(), 1, palette.data(), 5);
    EXPECT_EQ(row, (std::vector<uint32_t>{1, 63, 2, 0, 45}));
}

}  // namespace
