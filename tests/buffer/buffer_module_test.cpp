// buffer.ape seen from the host: loaded from the modules folder and driven only through the binary contract
// (on Windows through the compiler-neutral table), with the blend rules written out again here, byte by byte.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "buffer/blend_modes.h"
#include "tools/refhost/global_buffers.h"
#include "tools/refhost/loaded_module.h"

namespace {

using Block = std::vector<unsigned char>;

const std::string kBufferModulePath = std::string(FX_TEST_MODULE_DIR) + "buffer.ape";
constexpr int kCurrent = 8;

Block settingsBlock(int enabled, int bufferB, int bufferA, int mode) {
    Block block;
    for (int value : {enabled, bufferB, bufferA, mode}) {
        for (int i = 0; i < 4; ++i) {
            block.push_back(static_cast<unsigned char>(static_cast<unsigned>(value) >> (8 * i)));
        }
    }
    return block;
}

// The rule of each mode for one byte. The adjustable mode's factor starts at 0 and nothing the host can
// reach changes it, so through the contract that mode gives b.
unsigned blendByte(int mode, unsigned a, unsigned b) {
    switch (mode) {
        case 0: return b;
        case 1: return a + b > 255 ? 255 : a + b;
        case 2: return a > b ? a : b;
        case 3: return (a + b) / 2;
        case 4: return a > b ? a - b : 0;
        case 5: return b > a ? b - a : 0;
        case 6: return a * b / 256;
        case 7: return b;
        case 8: return a ^ b;
        case 9: return a < b ? a : b;
        case 10: return a > b ? a - b : b - a;
        default: ADD_FAILURE() << "no rule written for mode " << mode; return a;
    }
}

bool isPairMode(int mode) { return kBlendModes[mode].span == BlendSpan::pairs; }

std::vector<int> expectedBlend(int mode, std::vector<int> a, const std::vector<int>& b) {
    const size_t count = isPairMode(mode) ? a.size() / 2 * 2 : a.size();
    for (size_t i = 0; i < count; ++i) {
        unsigned result = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const unsigned x = (static_cast<unsigned>(a[i]) >> shift) & 0xFF;
            const unsigned y = (static_cast<unsigned>(b[i]) >> shift) & 0xFF;
            result |= blendByte(mode, x, y) << shift;
        }
        a[i] = static_cast<int>(result);
    }
    return a;
}

std::vector<int> randomPixels(std::mt19937& random, size_t count) {
    std::vector<int> pixels(count);
    for (int& pixel : pixels) {
        pixel = static_cast<int>(random());
    }
    return pixels;
}

class BufferModule : public testing::Test {
protected:
    void SetUp() override {
        globalbuffers::reset();
        std::string error;
        module_ = EffectModule::load(kBufferModulePath, &error);
        ASSERT_TRUE(module_) << error;
    }

    // Renders `frame` and checks that the host's second output buffer stays untouched.
    static void render(HostedEffect& effect, std::vector<int>& frame, int width, int height) {
        std::vector<char> audio(kAudioDataBytes, 0);
        std::vector<int> frameOut(frame.size(), 0x3C3C3C3C);
        EXPECT_EQ(effect.renderFrame(audio.data(), 1, frame.data(), frameOut.data(), width, height), 0);
        EXPECT_EQ(frameOut, std::vector<int>(frame.size(), 0x3C3C3C3C));
    }

    std::unique_ptr<EffectModule> module_;
};

