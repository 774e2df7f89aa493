// The plasma effect: its settings block, its frames against known pixels and against a plain renderer written
// from the drawing rules, and the inputs that must not break it.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "plasma/coefficient_list.h"
#include "plasma/plasma_effect.h"
#include "tests/plasma/reference_plasma.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Pixels = std::vector<uint32_t>;

// Fills a frame, and the spare pixel behind it, before drawing. Its top byte is not zero, unlike
// that of each known pixel below, so a pixel the effect skips cannot pass for a drawn one.
constexpr uint32_t kUnwritten = 0xA5A5A5A5;

// Gives the effect 16 bytes more than the largest block it may write, all filled with 0xEE. An
// overrun then lands inside the vector and shows up in the check, and the result is cut to the
// returned length.
Bytes save(PlasmaEffect& effect) {
    Bytes block(PlasmaEffect::kMaxSettingsBytes + 16, 0xEE);
    const int length = effect.saveSettings(block.data());
    EXPECT_TRUE(std::all_of(block.begin() + length, block.end(), [](unsigned char b) { return b == 0xEE; }));
    block.resize(length);
    return block;
}

// Loads from a heap block of exactly the given length, so that a read past its end does not go unnoticed.
void load(PlasmaEffect& effect, const Bytes& bytes) {
    // For an empty block, new[] of length 0 still gives a non-null pointer, so the effect sees a
    // valid address with length 0.
    std::unique_ptr<unsigned char[]> block(new unsigned char[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), block.get());
    effect.loadSettings(block.get(), static_cast<int>(bytes.size()));
}

// Builds the expected settings layout by hand, independently of saveSettings: two colours of four
// bytes, then two texts, each closed by a zero byte.
Bytes blockOf(uint32_t color1, uint32_t color2, const std::string& x, const std::string& y) {
    Bytes block;
    for (uint32_t color : {color1, color2}) {
        // Shifting puts the lowest byte first whatever the host's byte order: 0x11223344 becomes
        // 44 33 22 11.
        for (int i = 0; i < 4; ++i) block.push_back(static_cast<unsigned char>(color >> (8 * i)));
    }
    block.insert(block.end(), x.begin(), x.end());
    block.push_back(0);
    block.insert(block.end(), y.begin(), y.end());
    block.push_back(0);
    return block;
}

// Draws one frame and so moves the effect's phase on by one; callers that need the phase of a
// frame must read it before the call. The width and height must not be negative, since they size
// the buffer.
Pixels render(PlasmaEffect& effect, int width, int height) {
    Pixels frame(static_cast<size_t>(width) * height + 1, kUnwritten);
    char audio[kAudioDataBytes] = {};
    // A single int stands in for the whole second buffer. This works only as long as the effect
    // leaves that buffer alone, which the check after the call confirms.
    int frameOut = 7;
    EXPECT_EQ(effect.renderFrame(audio, 1, reinterpret_cast<int*>(frame.data()), &frameOut, width, height), 0);
    EXPECT_EQ(frameOut, 7);
    EXPECT_EQ(frame.back(), kUnwritten) << "written past the frame";
    frame.pop_back();
    return frame;
}

// ---- Settings block ----

TEST(PlasmaSettings, NewInstanceSavesTheDefaultBlock) {
    PlasmaEffect effect;
    EXPECT_EQ(save(effect), (Bytes{0x00, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00, '1', ',', '1', 0, '1', ',', '1', 0}));
    EXPECT_STREQ(effect.effectId(), "Plasma");
    EXPECT_EQ(std::string(PlasmaEffect::kDisplayName), "Tessera Plasma: BOX");
}

// One block and the state expected after loading it into an instance that already holds other
// colours and texts.
struct LoadCase {
    const char* why;
    Bytes block;
    uint32_t color1, color2;
    std::string x, y;
};

