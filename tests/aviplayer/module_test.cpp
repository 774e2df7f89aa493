// OrbAviPlayer.ape seen from the host: its names, a new instance, and its settings block.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tools/refhost/loaded_module.h"

namespace {

const std::string kModuleFolder = FX_TEST_MODULE_DIR;

TEST(AviPlayerModule, NewInstanceDrawsNothingAndSavesItsDefaults) {
    std::string error;
    auto module = EffectModule::load(kModuleFolder + "OrbAviPlayer.ape", &error);
    ASSERT_TRUE(module) << error;
    EXPECT_EQ(module->displayName(), "ORB AVI PLAYER");
    EXPECT_EQ(module->effectId(), "Orbital Studio / Avi Player");

    auto effect = module->create();
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->effectId(), "Orbital Studio / Avi Player");
    std::vector<int> frame(6, 0x123456), frameOut(6, 42);
    char audio[kAudioDataBytes] = {};
    EXPECT_EQ(effect->renderFrame(audio, 1, frame.data(), frameOut.data(), 3, 2), 0);
    EXPECT_EQ(frame, std::vector<int>(6, 0x123456));
    EXPECT_EQ(frameOut, std::vector<int>(6, 42));

    std::vector<unsigned char> saved = effect->saveSettings();
    ASSERT_EQ(saved.size(), 632u);
    EXPECT_STREQ(reinterpret_cast<const char*>(&saved[324]), kModuleFolder.c_str());
    EXPECT_EQ(saved[272], 1);  // Replace
    EXPECT_EQ(saved[288], 27);

    effect->loadSettings(std::vector<unsigned char>(633, 0x41));
    std::vector<unsigned char> zeroed(632, 0);
    std::memcpy(&zeroed[324], kModuleFolder.data(), kModuleFolder.size());
    EXPECT_EQ(effect->saveSettings(), zeroed);
}

// Each instance starts a worker thread of its own and ends it when it goes: instances made back to back, as a
// host loading a preset makes them, start theirs one after another without harm.
TEST(AviPlayerModule, InstancesMadeBackToBackStartAndEndTheirWorkers) {
    std::string error;
    auto module = EffectModule::load(kModuleFolder + "OrbAviPlayer.ape", &error);
    ASSERT_TRUE(module) << error;
    for (int round = 0; round < 3; ++round) {
        std::vector<std::unique_ptr<HostedEffect>> effects;
        for (int i = 0; i < 6; ++i) {
            effects.push_back(module->create());
            ASSERT_TRUE(effects.back());
        }
        std::vector<int> frame(6, 0x123456), frameOut(6, 0);
        char audio[kAudioDataBytes] = {};
        for (auto& effect : effects) {
            EXPECT_EQ(effect->renderFrame(audio, 0, frame.data(), frameOut.data(), 3, 2), 0);
        }
    }
}

}  // namespace
