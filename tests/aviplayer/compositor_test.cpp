// Drawing decoded frames: sampling, row stride and order, depths, keys and blends, and frames that cannot
// be decoded. Frames are packed bitmaps built here and delivered through the fake video library.
#include <gtest/gtest.h>

#include "aviplayer/compositor.h"
#include "tests/aviplayer/player_fixture.h"

namespace {

using Pixels = std::vector<uint32_t>;
using Edit = std::function<void(AviPlayerSettings&)>;

// Each helper goes through the player as a host would: one clip in /clips, one pass over a filled
// buffer, and the buffer handed back. The fill stands for the host's picture, so a pixel that
// still holds it was left alone.
class Compositing : public PlayerFixture {
protected:
    // Plays a clip whose frames are all `picture` and draws it once over width × height pixels of `fill`.
    Pixels draw(const BitmapPicture& picture, int width, int height, uint32_t fill, const Edit& edit = {}) {
        FakeClip clip;
        clip.width = picture.width;
        clip.height = picture.height;
        // Packed once, here, because the picture's pixel function may refer to locals of the
        // caller. The clip's frame function then owns a copy of the finished block and no longer
        // needs the picture.
        const std::vector<uint8_t> block = packBitmap(picture);
        clip.frame = [block](int32_t) { return block; };
        platform.filesFake.folders["/clips"] = {"f.avi"};
        platform.clips["/clips/f.avi"] = clip;
        play(0, [&](AviPlayerSettings& s) {
            if (edit) edit(s);
        });
        effect->setKeyColor(effect->settings().keyColor);
        std::vector<int> host = hostFrame(width, height, fill);
        // renderInto returns -1 when the second buffer was written, so 0 also means that the
        // result is in the host's own buffer.
        EXPECT_EQ(renderInto(*effect, host, width, height), 0);
        // The buffer holds int, so a fill such as 0xFF654321 is negative there. Converting back to
        // uint32_t restores all 32 bits, which lets the blend cases compare the top byte too.
        return Pixels(host.begin(), host.end());
    }
    // One row of clip pixels drawn over one row of `fill`.
    Pixels drawRow(const Pixels& colors, uint32_t fill, const Edit& edit) {
        const int n = static_cast<int>(colors.size());
        // The clip is exactly as large as the host area, so output i comes from colour i without
        // scaling. At 24 bits the top byte of a colour is not stored.
        return draw({n, 1, 24, false, {}, [&](int x, int) { return colors[x]; }}, n, 1, fill, edit);
    }
};

TEST_F(Compositing, UpscalingCoversTwoByTwoBlocksFromTheTopRow) {
    // Gives each pixel its own colour: the row fits in the low 9 bits and the column sits above
    // them, so (3, 2) becomes 3 × 512 + 2 = 1538. A wrong sample therefore shows which pixel it
    // came from.
    const auto value = [](int x, int top) { return uint32_t(x) << 9 | uint32_t(top); };
    const Pixels drawn = draw({320, 240, 24, false, {}, value}, 640, 480, 0);
    for (int r = 0; r < 480; ++r) {
        for (int x = 0; x < 640; ++x) {
            // Integer division maps output (5, 7) to clip pixel (2, 3), so both pixels of a pair,
            // across and down, must agree.
            ASSERT_EQ(drawn[r * 640 + x], value(x / 2, r / 2)) << x << "," << r;
        }
    }
}

TEST_F(Compositing, DownscalingSamplesFromTheBottomRow) {
    const auto value = [](int x, int top) { return uint32_t(x) << 9 | uint32_t(top); };
    // At two to one, rows are counted from the bottom and columns from the left. Output row 0 is
    // 239 rows above the bottom, so it takes the clip row 478 above the bottom, which is 479 - 478
    // = 1 from the top. Column 319 takes 638.
    const Pixels drawn = draw({640, 480, 24, false, {}, value}, 320, 240, 0);
    EXPECT_EQ(drawn[0], value(0, 1));  // the picture's second row from the top
    EXPECT_EQ(drawn[319], value(638, 1));
    EXPECT_EQ(drawn[239 * 320 + 5], value(10, 479));  // the bottom row takes the bottom row
}

TEST_F(Compositing, RowsArePaddedToFourBytes) {
    const auto value = [](int x, int top) { return uint32_t(x) * 3 + uint32_t(top) * 100000; };
    // A row uses 318 × 3 = 954 bytes and is padded by 2. A reader that stepped by 954 would be
    // right on the first stored row and drift by two bytes with each further one.
    ASSERT_EQ(bitmapStride(318, 24), 956u);
    const Pixels drawn = draw({318, 3, 24, false, {}, value}, 318, 3, 0);
    for (int r = 0; r < 3; ++r) {
        for (int x = 0; x < 318; ++x) {
            ASSERT_EQ(drawn[r * 318 + x], value(x, r));
        }
    }
}

TEST_F(Compositing, TopDownRowsDrawUpright) {
    const auto value = [](int x, int top) { return uint32_t(x) | uint32_t(top) << 8; };
    // Stores the top row first under a negative height, yet the expected picture is the same as
    // for a bottom-up frame. Ignoring the sign would swap rows 0 and 2.
    const Pixels drawn = draw({5, 3, 24, true, {}, value}, 5, 3, 0);
    for (int r = 0; r < 3; ++r) {
        for (int x = 0; x < 5; ++x) {
            ASSERT_EQ(drawn[r * 5 + x], value(x, r));
        }
    }
}

TEST_F(Compositing, PaletteFramesTakeEveryEntryUpTo255) {
    Pixels palette(256);
    for (uint32_t i = 0; i < 256; ++i) {
        // Red equals the index, so no two entries are alike. Entry 40 is 0x28D718: red 40, green
        // 215, blue 280 & 0xFF = 24.
        palette[i] = i << 16 | (255 - i) << 8 | (i * 7 & 0xFF);
    }
    // The indices run from 0 to 255 in reading order, so output pixel i must show entry i. Reading
    // the index as a signed byte would break from 128 on.
    const Pixels drawn = draw({16, 16, 8, false, palette, [](int x, int top) { return uint32_t(x + 16 * top); }},
                              16, 16, 0);
    for (uint32_t i = 0; i < 256; ++i) {
        ASSERT_EQ(drawn[i], palette[i]) << i;
    }
}

TEST_F(Compositing, PackedPaletteDepthsUnpackFromTheHighBits) {
    const Pixels palette16 = {0x000000, 0x111111, 0x222222, 0x333333, 0x444444, 0x555555, 0x666666, 0x777777,
                              0x888888, 0x999999, 0xAAAAAA, 0xBBBBBB, 0xCCCCCC, 0xDDDDDD, 0xEEEEEE, 0xFFFFFF};
    // Gives the indices 15, 14, 13, stored as the bytes 0xFE 0xD0. The odd width leaves the last
    // low nibble unused, and swapped nibbles would change the order.
    const auto nibble = [](int x, int) { return uint32_t(15 - x); };
    EXPECT_EQ(draw({3, 1, 4, false, palette16, nibble}, 3, 1, 7), (Pixels{0xFFFFFF, 0xEEEEEE, 0xDDDDDD}));
    // Pixels 0, 3 and 6 are set, which packs to 0x92. The ninth pixel is there to cross into the
    // second byte, where it is again the highest bit.
    const auto bit = [](int x, int) { return uint32_t(x % 3 == 0); };
    EXPECT_EQ(draw({9, 1, 1, false, {0x0000FF, 0xFF0000}, bit}, 9, 1, 7),
              (Pixels{0xFF0000, 0xFF, 0xFF, 0xFF0000, 0xFF, 0xFF, 0xFF0000, 0xFF, 0xFF}));
}

TEST_F(Compositing, SixteenAndThirtyTwoBitFramesDrawInTheirOwnLayout) {
    // Five-bit channels must widen to the full range: 31 becomes 255, and 16 becomes 16 × 8 + 16 /
    // 4 = 132, or 0x84, as in 0x4210 drawing 0x848484.
    const Pixels rgb555 = {0x7FFF, 0x001F, 0x03E0, 0x7C00, 0x4210, 0x0000};
    EXPECT_EQ(draw({6, 1, 16, false, {}, [&](int x, int) { return rgb555[x]; }}, 6, 1, 7),
              (Pixels{0xFFFFFF, 0x0000FF, 0x00FF00, 0xFF0000, 0x848484, 0x000000}));
    // The fourth byte is not part of the colour: 0xAB123456 must arrive as 0x123456, with the top
    // byte zero.
    const Pixels bgrx = {0xAB123456, 0xFF000000, 0x00FFFFFF};
    EXPECT_EQ(draw({3, 1, 32, false, {}, [&](int x, int) { return bgrx[x]; }}, 3, 1, 7),
              (Pixels{0x123456, 0x000000, 0xFFFFFF}));
}

struct LumaCase {
    const char* name;
    Edit edit;
    std::vector<bool> drawn;  // of the lumas 0, 0, 1, 127, 255
};

class LumaKey : public Compositing, public ::testing::WithParamInterface<LumaCase> {};

TEST_P(LumaKey, KeepsThePixelsOnTheRightSideOfItsThreshold) {
    // Luma floor((R + G + B) / 3): 0x000101 has 0 and 0x000102 has 1.
    const Pixels colors = {0x000000, 0x000101, 0x000102, 0x7F7F7F, 0xFFFFFF};
    // Differs from all five colours, so a keyed pixel cannot be mistaken for a drawn one.
    const uint32_t fill = 0x00ABCDEF;
    const Pixels drawn = drawRow(colors, fill, GetParam().edit);
    for (size_t i = 0; i < colors.size(); ++i) {
        EXPECT_EQ(drawn[i], GetParam().drawn[i] ? colors[i] : fill) << i;
    }
}

// Threshold 1 drops luma 0 and keeps 1, and 256 lies above the highest luma, 255, so nothing is
// left. The values are captured by copy because the edit runs long after this call, when the case
// is played.
Edit black(int32_t threshold, int32_t invert = 0) {
    return [=](AviPlayerSettings& s) {
        s.lumaKeyBlack = 1;
        s.lumaBlackThreshold = threshold;
        s.lumaBlackInvert = invert;
    };
}
// Counts from the other end than black: the cases fit an upper limit of 256 - threshold. 129 keeps
// lumas up to 127, 256 keeps only 0, and 0 puts the limit above every luma.
Edit white(int32_t threshold, int32_t invert = 0) {
    return [=](AviPlayerSettings& s) {
        s.lumaKeyWhite = 1;
        s.lumaWhiteThreshold = threshold;
        s.lumaWhiteInvert = invert;
    };
}

// The names become part of the test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Thresholds, LumaKey,
    ::testing::Values(LumaCase{"BlackZeroKeysNothing", black(0), {1, 1, 1, 1, 1}},
                      LumaCase{"BlackAllKeysEverything", black(256), {0, 0, 0, 0, 0}},
                      LumaCase{"BlackOne", black(1), {0, 0, 1, 1, 1}},
                      LumaCase{"BlackOneInverted", black(1, 1), {1, 1, 0, 0, 0}},
                      LumaCase{"WhiteZeroKeysNothing", white(0), {1, 1, 1, 1, 1}},
                      LumaCase{"WhiteAllKeepsOnlyLumaZero", white(256), {1, 1, 0, 0, 0}},
                      LumaCase{"WhiteAtMost127", white(129), {1, 1, 1, 1, 0}},
                      LumaCase{"WhiteAtMost127Inverted", white(129, 1), {0, 0, 0, 0, 1}},
                      LumaCase{"KeyedOnBlackStaysKeyedThoughWhitePasses",
                               [](AviPlayerSettings& s) {
                                   // Both edits change the same settings, so both keys are on.
                                   // White at 0 passes every luma, and the result must still equal
                                   // that of black at 1 alone: passing one key does not bring back
                                   // what the other removed.
                                   black(1)(s);
                                   white(0)(s);
                               },
                               {0, 0, 1, 1, 1}}),
    [](const ::testing::TestParamInfo<LumaCase>& info) { return std::string(info.param.name); });

