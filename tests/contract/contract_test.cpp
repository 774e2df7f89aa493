// The binary contract, seen from the host: loading, naming, the factory, every operation, destruction and the
// global buffers. On Windows the host side calls the compiler-neutral table entry by entry.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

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

#ifdef _WIN32
// Makes the probe throw inside every later operation; each answers as a call that did nothing.
void expectThrowingOperationsToDoNothing(const EffectModule& module, HostedEffect& effect) {
    effect.loadSettings(std::vector<unsigned char>{'t', 'h', 'r', 'o', 'w'});
    int frame[6] = {};
    char audio[kAudioDataBytes] = {};
    EXPECT_EQ(effect.renderFrame(audio, 0, frame, nullptr, 3, 2), 0);
    EXPECT_EQ(effect.openConfigWindow(module.handle(), nullptr), nullptr);
    EXPECT_EQ(effect.saveSettings(), std::vector<unsigned char>());
    effect.loadSettings(std::vector<unsigned char>{1, 2});
}

// The host was built by another compiler: an exception unwinding into its frames would end it. Each table entry
// answers as a call that did nothing instead.
TEST(Contract, NoExceptionLeavesTheTable) {
    std::string error;
    auto module = EffectModule::load(kProbePath, &error);
    ASSERT_TRUE(module) << error;
    auto effect = module->create();
    ASSERT_TRUE(effect);
    expectThrowingOperationsToDoNothing(*module, *effect);

    auto setExtInfo = module->exported<void (*)(ModuleHandle, HostExtInfo*)>("_AVS_APE_SetExtInfo");
    ASSERT_NE(setExtInfo, nullptr);
    setExtInfo(module->handle(), nullptr);
    setExtInfo(module->handle(), globalbuffers::hostExtInfo());
}
#endif

#ifdef FX_TEST_SHARED_RUNTIME_PLUGIN
// Another plug-in in the host's process may have loaded the compiler's shared runtime DLL before a module of ours
// is loaded; exceptions thrown and caught inside the module must work as before.
TEST(Contract, ExceptionsInsideAModuleWorkAfterAnotherPluginLoadedTheSharedCompilerRuntime) {
    HMODULE other = LoadLibraryExA(FX_TEST_SHARED_RUNTIME_PLUGIN, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_NE(other, nullptr) << FX_TEST_SHARED_RUNTIME_PLUGIN << ": " << GetLastError();
    ASSERT_NE(GetModuleHandleA("libgcc_s_dw2-1.dll"), nullptr);
    ASSERT_EQ(GetModuleHandleA(kProbePath.c_str()), nullptr) << "the probe must be loaded afresh";
    {
        std::string error;
        auto module = EffectModule::load(kProbePath, &error);
        ASSERT_TRUE(module) << error;
        auto effect = module->create();
        ASSERT_TRUE(effect);
        expectThrowingOperationsToDoNothing(*module, *effect);
    }
    FreeLibrary(other);
}
#endif

TEST(Contract, LoadingAFileThatIsNoModuleFails) {
    std::string error;
    EXPECT_FALSE(EffectModule::load(kProbePath + ".missing", &error));
    EXPECT_FALSE(error.empty());
}

std::string readBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Copies of the probe module, cut short or marked as built for another processor, are refused with what is
// wrong with them before the system's loader maps them.
TEST(Contract, ModuleFilesTheirHeadersDisownAreRefusedWithTheReason) {
    const std::string probe = readBytes(kProbePath);
    ASSERT_GT(probe.size(), 4096u);
#ifdef _WIN32
    uint32_t peHeader = 0;
    std::memcpy(&peHeader, &probe[0x3c], 4);
    const size_t machineAt = peHeader + 4;
    const uint16_t otherMachine = 0xaa64;
#else
    const size_t machineAt = 18;
    const uint16_t otherMachine = 183;
#endif
    struct Damage {
        const char* name;
        size_t keptBytes;
        bool otherMachine;
        const char* reason;
    };
    const Damage cases[] = {
        {"cutInTheHeaders", 40, false, "cut short"},
        {"cutInTheSegments", probe.size() / 2, false, "cut short"},
        {"otherMachine", probe.size(), true, "a module for 64-bit ARM"},
    };
    for (const Damage& damage : cases) {
        std::string bytes = probe.substr(0, damage.keptBytes);
        if (damage.otherMachine) std::memcpy(&bytes[machineAt], &otherMachine, 2);
        const std::string path = testing::TempDir() + damage.name + ".ape";
        std::ofstream(path, std::ios::binary) << bytes;
        std::string error;
        EXPECT_FALSE(EffectModule::load(path, &error)) << damage.name;
        EXPECT_NE(error.find(path + ": "), std::string::npos) << error;
        EXPECT_NE(error.find(damage.reason), std::string::npos) << damage.name << ": " << error;
        std::remove(path.c_str());
    }
}

TEST(GlobalBuffers, ALongRunKeepsNoGrowingRecordOfRequests) {
    globalbuffers::reset();
    auto get = globalbuffers::hostExtInfo()->getGlobalBuffer;
    const auto logAfter = [&](int frames) {
        for (int frame = 0; frame < frames; ++frame) get(4, 2, frame % 8, 1);
        const std::vector<globalbuffers::Request>& log = globalbuffers::requests();
        return log.capacity() * sizeof log[0];
    };
    const size_t afterN = logAfter(1000);
    EXPECT_EQ(logAfter(9000), afterN) << "the record after 10N requests";
    EXPECT_EQ(globalbuffers::requests()[0].index, 0);
    globalbuffers::reset();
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
