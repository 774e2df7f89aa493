// The binary contract, seen from the host: loading, naming, the factory, every operation, destruction and the
// global buffers. On Windows the host side calls the compiler-neutral table entry by entry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tools/refhost/global_buffers.h"
#include "tools/refhost/loaded_module.h"

namespace {

const std::string kProbePath = FX_TEST_PROBE_MODULE;

int liveProbeInstances(const EffectModule& module) {
    auto count = module.exported<int (*)()>("probeLiveInstances");
    return count ? count() : -1;
}

TEST(Contract, ModuleRegistersNameAndFactory) {
    std::string error;
    auto module = EffectModule::load(kProbePath, &error);
    ASSERT_TRUE(module) << error;
    EXPECT_EQ(module->displayName(), "Probe: contract");

    EXPECT_EQ(module->effectId(), "Probe / Contract");
    EXPECT_EQ(liveProbeInstances(*module), 0);  // the factory with a buffer creates nothing
}

TEST(Contract, EveryOperationReachesTheInstance) {
    globalbuffers::reset();
    std::string error;
    auto module = EffectModule::load(kProbePath, &error);
    ASSERT_TRUE(module) << error;
    {
        auto effect = module->create();
        ASSERT_TRUE(effect);
        EXPECT_EQ(liveProbeInstances(*module), 1);
        EXPECT_EQ(effect->effectId(), "Probe / Contract");
        EXPECT_EQ(effect->openConfigWindow(module->handle(), nullptr), nullptr);

        const std::vector<unsigned char> block = {1, 2, 3, 250, 0, 9};
        effect->loadSettings(block);
        EXPECT_EQ(effect->saveSettings(), block);

        int frame[6] = {};
        int frameOut[6] = {42, 42, 42, 42, 42, 42};
        char audio[kAudioDataBytes] = {};
        EXPECT_EQ(effect->renderFrame(audio, 1, frame, frameOut, 3, 2), 7);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(frame[i], i + 1 + 3000 + 20);
            EXPECT_EQ(frameOut[i], 42);
        }
        // The module reached the host's getGlobalBuffer through the record it was handed.
        ASSERT_EQ(globalbuffers::requests().size(), 1u);
        EXPECT_EQ(globalbuffers::requests()[0].index, 2);
        EXPECT_EQ(globalbuffers::storage(2), std::vector<int>(frame, frame + 6));
    }
    EXPECT_EQ(liveProbeInstances(*module), 0);  // destroyed, and with flags 1 on Windows also freed
}

TEST(Contract, LoadingAFileThatIsNoModuleFails) {
    std::string error;
    EXPECT_FALSE(EffectModule::load(kProbePath + ".missing", &error));
    EXPECT_FALSE(error.empty());
}

TEST(GlobalBuffers, ZeroedOnFirstRequestAndReallocatedOnResize) {
    globalbuffers::reset();
    auto get = globalbuffers::hostExtInfo()->getGlobalBuffer;
    int* first = get(4, 2, 0, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(globalbuffers::storage(0), std::vector<int>(8, 0));
    first[3] = 99;
    EXPECT_EQ(get(4, 2, 0, 1)[3], 99);
    EXPECT_EQ(globalbuffers::storage(0).size(), 8u);
    get(3, 3, 0, 1);
    EXPECT_EQ(globalbuffers::storage(0), std::vector<int>(9, 0));
    EXPECT_EQ(get(4, 2, 8, 1), nullptr);
    EXPECT_EQ(get(4, 2, -1, 1), nullptr);
}

}  // namespace
