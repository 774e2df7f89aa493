// The reader with its worker and without: every call shows the same clip, frame, time and pixels whatever the
// order, the criterion, the speed, the frame skip, pauses, rewinds and what happens while the worker works; the
// render thread takes what the worker decoded ahead; clips a system decoder plays never reach the worker; the
// worker never outlives its instance; a clip opened ahead is released as soon as no change needs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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

// What the user does at some calls: pause, play on, rewind.
void act(Show& show, int call) {
    if (call == 20 || call == 31) show.effect->togglePause();
    if (call == 45) show.effect->rewind();
}

TEST(Reader, EveryCallShowsWhatDecodingOnTheSpotShows) {
    for (const Order& order : kOrders) {
        for (const Criterion& criterion : kCriteria) {
            for (const int32_t frameSkip : {1, 3}) {
                for (const int32_t speed : {0, 25, -40}) {
                    for (const bool userActs : {false, true}) {
                        SCOPED_TRACE(std::string(order.name) + " order, change by " + criterion.name +
                                     ", frame skip " + std::to_string(frameSkip) + ", speed " +
                                     std::to_string(speed) + (userActs ? ", paused and rewound" : ""));
                        const auto edit = [&](AviPlayerSettings& s) {
                            order.set(s);
                            criterion.set(s);
                            s.frameSkip = frameSkip;
                            s.speed = speed;
                        };
                        Show onTheSpot(false), ahead(true);
                        onTheSpot.start(edit);
                        ahead.start(edit);
                        for (int call = 0; call < kCalls; ++call) {
                            if (userActs) act(onTheSpot, call), act(ahead, call);
                            ASSERT_EQ(ahead.render(beatOf(call)), onTheSpot.render(beatOf(call))) << "call " << call;
                        }
                        ahead.effect->waitForClipAhead();
                        // Clips after the first are opened by the worker, where the next one is known; none
                        // otherwise. A worker still closing the clip before when the next is asked for gets it at
                        // the following call, so with a change at that call (a clip shorter than its frame skip)
                        // the render opens it itself: the worker's opens are those of the show, in order, but
                        // where threads start slowly (Wine) not always all of them.
                        const LibraryLog& log = ahead.platform.log;
                        if (order.known) {
                            EXPECT_EQ(log.opened.front(), "/clips/a.avi");
                            EXPECT_FALSE(log.openedAhead.empty());
                            auto played = log.opened.begin() + 1;
                            for (const std::string& path : log.openedAhead) {
                                played = std::find(played, log.opened.end(), path);
                                ASSERT_NE(played, log.opened.end()) << path << " opened ahead but never shown";
                                ++played;
                            }
                        } else {
                            EXPECT_EQ(log.openedAhead, std::vector<std::string>{});
                        }
                        EXPECT_FALSE(log.decodedAhead.empty());
                    }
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

namespace {

// One clip of 40 ms frames whose every decode takes `decodeMs`, played at 60 calls a second.
struct SlowShow : Show {
    explicit SlowShow(bool ahead, int decodeMs) : Show(ahead) {
        for (const char* name : {"/clips/a.avi", "/clips/b.avi"}) platform.clips[name].decodeMs = decodeMs;
    }
    void playOn(int calls) {
        for (int call = 0; call < calls; ++call) {
            effect->waitForClipAhead();
            renderInto(*effect, frame, 4, 2, 0);
            platform.clockFake.now += 17;
        }
    }
};

TEST(Reader, RenderThreadDecodesNothingOnceTheNextFrameIsInHand) {
    SlowShow show(true, 5);
    show.start([](AviPlayerSettings& s) { s.autoChange = 0; });
    show.playOn(60);
    const LibraryLog& log = show.platform.log;
    // Only the first frame, asked for before anything was ahead, is decoded on the render thread.
    EXPECT_GT(log.decoded.size(), 20u);
    EXPECT_EQ(log.decoded.size() - log.decodedAhead.size(), 1u);
    EXPECT_EQ(log.librariesStarted, 1) << "no second library without an automatic change";
}

TEST(Reader, DestroyingTheInstanceDuringADecodeWaitsForThatDecodeOnly) {
    SlowShow show(true, 100);
    show.start([](AviPlayerSettings& s) { s.autoChange = 0; });
    renderInto(*show.effect, show.frame, 4, 2, 0);  // asks for the next frame ahead
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    show.effect.reset();
    const size_t decodedAtEnd = show.platform.log.decoded.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(show.platform.log.decoded.size(), decodedAtEnd);
    EXPECT_LE(decodedAtEnd, 2u);
    EXPECT_EQ(show.platform.log.librariesStarted, show.platform.log.librariesStopped);
    EXPECT_TRUE(show.platform.log.openClips.empty());
}

TEST(Reader, SettingsLoadedDuringADecodeShowTheLoadedClip) {
    SlowShow onTheSpot(false, 30), ahead(true, 30);
    for (SlowShow* show : {&onTheSpot, &ahead}) {
        show->start([](AviPlayerSettings& s) { s.autoChange = 0; });
        renderInto(*show->effect, show->frame, 4, 2, 0);
        // While the worker decodes a.avi's next frame.
        AviPlayerSettings settings = show->effect->settings();
        setTextField(settings.clipName, "b.avi", 5);
        show->effect->loadSettings(reinterpret_cast<unsigned char*>(&settings), sizeof settings);
    }
    for (int call = 0; call < 10; ++call) {
        ASSERT_EQ(ahead.render(0), onTheSpot.render(0)) << "call " << call;
    }
}

TEST(Reader, ClipsASystemDecoderPlaysStayOnTheHostsThreads) {
    const auto edit = [](AviPlayerSettings& s) { kOrders[0].set(s), kCriteria[0].set(s); };
    Show onTheSpot(false), ahead(true);
    for (Show* show : {&onTheSpot, &ahead}) {
        show->platform.clips["/clips/b.avi"].systemDecoded = true;
        show->platform.clips["/clips/d.avi"].systemDecoded = true;
        show->start(edit);
    }
    for (int call = 0; call < kCalls; ++call) {
        ASSERT_EQ(ahead.render(0), onTheSpot.render(0)) << "call " << call;
    }
    const LibraryLog& log = ahead.platform.log;
    EXPECT_EQ(log.systemCallsOffTestThread, 0);
    EXPECT_NE(std::find(log.openedAhead.begin(), log.openedAhead.end(), "/clips/c.avi"), log.openedAhead.end());
    for (const std::string& path : log.openedAhead) EXPECT_TRUE(path == "/clips/a.avi" || path == "/clips/c.avi");
}

struct Release {
    const char* name;
    std::function<void(Show&)> act;
    bool changesOn;  // another clip is then opened ahead
};

void PrintTo(const Release& release, std::ostream* out) { *out << release.name; }

class ClipAheadReleased : public ::testing::TestWithParam<Release> {};

TEST_P(ClipAheadReleased, AsSoonAsNoChangeNeedsIt) {
    Show show(true);
    show.start([](AviPlayerSettings& s) { kOrders[0].set(s), kCriteria[0].set(s); });
    show.render(0);
    show.effect->waitForClipAhead();
    ASSERT_EQ(show.platform.log.openClips.count("/clips/b.avi"), 1u);
    GetParam().act(show);
    show.render(0);
    show.effect->waitForClipAhead();
    show.render(0);
    EXPECT_EQ(show.platform.log.openClips.count("/clips/b.avi"), 0u);
    if (!GetParam().changesOn) {
        EXPECT_EQ(show.platform.log.librariesStarted - show.platform.log.librariesStopped, 1) << "one library left";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClipAheadReleased,
    ::testing::Values(Release{"AutoChangeOff", [](Show& show) { show.effect->setAutoChange(false); }, false},
                      Release{"EffectDisabled",
                              [](Show& show) { show.effect->editSettings([](AviPlayerSettings& s) { s.enabled = 0; }); }, false},
                      Release{"FolderChanged", [](Show& show) { show.effect->chooseFolder("/other"); }, true}),
    [](const ::testing::TestParamInfo<Release>& info) { return std::string(info.param.name); });

}  // namespace