// A colour is read only while four bytes remain; what is left after that is text. Colours the
// block does not reach keep their old value, but texts it does not reach go back to "1,1". Five
// bytes therefore give colour 1 and a one-character first text, while colour 2 stays.
TEST(PlasmaSettings, LoadReadsWhatTheBlockReaches) {
    const uint32_t c1 = 0x11223344, c2 = 0x55667788;  // what the instance holds before loading
    const Bytes twoColours = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    auto with = [&](std::initializer_list<unsigned char> tail) {
        Bytes block = twoColours;
        block.insert(block.end(), tail);
        return block;
    };
    const LoadCase cases[] = {
        {"empty block", {}, c1, c2, "1,1", "1,1"},
        {"colours only", twoColours, 0x04030201, 0x08070605, "1,1", "1,1"},
        {"an empty first text", with({0}), 0x04030201, 0x08070605, "", "1,1"},
        {"two bytes: a text, no colour", {'7', 0}, c1, c2, "7", "1,1"},
        {"three bytes", {'1', ',', '2'}, c1, c2, "1,2", "1,1"},
        {"five bytes: colour 1, then a text", {1, 2, 3, 4, '9'}, 0x04030201, c2, "9", "1,1"},
        {"two empty texts", with({0, 0}), 0x04030201, 0x08070605, "", ""},
        {"a second text without its zero", with({'1', 0, '2', ',', '3'}), 0x04030201, 0x08070605, "1", "2,3"},
        {"a first text without its zero", with({'4', ',', '5'}), 0x04030201, 0x08070605, "4,5", "1,1"},
        {"bytes after the second zero", with({'a', 0, 'b', 0, 'c'}), 0x04030201, 0x08070605, "a", "b"},
    };
    for (const LoadCase& c : cases) {
        PlasmaEffect effect;
        effect.setColor1(c1);
        effect.setColor2(c2);
        // These texts differ from the default, so a text that was reset to "1,1" can be told from
        // one that was merely left alone.
        effect.applyTexts("x", "y");
        load(effect, c.block);
        EXPECT_EQ(effect.color1(), c.color1) << c.why;
        EXPECT_EQ(effect.color2(), c.color2) << c.why;
        EXPECT_EQ(effect.coeffsX(), c.x) << c.why;
        EXPECT_EQ(effect.coeffsY(), c.y) << c.why;
    }
}

TEST(PlasmaSettings, NegativeLengthReadsNothing) {
    PlasmaEffect effect;
    effect.applyTexts("2,2", "3,3");
    // If the length were taken as unsigned or ignored, this byte would turn up in the first text.
    unsigned char byte = 'x';
    effect.loadSettings(&byte, -1);
    EXPECT_EQ(effect.color1(), 0x00FF0000u);
    EXPECT_EQ(effect.coeffsX(), "1,1");
    EXPECT_EQ(effect.coeffsY(), "1,1");
}

// The first text must be skipped up to its zero even though only 255 characters are kept.
// Otherwise the 45 characters left over from the 300 would be read as the start of the second
// text.
TEST(PlasmaSettings, TextsLongerThan255AreCut) {
    const std::string longX(300, 'x');
    const std::string longY(400, 'y');
    PlasmaEffect effect;
    load(effect, blockOf(1, 2, longX, longY));
    EXPECT_EQ(effect.coeffsX(), longX.substr(0, 255));
    EXPECT_EQ(effect.coeffsY(), longY.substr(0, 255));
    const Bytes saved = save(effect);
    // Two colours take 8 bytes and each text 255 characters plus its zero: 8 + 256 + 256 = 520.
    EXPECT_EQ(saved.size(), 520u);
    EXPECT_EQ(saved, blockOf(1, 2, longX.substr(0, 255), longY.substr(0, 255)));

    // Texts set directly follow the same limit, and they end at the first zero byte even when the
    // string goes on behind it.
    effect.applyTexts(longY, std::string("ab\0cd", 5));
    EXPECT_EQ(effect.coeffsX(), longY.substr(0, 255));
    EXPECT_EQ(effect.coeffsY(), "ab");
}