TEST_F(Compositing, ChromaKeyLeavesOutColoursNearTheKey) {
    const Pixels colors = {0x0000FF, 0x0000FE, 0x000000, 0x808080, 0xFF0000};
    const uint32_t fill = 0x00ABCDEF;
    // The key 0x404040 in the last check is not among the colours, yet black and 0x808080 both go,
    // so a difference in brightness alone does not count as distance.
    const auto key = [](uint32_t color, int32_t tolerance, int32_t invert) -> Edit {
        return [=](AviPlayerSettings& s) {
            s.chromaKey = 1;
            s.keyColor = color;
            s.chromaTolerance = tolerance;
            s.chromaInvert = invert;
        };
    };
    // Default blue key, tolerance 0: only pure blue goes; inverted, only pure blue stays.
    EXPECT_EQ(drawRow(colors, fill, key(0xFF, 0, 0)), (Pixels{fill, 0x0000FE, 0, 0x808080, 0xFF0000}));
    EXPECT_EQ(drawRow(colors, fill, key(0xFF, 0, 1)), (Pixels{0xFF, fill, fill, fill, fill}));
    // 0x0000FE lies 321 + 311 = 632 from blue: kept at tolerance 2 (512), keyed at 3 (768).
    EXPECT_EQ(drawRow(colors, fill, key(0xFF, 2, 0))[1], 0x0000FEu);
    EXPECT_EQ(drawRow(colors, fill, key(0xFF, 3, 0))[1], fill);
    // Every grey shares I = Q = 0.
    EXPECT_EQ(drawRow(colors, fill, key(0x404040, 0, 0)), (Pixels{0xFF, 0xFE, fill, fill, 0xFF0000}));
}

