// The three modules take settings blocks of any length through the binary contract: each block is handed over
// in memory of exactly its length (so that a read past its end shows under AddressSanitizer), what is saved
// after it loads back to the same block, and the instance still draws.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "tools/refhost/loaded_module.h"

namespace {

using Block = std::vector<unsigned char>;

struct ModuleCase {
    const char* file;
    size_t shortestSaved;
    size_t longestSaved;
};

void PrintTo(const ModuleCase& c, std::ostream* out) { *out << c.file; }

class SettingsBlocks : public testing::TestWithParam<ModuleCase> {
protected:
    void SetUp() override {
        const std::string path = std::string(FX_TEST_MODULE_DIR) + GetParam().file;
        struct stat info;
        if (stat(path.c_str(), &info) != 0) GTEST_SKIP() << GetParam().file << " not built";
        std::string error;
        module_ = EffectModule::load(path, &error);
        ASSERT_TRUE(module_) << error;
    }

    // Saves, loads what was saved and saves again: the two saves must agree.
    static Block savedTwice(HostedEffect& effect) {
        const Block saved = effect.saveSettings();
        effect.loadSettings(saved);
        EXPECT_EQ(effect.saveSettings(), saved);
        return saved;
    }

    std::unique_ptr<EffectModule> module_;
};

TEST_P(SettingsBlocks, EveryLengthFrom0To700RoundTrips) {
    std::mt19937 random(700);
    auto effect = module_->create();
    ASSERT_TRUE(effect);
    std::vector<int> frame(12), frameOut(12);
    char audio[kAudioDataBytes] = {};
    for (int length = 0; length <= 700; ++length) {
        for (const bool zeros : {false, true}) {
            Block block(static_cast<size_t>(length), 0);
            if (!zeros) {
                for (unsigned char& byte : block) byte = static_cast<unsigned char>(random());
            }
            effect->loadSettings(block);
            const Block saved = savedTwice(*effect);
            ASSERT_GE(saved.size(), GetParam().shortestSaved) << "length " << length;
            ASSERT_LE(saved.size(), GetParam().longestSaved) << "length " << length;
            ASSERT_EQ(effect->renderFrame(audio, 1, frame.data(), frameOut.data(), 4, 3), 0);
            if (HasFailure()) {
                FAIL() << "block of " << length << (zeros ? " zero bytes" : " random bytes");
            }
        }
    }
}

TEST_P(SettingsBlocks, NegativeLengthsReadLikeAnEmptyBlock) {
    auto effect = module_->create();
    ASSERT_TRUE(effect);
    unsigned char byte = 0x55;
    effect->loadSettings(&byte, 0);
    const Block empty = savedTwice(*effect);
    for (int length : {-1, -4, INT_MIN}) {
        effect->loadSettings(&byte, length);
        EXPECT_EQ(effect->saveSettings(), empty) << "length " << length;
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, SettingsBlocks,
                         testing::Values(ModuleCase{"buffer.ape", 16, 16}, ModuleCase{"plasma.ape", 10, 520},
                                         ModuleCase{"OrbAviPlayer.ape", 632, 632}),
                         [](const testing::TestParamInfo<ModuleCase>& info) {
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
