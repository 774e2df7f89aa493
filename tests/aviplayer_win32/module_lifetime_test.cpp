// The player's threads and the module's lifetime as a host sees them: an instance let go of inside a DllMain,
// and the module unloaded while its worker is still on its way out.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tools/refhost/loaded_module.h"

namespace {

const std::string kClipFolder = FX_TEST_CLIP_DIR;  // with its trailing backslash
const std::string kPlayerPath = std::string(FX_TEST_MODULE_DIR) + "OrbAviPlayer.ape";

std::string testModuleFolder() {
    const std::string probe = FX_TEST_PROBE_MODULE;
    return probe.substr(0, probe.find_last_of('\\') + 1);
}

int threadsOfThisProcess() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    }
    CloseHandle(snapshot);
    return count;
}

template <typename Condition>
bool becomesTrue(Condition condition, int milliseconds) {
    for (int waited = 0; waited < milliseconds; waited += 20) {
        if (condition()) return true;
        Sleep(20);
    }
    return condition();
}

TEST(PlayerModuleLifetime, InstanceLetGoInsideADllMainThenTheModuleUnloadsOnceItsWorkerEnds) {
    std::string error;
    std::unique_ptr<EffectModule> module = EffectModule::load(kPlayerPath, &error);
    ASSERT_TRUE(module) << error;
    std::unique_ptr<HostedEffect> effect = module->create();
    ASSERT_TRUE(effect);
    // A clip of the built-in decoders, changed after every loop: the worker decodes ahead and opens the next.
    std::vector<unsigned char> block = effect->saveSettings();
    std::memset(&block[0], 0, 260);
    std::strcpy(reinterpret_cast<char*>(&block[0]), "mjpeg.avi");
    std::memset(&block[324], 0, 260);
    std::strcpy(reinterpret_cast<char*>(&block[324]), kClipFolder.c_str());
    std::memcpy(&block[260], "\1\0\0\0", 4);  // enabled
    effect->loadSettings(block);
    const int threadsBefore = threadsOfThisProcess();
    for (int call = 0; call < 20; ++call) {
        std::vector<int> frame(8 * 6, 0), frameOut(8 * 6, 0);
        char audio[kAudioDataBytes] = {};
        effect->renderFrame(audio, 0, frame.data(), frameOut.data(), 8, 6);
        Sleep(10);
    }
    ASSERT_TRUE(becomesTrue([&] { return threadsOfThisProcess() > threadsBefore; }, 5000)) << "no worker started";

    HMODULE detacher = LoadLibraryA((testModuleFolder() + "detach_caller.dll").c_str());
    ASSERT_NE(detacher, nullptr);
    using CallOnDetach = void (*)(void (*)(void*), void*);
    const auto callOnDetach =
        reinterpret_cast<CallOnDetach>(reinterpret_cast<void (*)()>(GetProcAddress(detacher, "callOnDetach")));
    ASSERT_NE(callOnDetach, nullptr);
    callOnDetach(+[](void* instance) { delete static_cast<HostedEffect*>(instance); }, effect.release());
    std::atomic<bool> unloaded{false};
    std::thread unloading([&] {
        FreeLibrary(detacher);
        unloaded = true;
    });
    if (!becomesTrue([&] { return unloaded.load(); }, 20000)) {
        // The loader lock stays held: nothing else in this process can load or unload a module any more.
        std::fprintf(stderr, "letting go of an instance inside a DllMain did not return\n");
        std::fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 3);
    }
    unloading.join();

    module.reset();
    EXPECT_TRUE(becomesTrue([] { return GetModuleHandleA(kPlayerPath.c_str()) == nullptr; }, 10000))
        << "the module stays loaded after its worker ended";
}

}  // namespace
