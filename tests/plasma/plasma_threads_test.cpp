// The settings window's thread edits texts and colours while the render thread draws and rebuilds. Run under
// the linux-tsan preset this proves there is no data race; everywhere it checks that no text is ever torn.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "plasma/plasma_effect.h"

namespace {

TEST(PlasmaThreads, SettingsWindowEditsWhileTheRendererDraws) {
    const std::string pairs[2][2] = {{"1,2;4,3;2,0.5;1,3", "2,1"}, {"7,0.25", "1,3;2,2;3,1;4,0.5;5,0.125"}};
    PlasmaEffect effect;
    std::atomic<bool> stop{false};
    std::atomic<int> edits{0};
    std::thread window([&] {
        for (uint32_t i = 0; !stop.load(); ++i) {
            effect.applyTexts(pairs[i % 2][0], pairs[i % 2][1]);
            effect.setColor1(i * 0x010203u);
            effect.setColor2(~i);
            ++edits;
            std::this_thread::yield();
        }
    });

    const int width = 61, height = 37;
    std::vector<int> frame(width * height);
    unsigned char block[PlasmaEffect::kMaxSettingsBytes];
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    int frames = 0;
    while (std::chrono::steady_clock::now() < end) {
        effect.renderFrame(nullptr, 0, frame.data(), nullptr, width, height);
        ASSERT_TRUE(effect.tablesReady());
        // Each pixel comes from the palette of the tables just built or kept.
        for (int pixel : frame) {
            ASSERT_NE(std::find(effect.palette().begin(), effect.palette().end(), static_cast<uint32_t>(pixel)),
                      effect.palette().end());
        }
        // The pair of texts is always one the window stored whole.
        const int length = effect.saveSettings(block);
        const std::string x(reinterpret_cast<char*>(block) + 8);
        const std::string y(reinterpret_cast<char*>(block) + 9 + x.size());
        ASSERT_EQ(length, static_cast<int>(10 + x.size() + y.size()));
        const bool known = (x == "1,1" && y == "1,1") || (x == pairs[0][0] && y == pairs[0][1]) ||
                           (x == pairs[1][0] && y == pairs[1][1]);
        ASSERT_TRUE(known) << x << " / " << y;
        if (frames % 16 == 0) {
            effect.loadSettings(block, length);  // the host restoring a block on this thread meanwhile
        }
        ++frames;
    }
    stop = true;
    window.join();
    EXPECT_GT(frames, 10);
    EXPECT_GT(edits.load(), 10);

    // Once the window is quiet, the next frame takes whatever it requested last.
    effect.renderFrame(nullptr, 0, frame.data(), nullptr, width, height);
    EXPECT_FALSE(effect.rebuildRequested());
}

}  // namespace
