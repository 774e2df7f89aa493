// plasma.ape seen from the host, through the binary contract: its names, its factory, its settings block and
// its pixels. The same checks run on Linux and, through the Windows object layout, under Wine, where the
// pixels must come out identical.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/plasma/reference_plasma.h"
#include "tools/refhost/loaded_module.h"

namespace {

const std::string kPlasmaPath = std::string(FX_TEST_MODULE_DIR) + "plasma.ape";

using Bytes = std::vector<unsigned char>;
using Pixels = std::vector<int>;

std::unique_ptr<EffectModule> loadPlasma() {
    std::string error;
    auto module = EffectModule::load(kPlasmaPath, &error);
    EXPECT_TRUE(module) << error;
    return module;
}

Pixels render(HostedEffect& effect, int width, int height) {
    Pixels frame(static_cast<size_t>(width) * height, 0x5A5A5A5A);
    char audio[kAudioDataBytes] = {};
    EXPECT_EQ(effect.renderFrame(audio, 0, frame.data(), nullptr, width, height), 0);
    return frame;
}

Bytes blockOf(const std::string& x, const std::string& y) {
    Bytes block = {0x00, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00};  // the default colours
    block.insert(block.end(), x.begin(), x.end());
    block.push_back(0);
    block.insert(block.end(), y.begin(), y.end());
    block.push_back(0);
    return block;
}

TEST(PlasmaModule, NamesItselfAndItsFactoryWritesSevenBytes) {
    auto module = loadPlasma();
    ASSERT_TRUE(module);
    EXPECT_EQ(module->displayName(), "Tessera Plasma: BOX");

    using RetrFunc = int (*)(ModuleHandle, char**, EffectFactory*);
    auto retrFunc = module->exported<RetrFunc>("_AVS_APE_RetrFunc");
    ASSERT_NE(retrFunc, nullptr);
    char* name = nullptr;
    EffectFactory factory = nullptr;
    ASSERT_EQ(retrFunc(module->handle(), &name, &factory), 1);
    char buffer[32];
    std::memset(buffer, 0x7E, sizeof buffer);
    EXPECT_EQ(factory(buffer), nullptr);
    EXPECT_EQ(std::memcmp(buffer, "Plasma", 7), 0);
    for (size_t i = 7; i < sizeof buffer; ++i) {
        EXPECT_EQ(buffer[i], 0x7E) << "byte " << i << " written";
    }

    auto effect = module->create();
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->effectId(), "Plasma");
}

TEST(PlasmaModule, SettingsBlockRoundTrip) {
    auto module = loadPlasma();
    ASSERT_TRUE(module);
    auto effect = module->create();
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->saveSettings(), blockOf("1,1", "1,1"));

    const Bytes block = {0x78, 0x56, 0x34, 0x12, 0xF0, 0xDE, 0xBC, 0x9A, '2', ',', '4', 0, ' ', '3', ';', '1', 0};
    effect->loadSettings(block);
    EXPECT_EQ(effect->saveSettings(), block);

    effect->loadSettings(Bytes{'7', 0});  // no colour: the colours stay, the second text is the default
    Bytes expected = {0x78, 0x56, 0x34, 0x12, 0xF0, 0xDE, 0xBC, 0x9A, '7', 0, '1', ',', '1', 0};
    EXPECT_EQ(effect->saveSettings(), expected);
}

TEST(PlasmaModule, GoldenPixels) {
    auto module = loadPlasma();
    ASSERT_TRUE(module);
    {
        auto effect = module->create();
        ASSERT_TRUE(effect);
        EXPECT_EQ(render(*effect, 4, 2), (Pixels{0x0000FF00, 0x0001FE00, 0x0001FE00, 0x0001FE00,  //
                                                 0x0001FE00, 0x0003FC00, 0x0003FC00, 0x0003FC00}));
        EXPECT_EQ(render(*effect, 4, 2), Pixels(8, 0x0003FC00));
    }
    {
        auto effect = module->create();
        ASSERT_TRUE(effect);
        effect->loadSettings(blockOf("2,4", ""));
        EXPECT_EQ(render(*effect, 8, 1), (Pixels{0x0000FF00, 0x0003FC00, 0x0007F800, 0x000BF400, 0x0013EC00,
                                                 0x001FE000, 0x002BD400, 0x003BC400}));
    }
}

// Fractional, negative and exponent frequencies, wrapping weights and sums, an odd size and the phase's wrap:
// every platform must give these frames bit for bit.
TEST(PlasmaModule, RichFramesAreTheSameOnEveryPlatform) {
    auto module = loadPlasma();
    ASSERT_TRUE(module);
    auto effect = module->create();
    ASSERT_TRUE(effect);
    Bytes block = blockOf("1,2;4,3;2,0.5;1,3;-7,0.1;2147483647,1d-1;3,-2.75e0", "5,0.33;-2,1.7;33554432,0;9,-0.0625");
    block[0] = 0x12, block[1] = 0x80, block[2] = 0x40;  // colour 1 0x00408012
    effect->loadSettings(block);
    uint32_t hash = 2166136261u;  // FNV-1a over every pixel of every frame
    for (int frame = 0; frame < 260; ++frame) {
        for (int pixel : render(*effect, 37, 23)) {
            for (int shift = 0; shift < 32; shift += 8) {
                hash = (hash ^ ((static_cast<uint32_t>(pixel) >> shift) & 255u)) * 16777619u;
            }
        }
    }
    EXPECT_EQ(hash, 1738575384u);
}

// The largest and smallest frames against the plain renderer: the first two frames of each size, every pixel of
// a spread of rows (the first, the last and some between) and of the first and last columns.
TEST(PlasmaModule, FramesFrom4kDownToOnePixelMatchThePlainRenderer) {
    auto module = loadPlasma();
    ASSERT_TRUE(module);
    const std::string x = "1,2;4,3;2,0.5;-7,0.1;3,-2.75e0", y = "5,0.33;-2,1.7;9,-0.0625";
    const ReferencePlasma reference(0x00408012, 0x0000FF00, x, y);
    struct Size {
        int width, height;
    };
    for (const Size size : {Size{3840, 2160}, Size{1, 1}, Size{3840, 1}, Size{1, 2160}}) {
        auto effect = module->create();
        ASSERT_TRUE(effect);
        Bytes block = blockOf(x, y);
        block[0] = 0x12, block[1] = 0x80, block[2] = 0x40;  // colour 1 0x00408012
        effect->loadSettings(block);
        for (int phase = 0; phase < 2; ++phase) {
            const Pixels frame = render(*effect, size.width, size.height);
            const auto at = [&](int px, int py) {
                return static_cast<uint32_t>(frame[static_cast<size_t>(py) * size.width + px]);
            };
            for (int row : {0, 1, 255, 256, 257, 1079, 2158, size.height - 1}) {
                if (row >= size.height) continue;
                for (int column = 0; column < size.width; ++column) {
                    ASSERT_EQ(at(column, row), reference.pixel(column, row, phase))
                        << size.width << "x" << size.height << " at " << column << "," << row << " phase " << phase;
                }
            }
            for (int column : {0, size.width - 1}) {
                for (int row = 0; row < size.height; ++row) {
                    ASSERT_EQ(at(column, row), reference.pixel(column, row, phase))
                        << size.width << "x" << size.height << " at " << column << "," << row << " phase " << phase;
                }
            }
        }
    }
}

}  // namespace