// All 32 bits of the result are compared. The host value keeps its top byte, while the clip's is
// lost in the 24-bit frame and counts as 0.
struct BlendCase {
    const char* name;
    Edit edit;
    uint32_t clip;
    uint32_t host;
    uint32_t result;
};

class Blend : public Compositing, public ::testing::WithParamInterface<BlendCase> {};

TEST_P(Blend, CombinesClipAndHostPixel) {
    EXPECT_EQ(drawRow({GetParam().clip}, GetParam().host, GetParam().edit)[0], GetParam().result);
}

// blendReplace is cleared before the flag is set, so that passing blendReplace itself still turns
// it on. Without the clearing, a null flag would leave the default rule, Replace, in force.
Edit mode(int32_t AviPlayerSettings::*flag, int32_t level = 27) {
    return [=](AviPlayerSettings& s) {
        s.blendReplace = 0;
        if (flag != nullptr) s.*flag = 1;
        s.adjustLevel = level;
    };
}

// Half shows that each byte is halved before the sum: 127 + 127 = 254, or 0xFE, and 0 + 127 = 0x7F
// in the top byte. Additive stops at 255 where 0x80 + 0x80 would be 256. The level 0x100 + 53 must
// act as 53.
INSTANTIATE_TEST_SUITE_P(
    Rules, Blend,
    ::testing::Values(
        BlendCase{"Replace", mode(&AviPlayerSettings::blendReplace), 0x123456, 0xFF654321, 0x00123456},
        BlendCase{"HalfOfWhiteOverWhite", mode(&AviPlayerSettings::blendHalf), 0x00FFFFFF, 0xFFFFFFFF, 0x7FFEFEFE},
        BlendCase{"AdditiveSaturates", mode(&AviPlayerSettings::blendAdditive), 0x808080, 0x808080, 0x00FFFFFF},
        BlendCase{"AdditiveClearsTheTopByte", mode(&AviPlayerSettings::blendAdditive), 0x102030, 0xAB0F0F0F,
                  0x001F2F3F},
        BlendCase{"BeatAdditiveWithoutABeatHalves", mode(&AviPlayerSettings::blendBeatAdditive), 0x00FFFFFF,
                  0xFFFFFFFF, 0x7FFEFEFE},
        BlendCase{"AdjustableAtTheDefaultLevel", mode(&AviPlayerSettings::blendAdjustable), 0xFFFFFF, 0,
                  0x828282},  // 255 × 131 / 256 = 130
        BlendCase{"AdjustableWeighsTheTopByteToo", mode(&AviPlayerSettings::blendAdjustable), 0, 0xFF000000,
                  0x7C000000},
        BlendCase{"NoFlagMeansAdjustable", mode(nullptr), 0xFFFFFF, 0, 0x828282},
        BlendCase{"LevelTwoShowsTheClipAlone", mode(nullptr, 2), 0x123456, 0xFF654321, 0x00123456},
        BlendCase{"LevelFiftyThreeLeavesTheHost", mode(nullptr, 53), 0x123456, 0xFF654321, 0xFF654321},
        BlendCase{"LevelTakesItsLowByte", mode(nullptr, 0x100 + 53), 0x123456, 0xFF654321, 0xFF654321}),
    [](const ::testing::TestParamInfo<BlendCase>& info) { return std::string(info.param.name); });

