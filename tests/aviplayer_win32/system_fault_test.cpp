// Faults inside the system's video library: the guard that turns them into failures, and a player whose
// system decompressor faults on every frame, driven through the host contract.
#include <gtest/gtest.h>

#include <windows.h>
#include <vfw.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "aviplayer/win32/fault_guard.h"
#include "tools/refhost/loaded_module.h"

namespace {

void writeThroughNull() { *static_cast<volatile int*>(nullptr) = 1; }
const auto faultNow = [] { writeThroughNull(); };

TEST(FaultGuard, FaultInsideIsAFailureAndTheThreadGoesOn) {
    for (int round = 0; round < 3; ++round) {
        EXPECT_FALSE(catchingFaults(faultNow));
        volatile int zero = 0;
        EXPECT_FALSE(catchingFaults([&] { volatile int quotient = 7 / zero; (void)quotient; }));
        bool ran = false;
        EXPECT_TRUE(catchingFaults([&] { ran = true; }));
        EXPECT_TRUE(ran);
    }
}

TEST(FaultGuard, GuardsNestAndLeaveOtherExceptionsAlone) {
    bool innerCaught = false;
    EXPECT_TRUE(catchingFaults([&] { innerCaught = !catchingFaults(faultNow); }));
    EXPECT_TRUE(innerCaught);
    EXPECT_THROW(catchingFaults([] { throw std::runtime_error("ours"); }), std::runtime_error);
    // The debugger's output is an exception the system raises and handles itself.
    EXPECT_TRUE(catchingFaults([] { OutputDebugStringA("inside the guard\n"); }));
    EXPECT_FALSE(catchingFaults(faultNow));
}

const std::string kClipFolder = FX_TEST_CLIP_DIR;  // with its trailing backslash
const DWORD kFaultingCode = mmioFOURCC('F', 'L', 'T', '0');

// A decompressor installed in this process for clips of kFaultingCode: it delivers the first frame, every byte
// 0x33, and faults on every frame after it.
std::atomic<int> framesAsked{0};

LRESULT CALLBACK faultingDecompressor(DWORD_PTR, HDRVR, UINT message, LPARAM first, LPARAM second) {
    switch (message) {
        case DRV_LOAD:
        case DRV_FREE:
        case DRV_ENABLE:
        case DRV_DISABLE:
        case DRV_OPEN:
        case DRV_CLOSE:
            return 1;
        case ICM_DECOMPRESS_QUERY: {
            const auto* input = reinterpret_cast<const BITMAPINFOHEADER*>(first);
            return input != nullptr && input->biCompression == kFaultingCode ? ICERR_OK : ICERR_BADFORMAT;
        }
        case ICM_DECOMPRESS_GET_FORMAT: {
            if (second == 0) return sizeof(BITMAPINFOHEADER);
            auto* output = reinterpret_cast<BITMAPINFOHEADER*>(second);
            *output = *reinterpret_cast<const BITMAPINFOHEADER*>(first);
            output->biSize = sizeof(BITMAPINFOHEADER);
            output->biCompression = BI_RGB;
            output->biBitCount = 24;
            output->biClrUsed = 0;
            output->biSizeImage = ((output->biWidth * 3 + 3) & ~3) * std::abs(output->biHeight);
            return ICERR_OK;
        }
        case ICM_DECOMPRESS_BEGIN:
        case ICM_DECOMPRESS_END:
            return ICERR_OK;
        case ICM_DECOMPRESS: {
            if (framesAsked++ > 0) writeThroughNull();
            const auto* decompress = reinterpret_cast<const ICDECOMPRESS*>(first);
            std::memset(decompress->lpOutput, 0x33, decompress->lpbiOutput->biSizeImage);
            return ICERR_OK;
        }
        default:
            return ICERR_UNSUPPORTED;
    }
}

// A copy of an MS Video 1 clip whose stream handler and compression name the faulting decompressor.
void writeFaultingClip(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 1024u);
    int patched = 0;
    for (size_t at = 0; at + 48 < bytes.size() && patched < 2; ++at) {
        if (std::memcmp(&bytes[at], "strh", 4) == 0 && std::memcmp(&bytes[at + 8], "vids", 4) == 0) {
            std::memcpy(&bytes[at + 12], &kFaultingCode, 4);
            ++patched;
        } else if (std::memcmp(&bytes[at], "strf", 4) == 0) {
            std::memcpy(&bytes[at + 8 + 16], &kFaultingCode, 4);  // the header's compression
            ++patched;
        }
    }
    ASSERT_EQ(patched, 2);
    std::ofstream(to, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST(SystemDecompressorFault, PlayerGoesOnAndItsInstanceStaysUsableFromOtherThreads) {
    ASSERT_TRUE(ICInstall(ICTYPE_VIDEO, kFaultingCode, reinterpret_cast<LPARAM>(faultingDecompressor), nullptr,
                          ICINSTALL_FUNCTION));
    const std::string folder = kClipFolder + "faulting-decompressor\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    writeFaultingClip(kClipFolder + "msvideo1.avi", folder + "faulting.avi");

    std::string error;
    std::unique_ptr<EffectModule> module =
        EffectModule::load(std::string(FX_TEST_MODULE_DIR) + "OrbAviPlayer.ape", &error);
    ASSERT_TRUE(module) << error;
    std::unique_ptr<HostedEffect> effect = module->create();
    ASSERT_TRUE(effect);
    std::vector<unsigned char> block = effect->saveSettings();
    std::memset(&block[0], 0, 260);
    std::strcpy(reinterpret_cast<char*>(&block[0]), "faulting.avi");
    std::memset(&block[324], 0, 260);
    std::strcpy(reinterpret_cast<char*>(&block[324]), folder.c_str());
    std::memcpy(&block[260], "\1\0\0\0", 4);  // enabled
    effect->loadSettings(block);

    const auto render = [&] {
        std::vector<int> frame(8 * 6, 0x010203), frameOut(8 * 6, 0);
        char audio[kAudioDataBytes] = {};
        effect->renderFrame(audio, 0, frame.data(), frameOut.data(), 8, 6);
        return frame;
    };
    // The clip runs at 15 frames a second: its later frames are asked for, fault, and leave the first on screen.
    const std::vector<int> firstFrame = render();
    EXPECT_NE(firstFrame, std::vector<int>(8 * 6, 0x010203));
    for (int call = 0; call < 10; ++call) {
        EXPECT_EQ(render(), firstFrame);
        Sleep(40);
    }
    EXPECT_GT(framesAsked.load(), 1);
    // Another thread (the host's interface thread) takes the instance's lock: nobody is left holding it.
    std::future<std::vector<unsigned char>> saved = std::async(std::launch::async, [&] { return effect->saveSettings(); });
    ASSERT_EQ(saved.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(saved.get(), block);
    std::future<std::vector<int>> rendered = std::async(std::launch::async, render);
    ASSERT_EQ(rendered.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(rendered.get(), firstFrame);
    effect.reset();
    ICRemove(ICTYPE_VIDEO, kFaultingCode, 0);
}

}  // namespace