TEST_F(BufferModule, RegistersItsNameAndIdentifyingString) {
    EXPECT_EQ(module_->displayName(), "Misc: Buffer blend");

    using RetrFunc = int (*)(ModuleHandle, char**, EffectFactory*);
    auto retrFunc = module_->exported<RetrFunc>("_AVS_APE_RetrFunc");
    ASSERT_NE(retrFunc, nullptr);
    EXPECT_NE(module_->exported<void (*)()>("_AVS_APE_SetExtInfo"), nullptr);
    char* name = nullptr;
    EffectFactory factory = nullptr;
    ASSERT_EQ(retrFunc(module_->handle(), &name, &factory), 1);
    ASSERT_NE(factory, nullptr);

    char idBuffer[64];
    std::memset(idBuffer, 0x7F, sizeof idBuffer);
    EXPECT_EQ(factory(idBuffer), nullptr);
    EXPECT_EQ(std::memcmp(idBuffer, "Misc / Buffer blend", 20), 0);  // the text and its zero: 20 bytes
    for (size_t i = 20; i < sizeof idBuffer; ++i) {
        ASSERT_EQ(idBuffer[i], 0x7F) << "byte " << i << " written";
    }
}

TEST_F(BufferModule, InstanceLifecycle) {
    auto effect = module_->create();
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->effectId(), "Misc / Buffer blend");
    EXPECT_EQ(effect->saveSettings(), settingsBlock(1, 0, 8, 10));

    effect->loadSettings(settingsBlock(1, 4, 2, 6));
    EXPECT_EQ(effect->saveSettings(), settingsBlock(1, 4, 2, 6));
    effect->loadSettings(Block{0, 0, 0, 0, 3, 0, 0, 0, 0xAA, 0xBB});  // 10 bytes: enabled and bufferB only
    EXPECT_EQ(effect->saveSettings(), settingsBlock(0, 3, 2, 6));
    Block twentyBytes = settingsBlock(1, 7, 5, 2);
    twentyBytes.insert(twentyBytes.end(), {1, 2, 3, 4});
    effect->loadSettings(twentyBytes);  // only the first 16 bytes count
    EXPECT_EQ(effect->saveSettings(), settingsBlock(1, 7, 5, 2));

    std::vector<int> frame(4, 0x10203040);
    render(*effect, frame, 2, 2);  // maximum of global buffers 8 (b) and 6 (a), both zeroed on first request
    EXPECT_EQ(frame, std::vector<int>(4, 0x10203040));
    EXPECT_EQ(globalbuffers::storage(7), std::vector<int>(4, 0));
    effect.reset();  // destroyed through the contract
}

TEST_F(BufferModule, NewInstanceTakesTheAbsoluteDifferenceWithGlobalBuffer1) {
    std::mt19937 random(7);
    auto effect = module_->create();
    ASSERT_TRUE(effect);
    const std::vector<int> global = randomPixels(random, 12 * 9);
    globalbuffers::storage(0) = global;
    std::vector<int> frame = randomPixels(random, 12 * 9);
    const std::vector<int> expected = expectedBlend(10, frame, global);
    render(*effect, frame, 12, 9);
    EXPECT_EQ(frame, expected);
    EXPECT_EQ(globalbuffers::storage(0), global);
}

TEST_F(BufferModule, EveryModeOnEveryPairingOfBuffers) {
    struct Pairing {
        int bufferB, bufferA;
    };
    const Pairing pairings[] = {{0, kCurrent}, {kCurrent, 5}, {2, 7}, {kCurrent, kCurrent}, {1, 1}};
    const int sizes[][2] = {{7, 5}, {64, 3}};  // an odd and an even pixel count
    std::mt19937 random(2024);
    auto effect = module_->create();
    ASSERT_TRUE(effect);
    for (int mode = 0; mode < static_cast<int>(kBlendModeCount); ++mode) {
        for (const Pairing& pairing : pairings) {
            for (const auto& size : sizes) {
                const int width = size[0], height = size[1];
                const size_t pixels = static_cast<size_t>(width * height);
                // Buffers 0 to 7 are the global ones, 8 the frame.
                std::vector<std::vector<int>> before(kCurrent + 1);
                for (auto& buffer : before) {
                    buffer = randomPixels(random, pixels);
                }
                std::vector<std::vector<int>> expected = before;
                expected[pairing.bufferA] = expectedBlend(mode, before[pairing.bufferA], before[pairing.bufferB]);

                globalbuffers::reset();
                for (int index = 0; index < kGlobalBufferCount; ++index) {
                    globalbuffers::storage(index) = before[index];
                }
                std::vector<int> frame = before[kCurrent];
                effect->loadSettings(settingsBlock(1, pairing.bufferB, pairing.bufferA, mode));
                render(*effect, frame, width, height);
                for (int index = 0; index <= kCurrent; ++index) {
                    ASSERT_EQ(index == kCurrent ? frame : globalbuffers::storage(index), expected[index])
                        << "mode " << mode << ", b " << pairing.bufferB << ", a " << pairing.bufferA << ", "
                        << width << "x" << height << ": buffer " << index;
                }
            }
        }
    }
}

