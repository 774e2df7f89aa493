// Clips opened ahead of time by the player's worker: an automatic change shows the same clip, frame and time
// as one that opens its clip on the spot, whatever the order, the criterion, the frame skip and what happens
// while the worker opens; the worker never outlives its instance.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/aviplayer/fake_player_platform.h"

namespace {

// `length` frames at 40 ms, 4 × 2 pixels at 8 bits: frame f's table has `entries` colours tag | f << 8 | k, and
// pixel x shows index (x + f) % 4, so that indices beyond a short table show what the clip before left there.
FakeClip paletteClip(uint32_t tag, int32_t length, int entries) {
    FakeClip clip;
    clip.length = length;
    clip.durationMs = 40 * length;
    clip.format.bitCount = 8;
    clip.frame = [=](int32_t f) {
        std::vector<uint32_t> palette;
        for (int k = 0; k < entries; ++k) palette.push_back(tag | uint32_t(f) << 8 | uint32_t(k));
        return packBitmap({4, 2, 8, false, palette, [f](int x, int) { return uint32_t(x + f) % 4; }});
    };
    return clip;
}

// One player on its own fake platform, rendering every 41 ms (so that random draws vary).
struct Show {
    explicit Show(bool ahead) {
        platform.clipsAhead = ahead;
        platform.filesFake.folders["/clips"] = {"a.avi", "b.avi", "c.avi", "d.avi"};
        platform.clips["/clips/a.avi"] = paletteClip(0xA00000, 5, 4);
        platform.clips["/clips/b.avi"] = paletteClip(0xB00000, 3, 4);
        platform.clips["/clips/c.avi"] = paletteClip(0xC00000, 4, 2);
        platform.clips["/clips/d.avi"] = solidClip(2, 4, 2, [](int32_t f) { return 0xD00000 | uint32_t(f); });
        platform.filesFake.folders["/other"] = {"x.avi", "y.avi"};
        platform.clips["/other/x.avi"] = solidClip(3, 4, 2, [](int32_t f) { return 0xE00000 | uint32_t(f); });
        platform.clips["/other/y.avi"] = solidClip(3, 4, 2, [](int32_t f) { return 0xF00000 | uint32_t(f); });
    }

    void start(const std::function<void(AviPlayerSettings&)>& edit) {
        effect = std::make_unique<AviPlayerEffect>(platform);
        effect->chooseFolder("/clips");
        effect->editSettings([&](AviPlayerSettings& s) {
            s.enabled = 1;
            s.autoChange = 1;
            edit(s);
        });
        effect->chooseClip(0);
    }

    // Renders once (after the worker is done, unless opens are held) and describes what the call showed.
    std::string render(int beat) {
        if (!opensHeld) effect->waitForClipAhead();
        renderInto(*effect, frame, 4, 2, beat);
        platform.clockFake.now += 41;
        const PlaybackState state = effect->playbackState();
        std::ostringstream text;
        text << effect->settings().clipName << " open " << state.clipOpen << " frame " << state.currentFrame
             << " length " << state.clipLength << " duration " << state.frameDurationMs << " last "
             << state.lastFrameTime << " start " << state.clipStartTime << " loops " << state.loopCount << " beats "
             << state.beatCount << " selected " << state.selectedClip << " pixels" << std::hex;
        for (int pixel : frame) text << ' ' << pixel;
        return text.str();
    }