TEST(PlasmaSettings, EverySavedBlockLoadsBackEqual) {
    std::mt19937 random(99);
    for (int round = 0; round < 200; ++round) {
        std::string texts[2];
        for (std::string& text : texts) {
            text.resize(random() % 256);
            // Values run from 1 to 255: a zero would end the text early and break the comparison,
            // while bytes above 127 must survive.
            for (char& c : text) c = static_cast<char>(1 + random() % 255);
        }
        PlasmaEffect source;
        source.setColor1(random());
        source.setColor2(random());
        source.applyTexts(texts[0], texts[1]);
        const Bytes block = save(source);
        // The 10 is made up of two colours of four bytes and the two closing zeros.
        ASSERT_EQ(block.size(), 10 + texts[0].size() + texts[1].size());

        PlasmaEffect copy;
        load(copy, block);
        ASSERT_EQ(copy.color1(), source.color1());
        ASSERT_EQ(copy.color2(), source.color2());
        ASSERT_EQ(copy.coeffsX(), texts[0]);
        ASSERT_EQ(copy.coeffsY(), texts[1]);
        ASSERT_EQ(save(copy), block);
    }
}

TEST(PlasmaSettings, LoadingTakesEffectAtTheNextRebuildOnly) {
    PlasmaEffect effect;
    render(effect, 4, 2);
    EXPECT_FALSE(effect.rebuildRequested());
    // Loading replaces the stored colours and texts but leaves the palette and position tables as
    // they are, so the next frame of the same size still shows the old settings.
    load(effect, blockOf(0, 0x000000FF, "", ""));
    EXPECT_FALSE(effect.rebuildRequested());
    EXPECT_EQ(render(effect, 4, 2), Pixels(8, 0x0003FC00));  // the default texts' second frame
    effect.applyTexts("", "");
    EXPECT_TRUE(effect.rebuildRequested());
    // Without waves the sum is 0, which looks up colour 1, and that is now the loaded 0 instead of
    // the default red.
    EXPECT_EQ(render(effect, 4, 2), Pixels(8, 0));
}

// ---- Frames with known pixels ----

TEST(PlasmaFrames, DefaultTextsFirstAndSecondFrame) {
    PlasmaEffect effect;
    // A pixel adds a column wave and a row wave and looks the sum up in the palette. The cosine
    // table holds 64 at position 0 and 63 at the next few. The corner gives 64 + 64 = 128, which
    // is colour 2; its neighbours give 127, and the pixels off both edges 126.
    EXPECT_EQ(render(effect, 4, 2), (Pixels{0x0000FF00, 0x0001FE00, 0x0001FE00, 0x0001FE00,  //
                                            0x0001FE00, 0x0003FC00, 0x0003FC00, 0x0003FC00}));
    EXPECT_EQ(effect.phase(), 1);
    // At phase 1 no position is at the cosine's peak any more, so each sum is 63 + 63 = 126.
    EXPECT_EQ(render(effect, 4, 2), Pixels(8, 0x0003FC00));
}

// The phase is the one at which the compared frame is drawn; the earlier frames only lead up to
// it.
struct FrameCase {
    const char* why;
    std::string x, y;
    int width, height, phase;
    Pixels pixels;
};

