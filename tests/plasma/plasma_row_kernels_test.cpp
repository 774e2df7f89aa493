// Every row kernel twin this CPU runs writes the same pixels as the plain kernel.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

#include "plasma/plasma_row_kernels.h"

namespace {

class PlasmaRowKernels : public testing::TestWithParam<NamedPlasmaRowKernel> {};

TEST_P(PlasmaRowKernels, MatchThePlainKernelBitForBit) {
    std::mt19937 random(1234);
    std::vector<uint32_t> palette(256);
    for (uint32_t& entry : palette) entry = random();
    const int sizes[] = {0, 1, 2, 3, 7, 8, 15, 16, 17, 63, 64, 65, 1920};
    // Column sums over the whole 32-bit range, with the values whose sums reach INT32_MIN and its neighbours.
    const uint32_t rowSums[] = {0, 1, 0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 0x12345678u, 0xFFFFFF00u};
    for (int size : sizes) {
        for (int offset = 0; offset < 4; ++offset) {
            std::vector<uint32_t> columnSums(size + offset + 8);
            for (size_t i = 0; i < columnSums.size(); ++i) {
                switch (random() % 4) {
                    case 0: columnSums[i] = random(); break;
                    case 1: columnSums[i] = random() % 1024 - 512; break;
                    case 2: columnSums[i] = 0x80000000u + random() % 8 - 4; break;
                    default: columnSums[i] = random() % 8 - 4; break;
                }
            }
            for (uint32_t rowSum : rowSums) {
                std::vector<uint32_t> expected(size + offset + 8, 0xDEADBEEF);
                std::vector<uint32_t> actual = expected;
                plasmaRowPlain(expected.data() + offset, columnSums.data() + offset, rowSum, palette.data(), size);
                GetParam().kernel(actual.data() + offset, columnSums.data() + offset, rowSum, palette.data(), size);
                ASSERT_EQ(actual, expected) << "size " << size << " offset " << offset << " row sum " << rowSum;
            }
        }
    }
}

TEST(PlasmaRowPlain, LooksUpTheAbsoluteSumModulo256) {
    std::vector<uint32_t> palette(256);
    for (uint32_t i = 0; i < 256; ++i) palette[i] = i;
    const std::vector<uint32_t> columnSums = {0, static_cast<uint32_t>(-64), static_cast<uint32_t>(-259),
                                              0x7FFFFFFFu, 300};
    std::vector<uint32_t> row(columnSums.size());
    plasmaRowPlain(row.data(), columnSums.data(), 0, palette.data(), 5);
    EXPECT_EQ(row, (std::vector<uint32_t>{0, 64, 3, 255, 44}));
    // 0x7FFFFFFF + 1 wraps to INT32_MIN, whose index is 0.
    plasmaRowPlain(row.data(), columnSums.data(), 1, palette.data(), 5);
    EXPECT_EQ(row, (std::vector<uint32_t>{1, 63, 2, 0, 45}));
}

INSTANTIATE_TEST_SUITE_P(ThisCpu, PlasmaRowKernels, testing::ValuesIn(plasmaRowKernelsForThisCpu()),
                         [](const testing::TestParamInfo<NamedPlasmaRowKernel>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
