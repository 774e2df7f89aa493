// The palette ramps, the cosine table, wave positions and the index rule.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "plasma/plasma_tables.h"

namespace {

uint32_t rgb(int red, int green, int blue) { return static_cast<uint32_t>(red << 16 | green << 8 | blue); }

TEST(PlasmaPalette, DefaultColoursRampRedToGreenAndBack) {
    const Palette palette = buildPalette(0x00FF0000, 0x0000FF00);
    for (int i = 0; i < 128; ++i) {
        ASSERT_EQ(palette[i], rgb(255 - 2 * i, 2 * i, 0)) << i;
        ASSERT_EQ(palette[128 + i], rgb(2 * i, 255 - 2 * i, 0)) << i;
    }
}

TEST(PlasmaPalette, StepsAndStopsOfTheRamp) {
    // A difference below 63 gives step 0: no gradient, a jump at entry 128.
    const Palette flat = buildPalette(0x00101010, 0x00303030);
    for (int i = 0; i < 128; ++i) {
        ASSERT_EQ(flat[i], 0x00101010u) << i;
        ASSERT_EQ(flat[128 + i], 0x00303030u) << i;
    }
    // Step 1 up to 127, then from 150 down by one, stopping short at 23.
    const Palette blue150 = buildPalette(0, 0x00000096);
    for (int i = 0; i < 128; ++i) {
        ASSERT_EQ(blue150[i], static_cast<uint32_t>(i)) << i;
        ASSERT_EQ(blue150[128 + i], static_cast<uint32_t>(150 - i)) << i;
    }
    // Step 2: the ramp up stops one short of 255.
    const Palette blue255 = buildPalette(0, 0x000000FF);
    EXPECT_EQ(blue255[127], 254u);
    EXPECT_EQ(blue255[128], 255u);
    EXPECT_EQ(blue255[255], 1u);
}

TEST(PlasmaPalette, ChannelsStopAtTheirTargetAndHighBitsAreDropped) {
    // Red 0 -> 100 by 1 reaches 100 at entry 100 and stays; green 200 -> 0 by 2 stops at 0, never below.
    uint32_t ramp[128];
    buildRamp(0xAB00C800, 0xCD640000, 128, ramp);
    EXPECT_EQ(ramp[0], rgb(0, 200, 0));
    EXPECT_EQ(ramp[99], rgb(99, 2, 0));
    EXPECT_EQ(ramp[100], rgb(100, 0, 0));
    EXPECT_EQ(ramp[127], rgb(100, 0, 0));
}

TEST(PlasmaCosTable, RoundsDownAtTheTellingEntries) {
    const CosTable table = buildCosTable();
    EXPECT_EQ(table[0], 64);
    for (int k = 1; k <= 7; ++k) EXPECT_EQ(table[k], 63) << k;
    EXPECT_EQ(table[64], 0);
    EXPECT_EQ(table[65], -2);
    EXPECT_EQ(table[120], -63);
    for (int k = 121; k <= 135; ++k) EXPECT_EQ(table[k], -64) << k;
    EXPECT_EQ(table[192], -1);
    EXPECT_EQ(table[193], 1);
    for (int k = 249; k <= 255; ++k) EXPECT_EQ(table[k], 63) << k;
    for (int value : table) {
        EXPECT_GE(value, -64);
        EXPECT_LE(value, 64);
    }
}

TEST(PlasmaPositions, RoundHalfUpInDoublePrecision) {
    const std::vector<int32_t> half = {0, 1, 1, 2, 2, 3};
    for (int x = 0; x < 6; ++x) EXPECT_EQ(wavePosition(x, 0.5f), half[x]) << x;
    for (int x = 0; x < 4; ++x) EXPECT_EQ(wavePosition(x, -1.0f), -x) << x;
    // The float read from 0.1 is a little above 0.1: column 5 gives 0.5000000075, which rounds up.
    for (int x = 0; x < 5; ++x) EXPECT_EQ(wavePosition(x, 0.1f), 0) << x;
    EXPECT_EQ(wavePosition(5, 0.1f), 1);
    EXPECT_EQ(wavePosition(1, -0.5f), 0);
    EXPECT_EQ(wavePosition(3, -0.5f), -1);
}

TEST(PlasmaPositions, SaturateOutsideTheThirtyTwoBitRange) {
    const float inf = INFINITY;
    EXPECT_EQ(wavePosition(1, 1e30f), INT32_MAX);
    EXPECT_EQ(wavePosition(1, -1e30f), INT32_MIN);
    EXPECT_EQ(wavePosition(1, 2147483648.0f), INT32_MAX);   // 2^31 + 0.5 rounds down to 2^31
    EXPECT_EQ(wavePosition(1, -2147483648.0f), INT32_MIN);  // exactly representable
    EXPECT_EQ(wavePosition(INT_MAX, 1.0f), INT32_MAX);
    EXPECT_EQ(wavePosition(1, inf), INT32_MAX);
    EXPECT_EQ(wavePosition(2, -inf), INT32_MIN);
    EXPECT_EQ(wavePosition(0, inf), 0);  // 0 * infinity is not a number
}

TEST(PlasmaTableIndex, AbsoluteValueFirstThenRemainder) {
    const struct {
        int32_t value;
        uint32_t index;
    } cases[] = {{0, 0},     {3, 3},     {-3, 3},          {-259, 3},        {256, 0},
                 {-64, 64},  {-63, 63},  {-255, 255},      {-256, 0},        {INT32_MAX, 255},
                 {-INT32_MAX, 255},      {INT32_MIN, 0},   {INT32_MIN + 1, 255}};
    for (const auto& c : cases) {
        EXPECT_EQ(tableIndex(static_cast<uint32_t>(c.value)), c.index) << c.value;
    }
}

}  // namespace
