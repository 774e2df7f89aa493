// One thread renders while another does what a settings window and the host do meanwhile: picks clips
// (some of which fail to open), changes folders, flips settings, loads and saves. Run under the thread
// sanitizer this shows the lock arrangement; anywhere it must end without a crash.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/aviplayer/player_fixture.h"

namespace {

TEST(PlayerThreads, RenderWhileAnotherThreadReplacesClipsAndSettings) {
    FakePlayerPlatform platform;
    platform.clockFake.stepPerRead = 1;  // time goes on with every reading
    const std::vector<std::string> names = {"a.avi", "b.avi", "c.avi", "broken.avi", "d.avi"};
    for (const char* folder : {"/one", "/two"}) {
        platform.filesFake.folders[folder] = names;
        for (int i = 0; i < 5; ++i) {
            FakeClip clip = solidClip(5 + i, 16 + 8 * i, 12 + 4 * i, [i](int32_t f) { return uint32_t(i * 40 + f); });
            if (names[i] == "broken.avi") clip.failure = failureAt(OpenStep::VideoStream);
            platform.clips[std::string(folder) + "/" + names[i]] = clip;
        }
    }
    AviPlayerEffect effect(platform);
    effect.chooseFolder("/one");
    effect.editSettings([](AviPlayerSettings& s) {
        s.enabled = 1;
        s.autoChange = 1;
        s.changeByLoops = 0;
        s.changeByBeats = 1;
        s.changeEvery = 3;
        s.speed = 110;
    });
    effect.chooseClip(0);
    int window = 0;
    effect.setConfigWindow(reinterpret_cast<WindowHandle>(&window));

    std::atomic<bool> stop{false};
    std::atomic<long> renders{0};
    std::thread renderer([&] {
        std::vector<int> frame = hostFrame(64, 48, 0);
        char audio[kAudioDataBytes] = {};
        for (int beat = 0; !stop; beat ^= 1) {
            effect.renderFrame(audio, beat, frame.data(), nullptr, 64, 48);
            ++renders;
        }
    });

    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::vector<unsigned char> block(kSettingsBytes);
    for (int step = 0; std::chrono::steady_clock::now() < until; ++step) {
        switch (step % 10) {
        case 0: effect.chooseClip(step / 10 % 5); break;
        case 1: effect.chooseFolder(step / 10 % 2 == 0 ? "/one" : "/two"); break;
        case 2:
            effect.editSettings([step](AviPlayerSettings& s) {
                s.blendReplace = step / 10 % 3 == 0;
                s.blendHalf = step / 10 % 3 == 1;
                s.lumaKeyBlack = step / 10 % 2;
                s.lumaBlackThreshold = step % 256;
                s.chromaKey = step / 10 % 4 == 0;
                s.frameSkip = step / 10 % 4;
            });
            break;
        case 3: effect.rewind(); break;
        case 4: effect.togglePause(); break;
        case 5: effect.setKeyColor(static_cast<uint32_t>(step) * 2654435761u); break;
        case 6: effect.setAdjustLevel(2 + step % 52); break;
        case 7: effect.chooseCriterion(step / 10 % 2 == 0 ? ChangeCriterion::Beats : ChangeCriterion::Loops); break;
        case 8: effect.saveSettings(block.data()); break;
        case 9: effect.loadSettings(block.data(), kSettingsBytes); break;
        }
        if (step % 64 == 0) {
            std::this_thread::yield();
        }
    }
    stop = true;
    renderer.join();
    EXPECT_GT(renders.load(), 0);
    EXPECT_FALSE(platform.log.decoded.empty());  // clips played between the replacements
    EXPECT_FALSE(platform.messagesFake.errors().empty());  // the broken clip was met
}

}  // namespace
