// The 32-bit modules run their SIMD kernels correctly when the host calls them with a stack aligned to 4 bytes
// only, as a host built with the platform's own compiler may.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/win32/msvc_layout.h"
#include "tools/refhost/loaded_module.h"

// Calls entry with self as its object and the argc words of args as its arguments. The call goes
// through this function because the compiler would lay out the stack itself for an ordinary call.
extern "C" intptr_t callThiscallMisaligned(const void* entry, void* self, int argc, const intptr_t* args);

namespace {

template <class... Args>
intptr_t callMisaligned(const void* entry, void* self, Args... args) {
    // Each argument becomes one pointer-sized word, so only pointers and integers that fit in one
    // may be passed. A renderFrame call gives six words. At least one argument is needed, since
    // the array cannot be empty.
    const intptr_t list[] = {(intptr_t)args...};
    return callThiscallMisaligned(entry, self, sizeof...(Args), list);
}

using Factory = MsvcEffectObject* (*)(char*);

// The module's instance factory, as the host gets it; null when the module does not hand one out.
Factory factoryOf(const EffectModule& module) {
    Factory factory = nullptr;
    char* displayName = nullptr;
    // A missing export leaves retrFunc null, and the && below then skips the call. Any result but
    // 1 also gives null, even if factory was written.
    auto retrFunc = module.exported<int (*)(HINSTANCE, char**, Factory*)>("_AVS_APE_RetrFunc");
    return retrFunc && retrFunc(module.handle(), &displayName, &factory) == 1 ? factory : nullptr;
}

std::vector<std::string> modulesInFolder() {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    // The pattern is appended directly, so the folder macro has to end in a separator. The names
    // found carry no folder, and the caller puts it in front again.
    HANDLE search = FindFirstFileA((std::string(FX_TEST_MODULE_DIR) + "*.ape").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        // FindFirstFileA has already filled in the first match, so the body runs before the next
        // one is asked for.
        do {
            names.push_back(found.cFileName);
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    return names;
}

TEST(MisalignedStack, EveryModuleRendersAndMatchesAnAlignedCall) {
    const std::vector<std::string> names = modulesInFolder();
    // Without this, an empty folder would pass the test with no module tried.
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::string error;
        auto module = EffectModule::load(FX_TEST_MODULE_DIR + name, &error);
        ASSERT_TRUE(module) << error;
        const Factory factory = factoryOf(*module);
        ASSERT_TRUE(factory);

        const int width = 37, height = 11;  // odd sizes: vector bodies and plain tails both run
        std::vector<int> aligned(width * height), misaligned(width * height), out(width * height);
        std::vector<char> audio(kAudioDataBytes, 0);
        for (int i = 0; i < width * height; ++i) {
            // The unsigned product wraps without overflow, and the odd factor gives each pixel its
            // own value: 0, 2654435761, then 1013904226 for i = 2.
            aligned[i] = misaligned[i] = static_cast<int>(i * 2654435761u);
        }
        MsvcEffectObject* first = factory(nullptr);
        MsvcEffectObject* second = factory(nullptr);
        ASSERT_TRUE(first && second);
        // The beat flag runs 0, 1, 0. The frames are not refilled, so each pass draws over the
        // last result and an early difference can carry on to the comparison after the loop.
        for (int frame = 0; frame < 3; ++frame) {
            first->table->renderFrame(first, audio.data(), frame & 1, aligned.data(), out.data(), width, height);
            EXPECT_EQ(0, callMisaligned(reinterpret_cast<const void*>(second->table->renderFrame), second,
                                        audio.data(), frame & 1, misaligned.data(), out.data(), width, height));
        }
        EXPECT_EQ(aligned, misaligned);
        unsigned char block[kSettingsBufferBytes];
        const intptr_t length =
            callMisaligned(reinterpret_cast<const void*>(second->table->saveSettings), second, block);
        // Loads back the block just saved, with the length the save returned, so both settings
        // calls also run on the misaligned stack.
        callMisaligned(reinterpret_cast<const void*>(second->table->loadSettings), second, block, length);
        callMisaligned(reinterpret_cast<const void*>(first->table->destroy), first, 1);
        callMisaligned(reinterpret_cast<const void*>(second->table->destroy), second, 1);
    }
}

// The player decodes inside the host's render call: the built-in decoders run on the host's stack too.
TEST(MisalignedStack, PlayerDecodesClipsOfTheBuiltInDecoders) {
    std::string error;
    auto module = EffectModule::load(std::string(FX_TEST_MODULE_DIR) + "OrbAviPlayer.ape", &error);
    ASSERT_TRUE(module) << error;
    const Factory factory = factoryOf(*module);
    ASSERT_TRUE(factory);
    for (const char* clip : {"mjpeg.avi", "mpeg4.avi", "h264.avi"}) {
        SCOPED_TRACE(clip);
        MsvcEffectObject* player = factory(nullptr);
        ASSERT_TRUE(player);
        unsigned char block[kSettingsBufferBytes] = {};
        // The instance's own saved block serves as the template: three fields are overwritten in
        // place, the others keep their values and the length still holds.
        const intptr_t length = callMisaligned(reinterpret_cast<const void*>(player->table->saveSettings), player,
                                               block);
        std::strcpy(reinterpret_cast<char*>(block), clip);                     // clip name
        block[260] = 1;                                                        // enabled
        std::strcpy(reinterpret_cast<char*>(block + 324), FX_TEST_CLIP_DIR);  // clip folder
        callMisaligned(reinterpret_cast<const void*>(player->table->loadSettings), player, block, length);
        const int width = 48, height = 32;
        std::vector<int> frame(width * height, 0x7F7F7F), out(width * height);
        std::vector<char> audio(kAudioDataBytes, 0);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(0, callMisaligned(reinterpret_cast<const void*>(player->table->renderFrame), player,
                                        audio.data(), 0, frame.data(), out.data(), width, height));
            // Real time has to pass between the renders for a player that follows the clock; the
            // first and fourth calls are about 135 ms apart.
            Sleep(45);
        }
        // One changed pixel in any of the four renders is enough, as long as it is not painted
        // back to the fill colour.
        EXPECT_NE(frame, std::vector<int>(width * height, 0x7F7F7F)) << "the clip was drawn";
        callMisaligned(reinterpret_cast<const void*>(player->table->destroy), player, 1);
    }
}

}  // namespace