TEST_F(Compositing, UndecodableFrameKeepsTheLastGoodOne) {
    // Frame 0 is 0x100000, frame 1 would be 0x200000 and frame 2 0x300000, so the colour drawn
    // tells which frame is on show.
    FakeClip clip = solidClip(3, 2, 2, [](int32_t i) { return 0x00100000u * (i + 1); });
    // A copy taken before the function is replaced; calling clip.frame from inside the new one
    // would call itself without end.
    const auto good = clip.frame;
    clip.frame = [good](int32_t index) {
        if (index == 1) return std::vector<uint8_t>();  // cannot be decoded
        std::vector<uint8_t> block = good(index);
        // Byte 14 of the header is the low byte of the bit count, after size, width, height and
        // planes (4 + 4 + 4 + 2). The block is not empty, so this frame fails only when it is
        // loaded.
        if (index == 2) block[14] = 12;                 // a depth nothing draws
        return block;
    };
    platform.filesFake.folders["/clips"] = {"a.avi"};
    platform.clips["/clips/a.avi"] = clip;
    play(0, [](AviPlayerSettings& s) { s.speed = 110; });
    for (int32_t call = 0; call < 3; ++call) {
        // Refilled for each call; otherwise a pass that drew nothing would still show the colour
        // of the pass before.
        frame = hostFrame(4, 2, 7);
        render();
        EXPECT_EQ(static_cast<uint32_t>(frame[0]), 0x00100000u) << "call " << call;
    }
    // Shows that frames 1 and 2 were really asked for and failed, and that the picture was not
    // just kept for want of a new request.
    EXPECT_EQ(platform.log.decoded, (std::vector<int32_t>{0, 1, 2}));
}

