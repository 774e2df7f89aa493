// Every SIMD twin of the compositor's kernels gives the plain version's bytes, at awkward sizes and
// unaligned starts, with keyed-out pixels mixed in.
#include <gtest/gtest.h>

#include <random>

#include "aviplayer/avi_player_settings.h"
#include "aviplayer/compositor_kernels.h"

namespace {

const int kSizes[] = {0, 1, 2, 3, 7, 8, 15, 16, 17, 63, 64, 65};

struct Twin {
    const char* name;
    const CompositorKernels* kernels;
};

std::vector<Twin> twins() {
    std::vector<Twin> found;
    if (const CompositorKernels* k = sse2CompositorKernels()) found.push_back({"sse2", k});
    if (const CompositorKernels* k = avx2CompositorKernels()) found.push_back({"avx2", k});
    return found;
}

class Kernels : public ::testing::Test {
protected:
    // Host pixels: any 32 bits. Clip pixels: 24 colour bits, a quarter of them keyed out.
    std::vector<uint32_t> hostRow(size_t n) {
        std::vector<uint32_t> row(n);
        for (uint32_t& p : row) p = random_();
        return row;
    }
    std::vector<uint32_t> clipRow(size_t n) {
        std::vector<uint32_t> row(n);
        for (uint32_t& p : row) p = (random_() & 0x00FFFFFF) | (random_() % 4 == 0 ? kKeyedOut : 0);
        return row;
    }
    std::mt19937 random_{12345};
};

using BlendKernel = void (*)(uint32_t*, const uint32_t*, int);

TEST_F(Kernels, BlendTwinsMatchThePlainVersions) {
    for (const Twin& twin : twins()) {
        const std::pair<const char*, std::pair<BlendKernel, BlendKernel>> kernels[] = {
            {"replace", {plainCompositorKernels().replaceRow, twin.kernels->replaceRow}},
            {"add", {plainCompositorKernels().addSaturatedRow, twin.kernels->addSaturatedRow}},
            {"half", {plainCompositorKernels().halfMixRow, twin.kernels->halfMixRow}}};
        for (const auto& kernel : kernels) {
            for (int n : kSizes) {
                for (int start = 0; start < 4; ++start) {
                    const std::vector<uint32_t> clip = clipRow(n + start), host = hostRow(n + start);
                    std::vector<uint32_t> expected = host, actual = host;
                    kernel.second.first(expected.data() + start, clip.data() + start, n);
                    kernel.second.second(actual.data() + start, clip.data() + start, n);
                    ASSERT_EQ(actual, expected) << twin.name << " " << kernel.first << " n=" << n << " at " << start;
                }
            }
        }
    }
}

TEST_F(Kernels, WeightedTwinsMatchThePlainVersion) {
    for (const Twin& twin : twins()) {
        for (int n : kSizes) {
            for (int start = 0; start < 4; ++start) {
                for (int weight : {1, 125, 128, 254, static_cast<int>(random_() % 254 + 1)}) {
                    const std::vector<uint32_t> clip = clipRow(n + start), host = hostRow(n + start);
                    std::vector<uint32_t> expected = host, actual = host;
                    weightedMixRow_c(expected.data() + start, clip.data() + start, n, weight);
                    twin.kernels->weightedMixRow(actual.data() + start, clip.data() + start, n, weight);
                    ASSERT_EQ(actual, expected) << twin.name << " n=" << n << " at " << start << " weight " << weight;
                }
            }
        }
    }
}

TEST_F(Kernels, GatherTwinsMatchThePlainVersion) {
    const std::vector<uint32_t> source = hostRow(97);
    for (const Twin& twin : twins()) {
        for (int n : kSizes) {
            for (int start = 0; start < 4; ++start) {
                std::vector<int32_t> columns(n + start);
                for (int32_t& c : columns) c = static_cast<int32_t>(random_() % source.size());
                std::vector<uint32_t> expected(n + start, 1), actual(n + start, 1);
                gatherRow_c(source.data(), columns.data() + start, expected.data() + start, n);
                twin.kernels->gatherRow(source.data(), columns.data() + start, actual.data() + start, n);
                ASSERT_EQ(actual, expected) << twin.name << " n=" << n << " at " << start;
            }
        }
    }
}

TEST_F(Kernels, KeyTwinsMatchThePlainVersion) {
    // Every on/off and inverted choice of the three keys, with limits drawn at random within their ranges (the
    // chroma tolerance mostly small enough to split the pixels), over pixels with any bits 24-31.
    for (const Twin& twin : twins()) {
        for (int choice = 0; choice < 64; ++choice) {
            KeyLimits keys;
            keys.lumaBlack = choice & 1;
            keys.lumaBlackInvert = choice & 2;
            keys.lumaWhite = choice & 4;
            keys.lumaWhiteInvert = choice & 8;
            keys.chroma = choice & 16;
            keys.chromaInvert = choice & 32;
            keys.blackMinSum = static_cast<int32_t>(random_() % 767);
            keys.whiteMaxSum = static_cast<int32_t>(random_() % 767) - 1;
            const ChromaPoint key = chromaOfColor(random_());
            keys.keyI = key.i;
            keys.keyQ = key.q;
            keys.chromaMaxKeyed = random_() % 8 == 0 ? (random_() % 2 ? -1 : 1 << 24)
                                                     : static_cast<int32_t>(random_() % 400000);
            for (int n : kSizes) {
                for (int start = 0; start < 4; ++start) {
                    const std::vector<uint32_t> source = hostRow(n + start);
                    std::vector<uint32_t> expected(n + start, 1), actual(n + start, 1);
                    keyRow_c(source.data() + start, expected.data() + start, n, keys);
                    twin.kernels->keyRow(source.data() + start, actual.data() + start, n, keys);
                    ASSERT_EQ(actual, expected) << twin.name << " keys " << choice << " n=" << n << " at " << start;
                }
            }
        }
    }
}

TEST(KernelDefinitions, FollowTheBlendRules) {
    uint32_t host[4] = {0xFFFFFFFF, 0x00808080, 0x00000000, 0x11223344};
    const uint32_t clip[4] = {0x00FFFFFF, 0x00808080, 0x00FFFFFF, 0x00FFFFFF | kKeyedOut};
    halfMixRow_c(host, clip, 1);
    addSaturatedRow_c(host + 1, clip + 1, 1);
    weightedMixRow_c(host + 2, clip + 2, 2, 125);
    EXPECT_EQ(host[0], 0x7FFEFEFEu);
    EXPECT_EQ(host[1], 0x00FFFFFFu);
    EXPECT_EQ(host[2], 0x00828282u);
    EXPECT_EQ(host[3], 0x11223344u);  // keyed out
}

}  // namespace