    FakePlayerPlatform platform;
    std::unique_ptr<AviPlayerEffect> effect;
    std::vector<int> frame = hostFrame(4, 2, 0);
    bool opensHeld = false;
};

struct Order {
    const char* name;
    void (*set)(AviPlayerSettings&);
    bool known;  // the next clip is known before the change
};
struct Criterion {
    const char* name;
    void (*set)(AviPlayerSettings&);
};

const Order kOrders[] = {
    {"next", [](AviPlayerSettings& s) { s.orderNext = 1, s.orderPrevious = 0; }, true},
    {"previous", [](AviPlayerSettings& s) { s.orderNext = 0, s.orderPrevious = 1; }, true},
    {"random", [](AviPlayerSettings& s) { s.orderNext = 0, s.orderPrevious = 0; }, false},
};
const Criterion kCriteria[] = {
    {"loops", [](AviPlayerSettings& s) { s.changeByLoops = 1, s.changeByBeats = 0, s.changeBySeconds = 0, s.changeEvery = 1; }},
    {"beats", [](AviPlayerSettings& s) { s.changeByLoops = 0, s.changeByBeats = 1, s.changeBySeconds = 0, s.changeEvery = 4; }},
    {"seconds", [](AviPlayerSettings& s) { s.changeByLoops = 0, s.changeByBeats = 0, s.changeBySeconds = 1, s.changeEvery = 1; }},
};

constexpr int kCalls = 80;
int beatOf(int call) { return call % 3 == 0 ? 1 : 0; }

TEST(ClipsAhead, ChangesShowTheSameClipFrameAndTimeAsOpeningAtTheChange) {
    for (const Order& order : kOrders) {
        for (const Criterion& criterion : kCriteria) {
            for (const int32_t frameSkip : {1, 3}) {
                SCOPED_TRACE(std::string(order.name) + " order, change by " + criterion.name + ", frame skip " +
                             std::to_string(frameSkip));
                const auto edit = [&](AviPlayerSettings& s) {
                    order.set(s);
                    criterion.set(s);
                    s.frameSkip = frameSkip;
                };
                Show onTheSpot(false), ahead(true);
                onTheSpot.start(edit);
                ahead.start(edit);
                for (int call = 0; call < kCalls; ++call) {
                    ASSERT_EQ(ahead.render(beatOf(call)), onTheSpot.render(beatOf(call))) << "call " << call;
                }
                ahead.effect->waitForClipAhead();
                // Every clip after the first was opened by the worker, where the next one is known; none otherwise.
                const LibraryLog& log = ahead.platform.log;
                if (order.known) {
                    EXPECT_EQ(log.opened.front(), "/clips/a.avi");
                    EXPECT_EQ(std::vector<std::string>(log.opened.begin() + 1, log.opened.end()), log.openedAhead);
                } else {
                    EXPECT_EQ(log.openedAhead, std::vector<std::string>{});
                }
            }
        }
    }
}

struct Interference {
    const char* name;
    bool whileOpening;  // during the worker's open of the next clip, else once it is ready
    std::function<void(Show&)> act;
};

void PrintTo(const Interference& interference, std::ostream* out) { *out << interference.name; }

class ClipsAheadMeanwhile : public ::testing::TestWithParam<Interference> {};

TEST_P(ClipsAheadMeanwhile, ChangesShowWhatOpeningAtTheChangeShows) {
    const auto edit = [](AviPlayerSettings& s) {
        kOrders[0].set(s);
        kCriteria[0].set(s);
    };
    Show onTheSpot(false), ahead(true);
    onTheSpot.start(edit);
    if (GetParam().whileOpening) {
        ahead.platform.worker.holdOpens();
        ahead.opensHeld = true;
    }
    ahead.start(edit);
    ASSERT_EQ(ahead.render(0), onTheSpot.render(0));
    if (GetParam().whileOpening) {
        ahead.platform.worker.waitForHeldOpen();
    } else {
        ahead.effect->waitForClipAhead();
    }
    GetParam().act(onTheSpot);
    GetParam().act(ahead);
    ahead.platform.worker.releaseOpens();
    ahead.opensHeld = false;
    for (int call = 1; call < kCalls; ++call) {
        ASSERT_EQ(ahead.render(0), onTheSpot.render(0)) << "call " << call;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClipsAheadMeanwhile,
    ::testing::Values(
        Interference{"FolderChangedWhileOpening", true, [](Show& show) { show.effect->chooseFolder("/other"); }},
        Interference{"FolderChangedWhenReady", false, [](Show& show) { show.effect->chooseFolder("/other"); }},
        Interference{"NextClipDeletedWhileOpening", true,
                     [](Show& show) { show.platform.filesFake.folders["/clips"] = {"a.avi", "c.avi", "d.avi"}; }},
        Interference{"NextClipDeletedWhenReady", false,
                     [](Show& show) { show.platform.filesFake.folders["/clips"] = {"a.avi", "c.avi", "d.avi"}; }},
        Interference{"OrderTurnedRandomWhenReady", false,
                     [](Show& show) { show.effect->editSettings(kOrders[2].set); }},
        Interference{"FrameSkipChangedWhenReady", false,
                     [](Show& show) { show.effect->editSettings([](AviPlayerSettings& s) { s.frameSkip = 2; }); }}),
    [](const ::testing::TestParamInfo<Interference>& info) { return std::string(info.param.name); });

TEST(ClipsAhead, DestroyingTheInstanceWaitsForTheOpenInHandAndStopsBothLibraries) {
    Show show(true);
    show.platform.worker.holdOpens();
    show.opensHeld = true;
    show.start([](AviPlayerSettings& s) { kOrders[0].set(s), kCriteria[0].set(s); });
    show.render(0);
    show.platform.worker.waitForHeldOpen();
    std::thread destroyer([&] { show.effect.reset(); });
    show.platform.worker.releaseOpens();
    destroyer.join();
    EXPECT_EQ(show.platform.log.openedAhead, std::vector<std::string>{"/clips/b.avi"});
    EXPECT_EQ(show.platform.log.librariesStarted, 2);
    EXPECT_EQ(show.platform.log.librariesStopped, 2);
    EXPECT_FALSE(show.platform.log.anythingOpen);
}

}  // namespace