TEST_F(Compositing, NoGoodFrameYetDrawsNothing) {
    platform.filesFake.folders["/clips"] = {"a.avi"};
    FakeClip clip = solidClip(3, 2, 2, [](int32_t) { return 0x00FFFFFFu; });
    // Must be replaced before the clip is copied into the platform. The clip still opens with its
    // size, so only decoding fails.
    clip.frame = [](int32_t) { return std::vector<uint8_t>(); };
    platform.clips["/clips/a.avi"] = clip;
    play();
    frame = hostFrame(4, 2, 7);
    render();
    EXPECT_EQ(frame, hostFrame(4, 2, 7));
}

TEST(CompositeParams, ChooseTheRuleOncePerPass) {
    AviPlayerSettings settings = defaultPlayerSettings();
    EXPECT_EQ(compositeParams(settings, {}, 0).rule, BlendRule::Replace);
    settings.blendReplace = 0;
    settings.blendBeatAdditive = 1;
    EXPECT_EQ(compositeParams(settings, {}, 0).rule, BlendRule::Half);
    // The last argument is the beat: the same settings give Half without one and Additive with
    // one.
    EXPECT_EQ(compositeParams(settings, {}, 1).rule, BlendRule::Additive);
    settings.blendBeatAdditive = 0;
    // The host's share out of 256, which leaves 256 - 125 = 131 for the clip, the factor in the
    // adjustable cases above.
    EXPECT_EQ(compositeParams(settings, {}, 0).weight, 125);
}

}  // namespace