// With one wave the sums can be followed by hand. For "1,-1" at phase 2 the columns stand at
// positions 2, 1, 0 and -1, so only the third meets the peak of 64 and the others give 63. The
// palette is entered with the sum's absolute value, so -64 reads entry 64.
TEST(PlasmaFrames, SingleWavesGiveKnownPixels) {
    const FrameCase cases[] = {
        {"2,4 across", "2,4", "", 8, 1, 0,
         {0x0000FF00, 0x0003FC00, 0x0007F800, 0x000BF400, 0x0013EC00, 0x001FE000, 0x002BD400, 0x003BC400}},
        {"a negative weight: S = -64 and -63", "-1,1", "", 3, 1, 0, {0x007F8000, 0x00817E00, 0x00817E00}},
        {"a negative frequency at phase 2", "1,-1", "", 4, 1, 2, {0x00817E00, 0x00817E00, 0x007F8000, 0x00817E00}},
        {"no texts: colour 1", "", "", 3, 2, 5, Pixels(6, 0x00FF0000)},
        {"weights without frequencies", "3", "4;", 2, 2, 7, Pixels(4, 0x00FF0000)},
        {"down the rows", "", "2,4", 1, 3, 0, {0x0000FF00, 0x0003FC00, 0x0007F800}},
    };
    for (const FrameCase& c : cases) {
        PlasmaEffect effect;
        effect.applyTexts(c.x, c.y);
        Pixels frame;
        // A new effect starts at phase 0 and each frame adds one, so phase + 1 frames are drawn
        // and the last one is kept.
        for (int frameNumber = 0; frameNumber <= c.phase; ++frameNumber) frame = render(effect, c.width, c.height);
        EXPECT_EQ(frame, c.pixels) << c.why;
    }
}

// Null buffers are allowed here because no pixel is written. Each direction keeps its own table
// length: with width 0 and height 5 the column tables exist but are empty, while the row table has
// five entries.
TEST(PlasmaFrames, ZeroSizeWritesNothingButBuildsAndAdvances) {
    PlasmaEffect effect;
    effect.applyTexts("1,1;2,2", "3,3");
    char audio[kAudioDataBytes] = {};
    EXPECT_EQ(effect.renderFrame(audio, 0, nullptr, nullptr, 0, 5), 0);
    EXPECT_TRUE(effect.tablesReady());
    ASSERT_EQ(effect.columnTables().size(), 2u);
    EXPECT_TRUE(effect.columnTables()[0].empty());
    ASSERT_EQ(effect.rowTables().size(), 1u);
    EXPECT_EQ(effect.rowTables()[0].size(), 5u);
    EXPECT_EQ(effect.phase(), 1);
    EXPECT_EQ(effect.renderFrame(audio, 0, nullptr, nullptr, 7, 0), 0);
    EXPECT_EQ(effect.rowTables()[0].size(), 0u);
    EXPECT_EQ(effect.columnTables()[0].size(), 7u);
    EXPECT_EQ(effect.phase(), 2);
    EXPECT_EQ(effect.renderFrame(audio, 0, nullptr, nullptr, -3, -4), 0);
    EXPECT_EQ(effect.phase(), 3);
}

TEST(PlasmaFrames, ColoursShowFromTheNextRebuild) {
    PlasmaEffect effect;
    effect.applyTexts("", "");
    EXPECT_EQ(render(effect, 2, 1), Pixels(2, 0x00FF0000));
    effect.setColor1(0x00123456);
    // Setting a colour alone asks for no rebuild, so the palette made from the old colour is still
    // in use.
    EXPECT_EQ(render(effect, 2, 1), Pixels(2, 0x00FF0000));
    EXPECT_EQ(render(effect, 3, 1), Pixels(3, 0x00123456));  // a new size rebuilds
    effect.setColor1(0xFF654321);                             // bits 24-31 play no part
    effect.applyTexts("", "");
    EXPECT_EQ(render(effect, 3, 1), Pixels(3, 0x00654321));
    EXPECT_EQ(effect.phase(), 4);  // the phase survives rebuilds
}