TEST_F(BufferModule, EveryModeAt4kAndOnOnePixel) {
    struct Size {
        int width, height;
    };
    std::mt19937 random(4096);
    auto effect = module_->create();
    ASSERT_TRUE(effect);
    for (const Size size : {Size{3840, 2160}, Size{1, 1}}) {
        const size_t pixels = static_cast<size_t>(size.width) * size.height;
        const std::vector<int> original = randomPixels(random, pixels);
        const std::vector<int> global = randomPixels(random, pixels);
        // The first and last pixels, both of the last pair, and a spread of others.
        std::vector<size_t> checked = {0, pixels - 1, pixels / 2, pixels & ~size_t{1}};
        for (int i = 0; i < 500; ++i) checked.push_back(random() % pixels);
        // Buffers reused from mode to mode: 4K frames are costly to allocate afresh.
        std::vector<int> frame, frameOut(pixels);
        std::vector<char> audio(kAudioDataBytes, 0);
        for (int mode = 0; mode < static_cast<int>(kBlendModeCount); ++mode) {
            globalbuffers::storage(2) = global;
            frame = original;
            effect->loadSettings(settingsBlock(1, 2, kCurrent, mode));
            ASSERT_EQ(effect->renderFrame(audio.data(), 0, frame.data(), frameOut.data(), size.width, size.height), 0);
            for (size_t at : checked) {
                if (at >= pixels) continue;
                // A pair mode leaves a last pixel without a partner: on one pixel, it writes nothing.
                const bool written = at < (isPairMode(mode) ? pixels / 2 * 2 : pixels);
                // (The rule for one pixel, given as a pair's first so that pair modes apply it.)
                const int expected = written ? expectedBlend(mode, {original[at], 0}, {global[at], 0})[0] : original[at];
                ASSERT_EQ(frame[at], expected) << "mode " << mode << ", " << size.width << "x" << size.height
                                               << ", pixel " << at;
            }
            ASSERT_EQ(globalbuffers::storage(2), global) << "mode " << mode << ": b is only read";
        }
    }
}

TEST_F(BufferModule, RequestsAndFramesLeftAlone) {
    std::mt19937 random(5);
    auto effect = module_->create();
    ASSERT_TRUE(effect);
    const std::vector<int> original = randomPixels(random, 6);
    const std::vector<int> global = randomPixels(random, 6);

    // Disabled: no buffer asked for, nothing changed.
    globalbuffers::storage(0) = global;
    effect->loadSettings(settingsBlock(0, 0, kCurrent, 0));
    std::vector<int> frame = original;
    render(*effect, frame, 3, 2);
    EXPECT_EQ(frame, original);
    EXPECT_TRUE(globalbuffers::requests().empty());

    // A stored mode of 11: both buffers asked for, b first, nothing written.
    effect->loadSettings(settingsBlock(1, 4, 3, 11));
    globalbuffers::storage(3) = global;
    render(*effect, frame, 3, 2);
    EXPECT_EQ(globalbuffers::storage(3), global);
    ASSERT_EQ(globalbuffers::requests().size(), 2u);
    EXPECT_EQ(globalbuffers::requests()[0].index, 4);
    EXPECT_EQ(globalbuffers::requests()[1].index, 3);
    for (const globalbuffers::Request& request : globalbuffers::requests()) {
        EXPECT_EQ(request.width, 3);
        EXPECT_EQ(request.height, 2);
        EXPECT_EQ(request.flag, 1);
    }
}

}  // namespace
