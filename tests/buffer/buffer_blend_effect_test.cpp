// The buffer blend effect as the host drives it: settings block, buffer requests, each mode's rounding and
// saturation, pair modes on odd frames, and the frames it must leave alone.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "buffer/buffer_blend_effect.h"
#include "tools/refhost/global_buffers.h"

namespace {

using Block = std::vector<unsigned char>;

// Each test starts from reset global buffers and a live host record, sets the effect's fields
// directly, plants pixels in the global buffers, renders, then compares the frame, the buffers and
// the list of buffer requests. The host record is a static member shared by all effects, so it is
// set before each test and cleared after it; otherwise one test's record would still be in force
// in the next.
class BufferBlendEffectTest : public testing::Test {
protected:
    void SetUp() override {
        globalbuffers::reset();
        BufferBlendEffect::hostRecord = globalbuffers::hostExtInfo();
    }
    void TearDown() override { BufferBlendEffect::hostRecord = nullptr; }

    // Sets the four stored fields as the settings window would.
    static void configure(BufferBlendEffect& effect, int bufferB, int bufferA, int mode) {
        // b comes before a, as in the stored block. Both are plain ints, so swapped arguments
        // compile and blend in the wrong direction. The enabled flag and mixFactor keep whatever
        // value they had.
        effect.bufferB = bufferB;
        effect.bufferA = bufferA;
        effect.blendMode = mode;
    }
    // Sets global buffer `index` to `pixels` without asking for it; the host keeps them while the size asked
    // matches their count.
    static void globalBuffer(int index, std::vector<int> pixels) { globalbuffers::storage(index) = std::move(pixels); }
    static void render(BufferBlendEffect& effect, std::vector<int>& frame, int width, int height) {
        char audio[kAudioDataBytes] = {};
        // The blend must land in the first buffer, in place. Filling the second with a marker
        // value lets the check after the call catch a single pixel written there.
        std::vector<int> frameOut(frame.size(), 0x5A5A5A5A);
        EXPECT_EQ(effect.renderFrame(audio, 0, frame.data(), frameOut.data(), width, height), 0);
        EXPECT_EQ(frameOut, std::vector<int>(frame.size(), 0x5A5A5A5A));
    }
    static int requestCount() { return static_cast<int>(globalbuffers::requests().size()); }
};

// Keeps the bit pattern of a hex pixel while making it an int. Values above 0x7FFFFFFF would
// otherwise be a narrowing error inside a braced list of ints.
int pixel(std::uint32_t value) { return static_cast<int>(value); }

TEST_F(BufferBlendEffectTest, NewInstanceStoresItsDefaults) {
    BufferBlendEffect effect;
    Block block(32, 0xEE);
    EXPECT_EQ(effect.saveSettings(block.data()), 16);
    // Four little-endian 32-bit fields: enabled 1, bufferB 0, bufferA 8 (the current frame) and
    // blendMode 10. The mix factor is not among them, so it is checked separately.
    const Block expected = {1, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 10, 0, 0, 0};
    EXPECT_EQ(Block(block.begin(), block.begin() + 16), expected);
    EXPECT_EQ(Block(block.begin() + 16, block.end()), Block(16, 0xEE));  // nothing written past the 16 bytes
    EXPECT_EQ(effect.mixFactor, 0u);
    EXPECT_STREQ(effect.effectId(), "Misc / Buffer blend");
}

TEST_F(BufferBlendEffectTest, LoadReadsOnlyTheFieldsTheBlockHoldsWhole) {
    // enabled 0, bufferB 5, bufferA -2, blendMode 0x01020304: stored little-endian, taken without checks.
    const Block stored = {0, 0, 0, 0, 5, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 4, 3, 2, 1, 9, 9, 9, 9};
    struct Case {
        int length;
        std::int32_t enabled, bufferB, bufferA, blendMode;
    };
    // A field is taken only when all four of its bytes lie within the length; otherwise it keeps
    // its default. At length 10, bufferB (bytes 4 to 7) becomes 5, but bufferA (bytes 8 to 11) is
    // cut short and stays 8. Bytes past 16 are ignored.
    const Case cases[] = {
        {-4, 1, 0, 8, 10},         {0, 1, 0, 8, 10},         {3, 1, 0, 8, 10},
        {4, 0, 0, 8, 10},          {7, 0, 0, 8, 10},         {10, 0, 5, 8, 10},
        {12, 0, 5, -2, 10},        {15, 0, 5, -2, 10},       {16, 0, 5, -2, 0x01020304},
        {20, 0, 5, -2, 0x01020304},
        {INT_MIN, 1, 0, 8, 10},  // would wrap round to a large length if the offsets were taken off it
    };
    for (const Case& c : cases) {
        // A fresh effect for each row, since a field left unread must show its default and not the
        // value loaded by the row before.
        BufferBlendEffect effect;
        Block block = stored;
        effect.loadSettings(block.data(), c.length);
        EXPECT_EQ(effect.enabled, c.enabled) << "length " << c.length;
        EXPECT_EQ(effect.bufferB, c.bufferB) << "length " << c.length;
        EXPECT_EQ(effect.bufferA, c.bufferA) << "length " << c.length;
        EXPECT_EQ(effect.blendMode, c.blendMode) << "length " << c.length;
    }
    // Saving returns the very bytes loaded, even for a buffer index of -2 and a mode that does not
    // exist: out-of-range values are rejected when rendering, not when loading or saving.
    BufferBlendEffect effect;
    Block block = stored;
    effect.loadSettings(block.data(), 16);
    Block saved(16);
    effect.saveSettings(saved.data());
    EXPECT_EQ(saved, Block(stored.begin(), stored.begin() + 16));
}

// Each row blends a two-pixel frame (a) with global buffer 1 (b); all four bytes of a pixel count.
TEST_F(BufferBlendEffectTest, EachModeRoundsAndSaturatesItsOwnWay) {
    // a, b and expected hold four independent byte cases each. In the additive row 200 + 100 and
    // 200 + 55 both end at 255, 10 + 10 gives 20 and 0 + 0 gives 0, with no carry into the
    // neighbouring byte. mixFactor is the weight of a, with 0x10000 as 1.0, and matters only to
    // the adjustable rows.
    struct Case {
        const char* rule;
        int mode;
        std::uint32_t a, b, expected;
        std::uint32_t mixFactor;
    };
    const Case cases[] = {
        {"replace copies every byte", kBlendReplace, 0x00000000, 0xFF123456, 0xFF123456, 0},
        {"additive: 200 + 100 gives 255", kBlendAdditive, 0xC8C80A00, 0x64370A00, 0xFFFF1400, 0},
        {"maximum", kBlendMaximum, 0x01FF7F80, 0x02FE807F, 0x02FF8080, 0},
        {"50/50: 255 and 0 give 127", kBlendAverage, 0xFF0001FF, 0x000102FE, 0x7F0001FE, 0},
        {"subtractive 1: 10 - 20 gives 0", kBlendSubtractive1, 0x0A14FF00, 0x1414FE00, 0x00000100, 0},
        {"subtractive 2: a 20, b 10 gives 0", kBlendSubtractive2, 0x140AFE00, 0x0A14FF00, 0x000A0100, 0},
        {"multiply: 255 * 255 gives 254", kBlendMultiply, 0xFFFF8001, 0xFF0280FF, 0xFE014000, 0},
        {"adjustable at 0 gives b", kBlendAdjustable, 0xFFFFFFFF, 0x12345678, 0x12345678, 0},
        {"adjustable at 1.0 gives a", kBlendAdjustable, 0x12345678, 0xFFFFFFFF, 0x12345678, 0x10000},
        {"adjustable above 1.0 gives a", kBlendAdjustable, 0x12345678, 0xFFFFFFFF, 0x12345678, 0xFFFFFFFF},
        // 200 / 2 + 100 / 2 = 150.
        {"adjustable at 0.5", kBlendAdjustable, 0xC8C80000, 0x64640000, 0x96960000, 0x8000},
        // 255 * 64 / 256 = 63 and 255 * 192 / 256 = 191, each rounded down.
        {"adjustable at 0.25", kBlendAdjustable, 0xFF000000, 0x00FF0000, 0x3FBF0000, 0x4000},
        {"xor", kBlendXor, 0xF0F0FF00, 0x0FF0FF00, 0xFF000000, 0},
        {"minimum", kBlendMinimum, 0x01FF7F80, 0x02FE807F, 0x01FE7F7F, 0},
        {"absolute difference", kBlendAbsoluteDifference, 0x0AFF0010, 0x1400FF10, 0x0AFFFF00, 0},
    };
    for (const Case& c : cases) {
        BufferBlendEffect effect;
        configure(effect, 0, kCurrentFrame, c.mode);
        effect.mixFactor = c.mixFactor;
        // Two equal pixels, because the pair modes would leave a lone pixel unblended and the row
        // would fail for the wrong reason.
        globalBuffer(0, {pixel(c.b), pixel(c.b)});
        std::vector<int> frame = {pixel(c.a), pixel(c.a)};
        render(effect, frame, 2, 1);
        EXPECT_EQ(frame, std::vector<int>(2, pixel(c.expected))) << c.rule << std::hex << ": got 0x" << frame[0];
        EXPECT_EQ(globalbuffers::storage(0), std::vector<int>(2, pixel(c.b))) << c.rule << ": b only read";
    }
}

TEST_F(BufferBlendEffectTest, PairModesLeaveTheLastPixelOfAnOddFrame) {
    // Indexed by mode number: modes 3, 6 and 7 also blend a leftover pixel, the others work on
    // whole pairs only. The loop bound below must stay in step with this table.
    const bool pairMode[] = {true, true, true, false, true, true, false, false, true, true, true};
    for (int mode = 0; mode <= 10; ++mode) {
        BufferBlendEffect effect;
        configure(effect, 0, kCurrentFrame, mode);
        effect.mixFactor = 0;  // adjustable at 0 gives b
        // With this b every mode changes 0xFF00FF00, so an unchanged pixel can only mean that it
        // was skipped. Maximum, for example, gives 0xFF80FF80 and minimum 0x80008000.
        const std::vector<int> b = {pixel(0x80808080), pixel(0x80808080), pixel(0x80808080)};
        globalBuffer(0, b);
        std::vector<int> frame = {pixel(0xFF00FF00), pixel(0xFF00FF00), pixel(0xFF00FF00)};
        render(effect, frame, 3, 1);
        // The middle pixel belongs to the first pair, so it is blended in every mode and serves as
        // the reference. The last pixel then either equals it or still holds its starting value.
        EXPECT_NE(frame[1], pixel(0xFF00FF00)) << "mode " << mode;
        EXPECT_EQ(frame[2] == frame[1], !pairMode[mode]) << "mode " << mode;
        EXPECT_EQ(frame[2] == pixel(0xFF00FF00), pairMode[mode]) << "mode " << mode;

        // A single pixel makes no pair: pair modes write nothing.
        globalBuffer(0, {pixel(0x80808080)});
        std::vector<int> single = {pixel(0xFF00FF00)};
        render(effect, single, 1, 1);
        EXPECT_EQ(single[0] == pixel(0xFF00FF00), pairMode[mode]) << "mode " << mode;
    }
}

TEST_F(BufferBlendEffectTest, ReplaceCopiesBetweenFrameAndGlobalBuffer) {
    BufferBlendEffect effect;
    configure(effect, 2, kCurrentFrame, kBlendReplace);  // a "Current", b "Buffer 3"
    globalBuffer(2, {1, 2, 3, 4});
    std::vector<int> frame = {9, 9, 9, 9};
    render(effect, frame, 2, 2);
    EXPECT_EQ(frame, (std::vector<int>{1, 2, 3, 4}));

    configure(effect, kCurrentFrame, 2, kBlendReplace);  // a "Buffer 3", b "Current"
    frame = {5, 6, 7, 8};
    // Drops the request made by the first render, so the count below covers this render alone, and
    // empties buffer 3, so its contents must come from the frame.
    globalbuffers::reset();
    render(effect, frame, 2, 2);
    EXPECT_EQ(globalbuffers::storage(2), frame);
    ASSERT_EQ(requestCount(), 1);
    // The global buffer is requested at the frame's own size. The side that is the current frame
    // causes no request.
    const globalbuffers::Request request = globalbuffers::requests()[0];
    EXPECT_EQ(request.width, 2);
    EXPECT_EQ(request.height, 2);
    EXPECT_EQ(request.index, 2);
    EXPECT_EQ(request.flag, 1);
}

TEST_F(BufferBlendEffectTest, BufferBIsAskedForBeforeBufferA) {
    BufferBlendEffect effect;
    // b has the higher index, so asking in index order would give 1 then 6 and fail. Neither side
    // is the frame, which must therefore come through unchanged.
    configure(effect, 6, 1, kBlendAdditive);
    std::vector<int> frame(6, 1);
    render(effect, frame, 3, 2);
    ASSERT_EQ(requestCount(), 2);
    EXPECT_EQ(globalbuffers::requests()[0].index, 6);
    EXPECT_EQ(globalbuffers::requests()[1].index, 1);
    EXPECT_EQ(frame, std::vector<int>(6, 1));
}

TEST_F(BufferBlendEffectTest, BlendingABufferWithItself) {
    BufferBlendEffect effect;
    configure(effect, kCurrentFrame, kCurrentFrame, kBlendXor);
    // Xor of a pixel with itself is 0. Five pixels make two pairs, so the fifth keeps its 9.
    std::vector<int> frame = {pixel(0xFFFFFFFF), 0x123456, 7, 8, 9};
    render(effect, frame, 5, 1);
    EXPECT_EQ(frame, (std::vector<int>{0, 0, 0, 0, 9}));

    configure(effect, 4, 4, kBlendAdditive);
    // Each byte is doubled in place: 0x7F becomes 0xFE, while 0x80 and 0xFF stop at 0xFF.
    globalBuffer(4, {0x01020304, pixel(0x80FF7F00)});
    render(effect, frame, 2, 1);
    EXPECT_EQ(globalbuffers::storage(4), (std::vector<int>{0x02040608, pixel(0xFFFFFE00)}));
}

// Frames the effect leaves as they are, and which buffers it still asks the host for.
TEST_F(BufferBlendEffectTest, FramesLeftAlone) {
    struct Case {
        const char* what;
        std::int32_t enabled, bufferB, bufferA, mode;
        int width, height;
        int expectedRequests;
    };
    // The request counts pin the order of the checks. A disabled effect, an empty size or a bad
    // index on either side stops the frame before any request, even if the other index is good.
    // The mode is looked at only after the buffers are fetched, so a bad mode still costs one
    // request per global buffer: two for buffers 0 and 3, one when a is the frame.
    const Case cases[] = {
        {"disabled", 0, 0, kCurrentFrame, kBlendReplace, 2, 2, 0},
        {"the first number past the modes", 1, 0, 3, static_cast<std::int32_t>(kBlendModeCount), 2, 2, 2},
        {"mode -1", 1, 0, kCurrentFrame, -1, 2, 2, 1},
        {"buffer b index 9", 1, 9, kCurrentFrame, kBlendReplace, 2, 2, 0},
        {"buffer a index -1", 1, 0, -1, kBlendReplace, 2, 2, 0},
        {"buffer a index 9 with b a global buffer", 1, 3, 9, kBlendReplace, 2, 2, 0},
        {"width 0", 1, 0, kCurrentFrame, kBlendReplace, 0, 2, 0},
        {"negative height", 1, 0, kCurrentFrame, kBlendReplace, 2, -2, 0},
    };
    for (const Case& c : cases) {
        globalbuffers::reset();
        for (int index = 0; index < kGlobalBufferCount; ++index) {
            // Four pixels match the 2 by 2 frame, so a request keeps the contents and any change
            // found afterwards is the effect's doing.
            globalBuffer(index, {1, 2, 3, 4});
        }
        BufferBlendEffect effect;
        effect.enabled = c.enabled;
        configure(effect, c.bufferB, c.bufferA, c.mode);
        std::vector<int> frame = {pixel(0xFF000000), 5, 6, 7};
        render(effect, frame, c.width, c.height);
        EXPECT_EQ(frame, (std::vector<int>{pixel(0xFF000000), 5, 6, 7})) << c.what;
        EXPECT_EQ(requestCount(), c.expectedRequests) << c.what;
        for (int index = 0; index < kGlobalBufferCount; ++index) {
            EXPECT_EQ(globalbuffers::storage(index), (std::vector<int>{1, 2, 3, 4})) << c.what;
        }
    }
}

// Stands in for the host's buffer function and refuses every request.
int* noBuffer(int, int, int, int) { return nullptr; }

TEST_F(BufferBlendEffectTest, NothingWrittenWithoutBothBuffers) {
    BufferBlendEffect effect;  // a "Current", b "Buffer 1"
    std::vector<int> frame = {1, 2};

    BufferBlendEffect::hostRecord = nullptr;  // the host never handed its record over
    render(effect, frame, 2, 1);
    EXPECT_EQ(frame, (std::vector<int>{1, 2}));

    HostExtInfo refusingHost = {{}, noBuffer};
    // The static pointer now refers to a local variable, so it has to be replaced before the test
    // function returns.
    BufferBlendEffect::hostRecord = &refusingHost;
    render(effect, frame, 2, 1);
    EXPECT_EQ(frame, (std::vector<int>{1, 2}));

    // With the frame on both sides no buffer is requested, so the refusing host does not matter
    // and each pixel is doubled.
    configure(effect, kCurrentFrame, kCurrentFrame, kBlendAdditive);  // no global buffer needed
    render(effect, frame, 2, 1);
    EXPECT_EQ(frame, (std::vector<int>{2, 4}));

    BufferBlendEffect::hostRecord = nullptr;
    configure(effect, kCurrentFrame, kCurrentFrame, kBlendAdditive);
    char audio[kAudioDataBytes] = {};
    // Called directly because the helper passes a real frame. Both sides resolve to the null
    // frame, and the effect must return 0 without touching it.
    EXPECT_EQ(effect.renderFrame(audio, 0, nullptr, nullptr, 2, 1), 0);  // a null frame from the host
}

}  // namespace