TEST(PlasmaFrames, ANewSizeRebuildsEveryTable) {
    PlasmaEffect effect;
    effect.applyTexts("1,2;3,0.5", "4,0.25");
    render(effect, 5, 3);
    EXPECT_EQ(effect.tableWidth(), 5);
    EXPECT_EQ(effect.tableHeight(), 3);
    // A position is the index times the frequency, rounded to the nearest whole number, with these
    // halves going up: at 0.5 the columns 0 to 4 give 0, 0.5, 1, 1.5, 2 and so 0, 1, 1, 2, 2.
    EXPECT_EQ(effect.columnTables(), (std::vector<std::vector<int32_t>>{{0, 2, 4, 6, 8}, {0, 1, 1, 2, 2}}));
    EXPECT_EQ(effect.rowTables(), (std::vector<std::vector<int32_t>>{{0, 0, 1}}));
    EXPECT_EQ(effect.weightsX(), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(effect.freqsY(), (std::vector<float>{0.25f}));
    render(effect, 2, 4);
    EXPECT_EQ(effect.columnTables(), (std::vector<std::vector<int32_t>>{{0, 2}, {0, 1}}));
    EXPECT_EQ(effect.rowTables(), (std::vector<std::vector<int32_t>>{{0, 0, 1, 1}}));
}

TEST(PlasmaFrames, ClearTablesEmptiesEverything) {
    PlasmaEffect effect;
    render(effect, 3, 3);
    effect.clearTables();
    EXPECT_EQ(effect.palette(), Palette{});
    EXPECT_EQ(effect.cosTable(), CosTable{});
    EXPECT_TRUE(effect.columnTables().empty());
    EXPECT_TRUE(effect.rowTables().empty());
    EXPECT_TRUE(effect.freqsX().empty() && effect.freqsY().empty());
    EXPECT_TRUE(effect.weightsX().empty() && effect.weightsY().empty());
}

// ---- Inputs at the limits of 32-bit positions and sums ----

TEST(PlasmaLimits, SumOfInt32MinLooksUpEntryZero) {
    // 33554432 * cos 64 = 2^31, which wraps to INT32_MIN: |INT32_MIN| mod 256 = 0.
    PlasmaEffect effect;
    // Frequency 0 keeps each column at position 0, so at phase 0 the whole frame has this one sum.
    effect.applyTexts("33554432,0", "");
    const Pixels frame = render(effect, 3, 2);
    EXPECT_EQ(frame, Pixels(6, effect.palette()[0]));
    // Weights whose products wrap on every row and column, over a whole cycle of the phase.
    effect.applyTexts("2147483647,1;-2147483648,3", "2147483647,0.5;-2147483647,7");
    // Nothing is compared here beyond what render itself checks: the return value, the second
    // buffer and the guard pixel.
    for (int frame = 0; frame < 260; ++frame) render(effect, 5, 4);
}

TEST(PlasmaLimits, HugeAndInfiniteFrequenciesStayInsideTheTables) {
    // The list holds infinities, finite values that leave the 32-bit range from column 1 on, and
    // 2147483647, which as a float becomes 2^31, one past the largest int32_t.
    const char* texts[] = {"1,1e39", "1,-1e39", "1,3e9", "1,-3e9", "7,1e30;5,-1e30", "1,2147483647"};
    for (const char* text : texts) {
        PlasmaEffect effect;
        effect.applyTexts(text, text);
        for (int frame = 0; frame < 260; ++frame) {
            const Pixels pixels = render(effect, 9, 3);
            for (uint32_t pixel : pixels) {
                // The exact pixel is left open; it only has to be a palette entry, which an index
                // outside the tables would hardly give.
                ASSERT_NE(std::find(effect.palette().begin(), effect.palette().end(), pixel), effect.palette().end())
                    << text;
            }
        }
        for (const auto& table : effect.columnTables()) {
            EXPECT_EQ(table[0], 0) << text;  // infinity times 0 is no number: position 0
        }
    }
    PlasmaEffect effect;
    effect.applyTexts("1,1e39", "");
    render(effect, 3, 1);
    // Positions too large for 32 bits stop at INT32_MAX instead of wrapping.
    EXPECT_EQ(effect.columnTables()[0], (std::vector<int32_t>{0, INT32_MAX, INT32_MAX}));
}

// ---- The whole renderer against a plain one, written straight from the rules ----

std::string randomCoefficients(std::mt19937& random) {
    std::string text;
    const int pairs = random() % 9;
    char number[64];
    for (int pair = 0; pair < pairs; ++pair) {
        // One weight in four is any 32-bit value, so that products and sums wrap; the rest lie
        // between -20 and 20.
        const int weight = random() % 4 == 0 ? static_cast<int>(random()) : static_cast<int>(random() % 41) - 20;
        const double frequency = (static_cast<int>(random() % 20001) - 10000) / 1000.0;
        // The three spellings cover both separators, inner spaces and the exponent letters d and
        // e. None loses digits: 1.234 is written as 1.234, 12.34d-1 or 1.2340e+00.
        switch (random() % 3) {
            case 0: std::snprintf(number, sizeof number, "%d,%.3f", weight, frequency); break;
            case 1: std::snprintf(number, sizeof number, " %d , %.2fd-1 ", weight, frequency * 10); break;
            default: std::snprintf(number, sizeof number, "%d;%.4e", weight, frequency); break;
        }
        text += pair > 0 ? (random() % 2 ? ";" : ",") : "";
        text += number;
    }
    if (random() % 4 == 0) text += ";" + std::to_string(random() % 9);  // a weight without a frequency
    return text;
}

void expectFramesMatchReference(uint32_t color1, uint32_t color2, const std::string& x, const std::string& y,
                                int width, int height, int frames) {
    const ReferencePlasma reference(color1, color2, x, y);
    PlasmaEffect effect;
    effect.setColor1(color1);
    effect.setColor2(color2);
    effect.applyTexts(x, y);
    for (int frame = 0; frame < frames; ++frame) {
        // Read before drawing, because rendering moves the phase on and the reference needs the
        // phase this frame is drawn with.
        const int phase = effect.phase();
        ASSERT_EQ(render(effect, width, height), reference.frame(width, height, phase))
            << "x \"" << x << "\" y \"" << y << "\" colours " << color1 << " " << color2 << " frame " << frame;
    }
}

TEST(PlasmaReference, FastRendererMatchesThePlainOneOnRichSettings) {
    // The settings whose frames the module test checks on every platform.
    expectFramesMatchReference(0x00408012, 0x0000FF00, "1,2;4,3;2,0.5;1,3;-7,0.1;2147483647,1d-1;3,-2.75e0",
                               "5,0.33;-2,1.7;33554432,0;9,-0.0625", 37, 23, 260);
    // Tall frames whose row sums come back many rows apart: those rows are copied from the first one drawn.
    expectFramesMatchReference(0x00FF0000, 0x0000FF00, "1,1", "1,1", 17, 300, 3);
    expectFramesMatchReference(0x00000000, 0x00FFFFFF, "2,1", "3,0.7;-2,2.3;1,5", 5, 700, 3);
}

TEST(PlasmaReference, FastRendererMatchesThePlainOneOnRandomSettings) {
    // The fixed seed makes each run draw the same settings, so a failing round can be repeated.
    // Adding or reordering a draw changes all the cases after it.
    std::mt19937 random(20261215);
    // Widths sit on and next to 8, 16 and 64, where a renderer working in groups of pixels would
    // have to handle a remainder.
    const int sizes[][2] = {{1, 1}, {2, 3}, {3, 7}, {7, 2}, {8, 8}, {15, 9}, {16, 1}, {17, 17},
                            {63, 5}, {64, 3}, {65, 11}, {1, 40}, {33, 33}};
    for (int round = 0; round < 60; ++round) {
        const uint32_t color1 = random(), color2 = random();
        const std::string x = randomCoefficients(random), y = randomCoefficients(random);
        const auto& size = sizes[round % (sizeof sizes / sizeof sizes[0])];
        const int frames = round % 10 == 0 ? 300 : 4;  // now and then past the phase's wrap
        expectFramesMatchReference(color1, color2, x, y, size[0], size[1], frames);
        // A fatal failure in the helper returns only from the helper, so without this check the
        // remaining rounds would still run.
        if (HasFatalFailure()) return;
    }
}

}  // namespace
