// Presets with the real modules: named fields reach each instance's record, unnamed ones keep the module's
// own defaults, and a chain saved as a preset and loaded again has the same blocks byte for byte.
// Each case is skipped while its module is not built.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/refhost/preset_chain.h"

namespace {

using Block = std::vector<uint8_t>;
const std::string kModuleDir = FX_TEST_MODULE_DIR;

bool moduleBuilt(const char* name) {
    struct stat info;
    return stat((kModuleDir + name).c_str(), &info) == 0;
}

std::vector<Block> blocksOf(EffectChain& chain) {
    std::vector<Block> blocks;
    for (size_t i = 0; i < chain.size(); ++i) blocks.push_back(chain.instance(i).saveSettings());
    return blocks;
}

// Loads `text` into a chain, saves it as a preset, loads that into a second chain; returns the first chain's
// blocks after checking the second's are the same.
std::vector<Block> loadAndRoundTrip(const std::string& text) {
    Preset preset;
    std::string error;
    EffectChain chain(32, 16);
    EXPECT_TRUE(parsePreset(text, "chain.preset", &preset, &error) && appendPreset(preset, kModuleDir, &chain, &error))
        << error;
    const std::string saved = chainAsPreset(chain);
    Preset again;
    EffectChain second(32, 16);
    EXPECT_TRUE(parsePreset(saved, "saved.preset", &again, &error) && appendPreset(again, kModuleDir, &second, &error))
        << error << "\n" << saved;
    EXPECT_EQ(blocksOf(second), blocksOf(chain)) << saved;
    chain.renderFrame(1);  // the loaded settings draw without trouble
    return blocksOf(chain);
}

Block le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

TEST(ModulePresets, BufferBlend) {
    if (!moduleBuilt("buffer.ape")) GTEST_SKIP() << "buffer.ape not built";
    const auto blocks = loadAndRoundTrip("[effect buffer.ape]\nbufferB = 2\nblendMode = 3\n[effect buffer.ape]\n");
    EXPECT_EQ(blocks[0], (Block{1, 0, 0, 0, 2, 0, 0, 0, 8, 0, 0, 0, 3, 0, 0, 0}));
    EXPECT_EQ(blocks[1], (Block{1, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 10, 0, 0, 0}));
}

TEST(ModulePresets, PlasmaTexts) {
    if (!moduleBuilt("plasma.ape")) GTEST_SKIP() << "plasma.ape not built";
    const auto blocks = loadAndRoundTrip("[effect plasma.ape]\ncolor1 = 0x123456\ncoeffsX = \"2,1.5,1,3\"\ncoeffsY = \"\"\n"
                                         "[effect plasma.ape]\ncoeffsY = \"7,0.25\"\n");
    Block first = le32(0x123456);
    const Block green = le32(0x00FF00);
    first.insert(first.end(), green.begin(), green.end());
    const char texts[] = "2,1.5,1,3\0";
    first.insert(first.end(), texts, texts + sizeof texts);
    EXPECT_EQ(blocks[0], first);
    const Block second = {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, '1', ',', '1', 0, '7', ',', '0', '.', '2', '5', 0};
    EXPECT_EQ(blocks[1], second);
}

TEST(ModulePresets, PlayerRecordWithClipFolder) {
    if (!moduleBuilt("OrbAviPlayer.ape")) GTEST_SKIP() << "OrbAviPlayer.ape not built";
    const std::string folder = testing::TempDir();
    const auto blocks = loadAndRoundTrip("[effect OrbAviPlayer.ape]\nclipFolder = \"" + folder +
                                         "\"\nclipName = \"none.avi\"\nkeyColor = 0x00FF00\nchromaKey = 1\n"
                                         "speed = -120\nautoChange = 1\n[effect OrbAviPlayer.ape]\n");
    ASSERT_EQ(blocks[0].size(), 632u);
    EXPECT_STREQ(reinterpret_cast<const char*>(blocks[0].data()), "none.avi");
    EXPECT_STREQ(reinterpret_cast<const char*>(blocks[0].data() + 324), folder.c_str());
    EXPECT_EQ(Block(blocks[0].begin() + 308, blocks[0].begin() + 312), le32(0x00FF00));
    EXPECT_EQ(Block(blocks[0].begin() + 292, blocks[0].begin() + 296), le32(static_cast<uint32_t>(-120)));
    // the second keeps every default, its folder the module's own
    EXPECT_STREQ(reinterpret_cast<const char*>(blocks[1].data() + 324), kModuleDir.c_str());
    EXPECT_EQ(Block(blocks[1].begin() + 320, blocks[1].begin() + 324), le32(1));
}

}  // namespace
