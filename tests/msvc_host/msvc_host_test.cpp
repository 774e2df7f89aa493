// Every module driven through every entry by a caller that another compiler built for the platform's own C++
// ABI (msvc_abi_caller.cpp): the table's order, its calling conventions, the scalar deleting destructor and the
// host record's layout are checked against that compiler's reading of the interface, not against ours.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msvc_abi_caller.h"
#include "tests/settings_windows_win32/host_window.h"

namespace {

using Block = std::vector<unsigned char>;
constexpr int kWidth = 6;  // an even count of pixels: some blend modes work on pairs
constexpr int kHeight = 2;
constexpr int kPixels = kWidth * kHeight;
constexpr int kUntouched = 0x00123456;
constexpr int kGlobalPixel = 0x00ABCDEF;

struct Rendered {
    int answer;
    std::vector<int> frame;
    int globalRequests;
};

void probeFrame(const Rendered& rendered) {
    EXPECT_EQ(rendered.answer, 7);
    for (int i = 0; i < kPixels; ++i) EXPECT_EQ(rendered.frame[i], i + 1 + kWidth * 1000 + kHeight * 10) << i;
    EXPECT_EQ(rendered.globalRequests, 1);
}

// Enabled, b = global buffer 0, a = the frame, mode "replace": the frame becomes the global buffer.
const Block kBufferReplacesFrame = {1, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0};
void bufferFrame(const Rendered& rendered) {
    EXPECT_EQ(rendered.frame, std::vector<int>(kPixels, kGlobalPixel));
    EXPECT_EQ(rendered.globalRequests, 1);
}

void plasmaFrame(const Rendered& rendered) {
    EXPECT_NE(rendered.frame, std::vector<int>(kPixels, kUntouched)) << "the plasma paints every frame";
    EXPECT_EQ(rendered.globalRequests, 0);
}

// No clip in the modules' folder: the player leaves the frame as it found it.
void playerFrame(const Rendered& rendered) {
    EXPECT_EQ(rendered.frame, std::vector<int>(kPixels, kUntouched));
    EXPECT_EQ(rendered.globalRequests, 0);
}

struct ModuleCase {
    std::string path;
    const char* displayName;
    const char* effectId;
    Block settingsBeforeRendering;  // empty: the defaults
    bool hasSettingsWindow;
    void (*checkRendered)(const Rendered&);
};

const std::string kModules = FX_TEST_MODULE_DIR;
const ModuleCase kCases[] = {
    {FX_TEST_PROBE_MODULE, "Probe: contract", "Probe / Contract", {9, 8, 7, 200, 0, 1}, false, probeFrame},
    {kModules + "buffer.ape", "Misc: Buffer blend", "Misc / Buffer blend", kBufferReplacesFrame, true, bufferFrame},
    {kModules + "plasma.ape", "Tessera Plasma: BOX", "Plasma", {}, true, plasmaFrame},
    {kModules + "OrbAviPlayer.ape", "ORB AVI PLAYER", "Orbital Studio / Avi Player", {}, true, playerFrame},
};

Block savedSettings(MsvcCalledEffect* effect) {
    Block block(64 * 1024, 0xEE);
    const int length = msvcSaveSettings(effect, block.data());
    EXPECT_GE(length, 0);
    block.resize(length > 0 ? length : 0);
    return block;
}

void driveEverySlot(const ModuleCase& module, HWND hostWindow) {
    HMODULE handle = LoadLibraryA(module.path.c_str());
    ASSERT_NE(handle, nullptr) << GetLastError();
    void* retrFunc = reinterpret_cast<void*>(GetProcAddress(handle, "_AVS_APE_RetrFunc"));
    ASSERT_NE(retrFunc, nullptr);
    char* name = nullptr;
    MsvcEffectFactory factory = nullptr;
    ASSERT_EQ(msvcRetrieve(retrFunc, handle, &name, &factory), 1);
    ASSERT_NE(factory, nullptr);
    EXPECT_STREQ(name, module.displayName);

    std::vector<int> global(kPixels, kGlobalPixel);
    int globalRequests = 0;
    if (void* setExtInfo = reinterpret_cast<void*>(GetProcAddress(handle, "_AVS_APE_SetExtInfo"))) {
        msvcSetExtInfo(setExtInfo, handle, msvcHostRecord(global.data(), &globalRequests));
    }

    char id[256] = {};
    msvcFactoryId(factory, id);
    EXPECT_STREQ(id, module.effectId);

    MsvcCalledEffect* effect = msvcCreate(factory);
    ASSERT_NE(effect, nullptr);
    EXPECT_STREQ(msvcEffectId(effect), module.effectId);

    // What the module saves it loads back unchanged, and a block it was given comes back out.
    const Block defaults = savedSettings(effect);
    Block reloaded = defaults;
    msvcLoadSettings(effect, reloaded.data(), static_cast<int>(reloaded.size()));
    EXPECT_EQ(savedSettings(effect), defaults);
    if (!module.settingsBeforeRendering.empty()) {
        Block block = module.settingsBeforeRendering;
        msvcLoadSettings(effect, block.data(), static_cast<int>(block.size()));
        EXPECT_EQ(savedSettings(effect), module.settingsBeforeRendering);
    }

    Rendered rendered{0, std::vector<int>(kPixels, kUntouched), 0};
    std::vector<int> frameOut(kPixels, kUntouched);
    std::vector<char> audio(2 * 2 * 576, 0);
    rendered.answer = msvcRenderFrame(effect, audio.data(), 1, rendered.frame.data(), frameOut.data(), kWidth, kHeight);
    rendered.globalRequests = globalRequests;
    module.checkRendered(rendered);
    EXPECT_EQ(frameOut, std::vector<int>(kPixels, kUntouched)) << "the host's second buffer is never touched";

    HWND window = static_cast<HWND>(msvcOpenConfigWindow(effect, handle, hostWindow));
    EXPECT_EQ(window != nullptr, module.hasSettingsWindow);
    if (window != nullptr) {
        EXPECT_EQ(GetParent(window), hostWindow);
        DestroyWindow(window);
    }

    msvcDelete(effect);
    if (auto liveInstances = reinterpret_cast<int (*)()>(GetProcAddress(handle, "probeLiveInstances"))) {
        EXPECT_EQ(liveInstances(), 0) << "delete destroyed the instance";
    }
    FreeLibrary(handle);
}

TEST(MsvcAbiHost, DrivesEveryModuleThroughEveryEntry) {
    HostWindow host;
    for (const ModuleCase& module : kCases) {
        SCOPED_TRACE(module.path);
        driveEverySlot(module, host.handle());
    }
}

}  // namespace
