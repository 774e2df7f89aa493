// Pictures the player owns: stores are reused only once no reference holds them, and indexed pictures are shown
// through the palette that earlier pictures left.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "aviplayer/decode/decoded_frame.h"
#include "tests/aviplayer/fake_player_platform.h"

namespace {

std::vector<uint32_t> rowsOf(const DecodedFrame& frame) {
    std::vector<uint32_t> pixels;
    for (int row = 0; row < frame.height(); ++row) {
        pixels.insert(pixels.end(), frame.row(row), frame.row(row) + frame.width());
    }
    return pixels;
}

TEST(Picture, StoreIsReusedOnlyOnceNothingHoldsIt) {
    PictureStores stores;
    const std::vector<uint8_t> red = packBitmap({2, 1, 24, false, {}, [](int, int) { return 0xFF0000u; }});
    const std::vector<uint8_t> blue = packBitmap({2, 1, 24, false, {}, [](int, int) { return 0x0000FFu; }});
    DecodedFrame frame;
    ASSERT_TRUE(frame.show(pictureOfBitmap(red.data(), stores)));
    PictureRef second = pictureOfBitmap(blue.data(), stores);
    ASSERT_TRUE(second);
    EXPECT_EQ(rowsOf(frame), (std::vector<uint32_t>{0xFF0000, 0xFF0000})) << "the shown picture was written over";
    const Picture* secondStore = &*second;
    ASSERT_TRUE(frame.show(std::move(second)));
    // The first store is free again; the shown one is not.
    PictureRef third = pictureOfBitmap(red.data(), stores);
    EXPECT_NE(&*third, secondStore);
    EXPECT_EQ(rowsOf(frame), (std::vector<uint32_t>{0x0000FF, 0x0000FF}));
    EXPECT_FALSE(stores.unheld());
    third.reset();
    frame.clear();
    EXPECT_TRUE(stores.unheld());
}

TEST(Picture, IndexedPicturesShowThroughThePaletteEarlierOnesLeft) {
    // Pixel x shows index x. The second picture's table has one entry: indices 1 to 3 keep the first one's.
    PictureStores stores;
    const auto indices = [](int x, int) { return uint32_t(x); };
    const std::vector<uint8_t> full = packBitmap({4, 1, 8, false, {0x000001, 0x000002, 0x000003, 0x000004}, indices});
    const std::vector<uint8_t> short4 = packBitmap({4, 1, 4, false, {0x0000AA}, indices});
    DecodedFrame frame;
    ASSERT_TRUE(frame.show(pictureOfBitmap(full.data(), stores)));
    EXPECT_EQ(rowsOf(frame), (std::vector<uint32_t>{1, 2, 3, 4}));
    ASSERT_TRUE(frame.show(pictureOfBitmap(short4.data(), stores)));
    EXPECT_EQ(rowsOf(frame), (std::vector<uint32_t>{0xAA, 2, 3, 4}));
    // A new clip starts from the palette the last one left.
    frame.clear();
    ASSERT_TRUE(frame.show(pictureOfBitmap(short4.data(), stores)));
    EXPECT_EQ(rowsOf(frame), (std::vector<uint32_t>{0xAA, 2, 3, 4}));
}

TEST(Picture, BitmapThatDescribesNothingDrawableGivesNoPicture) {
    PictureStores stores;
    std::vector<uint8_t> block = packBitmap({2, 1, 24, false, {}, [](int, int) { return 0u; }});
    BitmapInfoHeader header;
    std::memcpy(&header, block.data(), sizeof header);
    header.compression = 0x31435641;
    std::memcpy(block.data(), &header, sizeof header);
    EXPECT_FALSE(pictureOfBitmap(block.data(), stores));
}

}  // namespace
