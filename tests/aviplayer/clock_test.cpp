// The playback clock: frame timing, speed, frame skip, pause and rewind, the on-beat boost and the automatic
// clip change, all on a fake clock, without sleeping.
#include <gtest/gtest.h>

#include "aviplayer/chosen_clock.h"
#include "tests/aviplayer/player_fixture.h"

namespace {

using Decoded = std::vector<int32_t>;

// Drives the player one render call at a time on a clock that moves only when a test sets it, then
// compares decoded frames, selected clips or pixels with exact expectations. The usual path is to
// add clips, start playback with edited settings, move the clock and render. Reading the newly
// decoded frames also empties that record, so each check sees just what came since the previous
// one. The ChosenClock tests leave the player out and check where time and random picks come from.
class PlaybackClock : public PlayerFixture {};

// The limit is inclusive: 39 ms after a step nothing is decoded, at 40 ms the next frame is. The
// loop count rises on the step that wraps from frame 99 to 0.
TEST_F(PlaybackClock, FramesFollowEachOtherEvery40MsAndWrapCountingALoop) {
    addClips({"a.avi"});
    play();
    render();
    EXPECT_EQ(newlyDecoded(), Decoded{0});  // the restart advances at once
    for (int32_t expected = 1; expected <= 100; ++expected) {
        advanceClock(39);
        render();
        ASSERT_TRUE(newlyDecoded().empty()) << "frame " << expected << " came early";
        advanceClock(1);
        render();
        ASSERT_EQ(newlyDecoded(), Decoded{expected % 100});
        EXPECT_EQ(effect->playbackState().loopCount, expected == 100 ? 1 : 0);
    }
}

TEST_F(PlaybackClock, FrameSkipThreeStepsFromItsRestartAndFromEachWrap) {
    addClips({"a.avi"});
    play(0, [](AviPlayerSettings& s) {
        s.frameSkip = 3;
        s.speed = 110;  // a step on every call
    });
    Decoded expected;
    // A restart behaves as if it stood at frame -1, so the first step of 3 lands on 2. From 98 the
    // step would reach 101, past the last frame 99, and a wrap goes to 0 itself, which is why the
    // second pass shows 0, 3, 6 and so on.
    for (int32_t f = 2; f <= 98; f += 3) expected.push_back(f);
    for (int32_t f = 0; f <= 99; f += 3) expected.push_back(f);
    expected.push_back(0);
    expected.push_back(3);
    for (size_t call = 0; call < expected.size(); ++call) {
        render();
    }
    EXPECT_EQ(newlyDecoded(), expected);
}

TEST_F(PlaybackClock, SpeedShortensOrLengthensEachFrame) {
    addClips({"a.avi"});
    play(0, [](AviPlayerSettings& s) { s.speed = 110; });
    render();
    render();
    render();
    EXPECT_EQ(newlyDecoded(), (Decoded{0, 1, 2}));  // 40 − 110 ms: every call, though the clock stands

    // A negative speed lengthens the frame: 40 + 200 = 240 ms, so 239 ms is still too early.
    effect->editSettings([](AviPlayerSettings& s) { s.speed = -200; });
    advanceClock(239);
    render();
    EXPECT_TRUE(newlyDecoded().empty());
    advanceClock(1);
    render();
    EXPECT_EQ(newlyDecoded(), Decoded{3});
}

// A rewind shows its first frame even while paused, after which the pause holds again.
TEST_F(PlaybackClock, PauseHoldsTheFrameAndRewindStillRestarts) {
    addClips({"a.avi"});
    play(0, [](AviPlayerSettings& s) { s.frameSkip = 2; });
    render();
    EXPECT_EQ(effect->togglePause(), 1);
    advanceClock(5000);
    render();
    EXPECT_EQ(newlyDecoded(), Decoded{1});
    effect->rewind();
    render();
    advanceClock(5000);
    render();
    EXPECT_EQ(newlyDecoded(), Decoded{1});  // frameSkip − 1, and there it stays
    EXPECT_EQ(effect->togglePause(), 0);
    // The 5000 ms spent paused make a step due at once, but just one step of 2 is taken, from 1 to
    // 3; missed frames are not caught up.
    render();
    EXPECT_EQ(newlyDecoded(), Decoded{3});
}

// Taken literally, a skip of 0 would never leave the current frame.
TEST_F(PlaybackClock, AFrameSkipBelowOneStepsByOne) {
    addClips({"a.avi"});
    play(0, [](AviPlayerSettings& s) {
        s.frameSkip = 0;
        s.speed = 110;
    });
    render();
    render();
    render();
    EXPECT_EQ(newlyDecoded(), (Decoded{0, 1, 2}));
}

TEST_F(PlaybackClock, FramesKeepTheirPaceAcrossTheClockWrap) {
    addClips({"a.avi"});
    // The counter reaches 0 after 101 ms, so the third step, at 120 ms, falls on reading 19.
    // Elapsed time must therefore be taken modulo 2^32; a plain comparison of readings would break
    // there.
    platform.clockFake.now = 0xFFFFFFFFu - 100;
    play();
    render();
    EXPECT_EQ(newlyDecoded(), Decoded{0});
    for (int32_t expected = 1; expected <= 6; ++expected) {
        advanceClock(39);
        render();
        ASSERT_TRUE(newlyDecoded().empty());
        advanceClock(1);
        render();
        ASSERT_EQ(newlyDecoded(), Decoded{expected});
    }
    // Just after the wrap, a speed beyond the frame duration still steps on every call.
    effect->editSettings([](AviPlayerSettings& s) { s.speed = 110; });
    // With a last step at 16, the next is due at 16 + 40 - 110 = -54, which as an unsigned number
    // is 4294967242. Comparing the clock with that would stall playback, so the second call here
    // must still step.
    platform.clockFake.now = 16;
    render();
    render();
    EXPECT_EQ(newlyDecoded(), (Decoded{7, 8}));
}

// Output frame rates against the fixture's 25 frames a second. On the host's timeline (frame n at n / fps
// seconds, in whole milliseconds) the clip shows frame t / 40 ms at every output time t, whatever the rate; an
// output slower than the clip still steps once per call.
class TimelinePlayback : public PlayerFixture, public testing::WithParamInterface<int> {};

TEST_P(TimelinePlayback, TheClipKeepsItsOwnRate) {
    const int fps = GetParam();
    addClips({"a.avi"}, 1000);
    platform.clockFake.hostTimeline = true;
    const uint32_t start = platform.clockFake.now;
    play();
    for (int n = 0; n < 3 * fps; ++n) {
        const auto t = static_cast<uint32_t>(int64_t{n} * 1000 / fps);
        platform.clockFake.now = start + t;
        render();
        // At 30 a second, output frame 7 falls at 233 ms and shows clip frame 5, due since 200 ms.
        // At 24 a second, output frame 24 falls at 1000 ms, where t / 40 would be 25, but one step
        // per call gives 24.
        const int32_t expected = fps >= 25 ? static_cast<int32_t>(t / 40) : n;
        ASSERT_EQ(effect->playbackState().currentFrame, expected) << "output frame " << n << " at " << t << " ms";
    }
}

// 24 is the one rate below the clip's 25 and so the one that takes the once-per-call branch.
INSTANTIATE_TEST_SUITE_P(OutputRates, TimelinePlayback, testing::Values(24, 25, 30, 50, 60, 144));

TEST_F(PlaybackClock, OnTheWallClockEachFrameCountsFromTheCallThatShowedIt) {
    addClips({"a.avi"});
    const uint32_t start = platform.clockFake.now;
    play();
    for (int n = 0; n < 30; ++n) {
        platform.clockFake.now = start + static_cast<uint32_t>(n * 1000 / 30);
        render();
    }
    // After 33 ms the 40 ms are not up, after two calls they are, and the wait then starts anew
    // from that call. Steps fall on calls 2, 4, up to 28, which makes 14; on the host's timeline
    // the last call, at 966 ms, would show frame 24.
    EXPECT_EQ(effect->playbackState().currentFrame, 14);  // a step every second call of 33 ms: 15 a second
}

TEST(ChosenClock, ReadsTheHostClockWhileOneIsHandedIn) {
    FakeClock system;
    system.now = 5000;
    ChosenClock clock(system);
    EXPECT_EQ(clock.nowMs(), 5000u);
    EXPECT_FALSE(clock.followsHostTimeline());

    uint32_t hostTime = 1234;
    const HostClock host = {[](void* context) { return *static_cast<uint32_t*>(context); }, &hostTime};
    // The choice reaches a ChosenClock that already exists, so it is held outside the object.
    chooseHostClock(&host);
    EXPECT_EQ(clock.nowMs(), 1234u);
    EXPECT_TRUE(clock.followsHostTimeline());
    hostTime = 1267;
    EXPECT_EQ(clock.nowMs(), 1267u);

    // Has to be undone before the test ends: the choice outlives this clock, and its context
    // points at a local variable.
    chooseHostClock(nullptr);
    EXPECT_EQ(clock.nowMs(), 5000u);
    EXPECT_FALSE(clock.followsHostTimeline());
}

TEST(ChosenClock, RandomPicksComeFromTheHostsGeneratorElseFromTheClock) {
    FakeClock system;
    system.now = 5003;
    ChosenClock clock(system);
    EXPECT_EQ(clock.pickBelow(50), 3u);  // the visualisation host's rule: the clock modulo the count

    uint32_t drawn = 0;
    const HostRandom host = {[](void* context) { return *static_cast<uint32_t*>(context); }, &drawn};
    chooseHostRandom(&host);
    // The picks equal drawn × count / 2^32, rounded down: half the range, 0x80000000, of 3 gives
    // 1.5, so 1. A modulo would give other results, such as 45 instead of 49 for 0xFFFFFFFF of 50.
    // The largest draw still stays below the count.
    const struct { uint32_t drawn, count, pick; } cases[] = {
        {0, 50, 0}, {0xFFFFFFFFu, 50, 49}, {0x80000000u, 50, 25}, {0x80000000u, 3, 1}, {12345, 1, 0}};
    for (const auto& c : cases) {
        drawn = c.drawn;
        EXPECT_EQ(clock.pickBelow(c.count), c.pick) << c.drawn << " of " << c.count;
    }
    chooseHostRandom(nullptr);
    EXPECT_EQ(clock.pickBelow(50), 3u);
}

TEST_F(PlaybackClock, SecondsCriterionChangesWhenTheTimeIsUp) {
    addClips({"a.avi", "b.avi", "c.avi"});
    play(0, [](AviPlayerSettings& s) {
        s.autoChange = 1;
        s.changeByLoops = 0;
        s.changeBySeconds = 1;
        s.changeEvery = 30;
        // Paused on purpose: the seconds run on the clock and need no frame to advance.
        s.paused = 1;
    });
    advanceClock(29999);
    render();
    EXPECT_EQ(effect->playbackState().selectedClip, 0);
    advanceClock(1);
    render();
    EXPECT_EQ(effect->playbackState().selectedClip, 1);
    EXPECT_EQ(platform.log.opened.back(), "/clips/b.avi");
    EXPECT_EQ(std::string(effect->settings().clipName), "b.avi");
}

TEST_F(PlaybackClock, BeatsCriterionChangesOnTheCallThatReachesTheCount) {
    addClips({"a.avi", "b.avi"});
    play(0, [](AviPlayerSettings& s) {
        s.autoChange = 1;
        s.changeByLoops = 0;
        s.changeByBeats = 1;
        s.changeEvery = 4;
    });
    // Three beats in four calls; a call without a beat adds nothing. The fourth beat changes the
    // clip in its own call and sets the count back to 0.
    for (int beat : {1, 0, 1, 1}) {
        render(beat);
    }
    EXPECT_EQ(effect->playbackState().selectedClip, 0);
    render(1);
    EXPECT_EQ(effect->playbackState().selectedClip, 1);
    EXPECT_EQ(effect->playbackState().beatCount, 0);
}

TEST_F(PlaybackClock, LoopsCriterionCountsPassesThroughTheClip) {
    addClips({"a.avi", "b.avi"}, 3);
    // No criterion is set, because the fixture's settings already choose loops.
    play(0, [](AviPlayerSettings& s) {
        s.autoChange = 1;
        s.changeEvery = 2;
        s.speed = 110;
    });
    int calls = 0;
    // The bound ends the loop with a failed expectation if no change ever comes.
    while (effect->playbackState().selectedClip == 0 && calls < 100) {
        render();
        ++calls;
    }
    // Frames 0 1 2, wrap to 0 (one pass) 1 2, wrap to 0 (two passes); the next call changes clip.
    EXPECT_EQ(calls, 8);
}

struct OrderCase {
    const char* name;
    // Pointers to the settings fields to switch on; the test clears orderNext first, so an empty
    // list means no order flag at all.
    std::vector<int32_t AviPlayerSettings::*> flagsSet;
    // The selection before the first change, then one entry after each of the three changes.
    std::vector<int> selections;
};

class ChangeOrder : public PlayerFixture, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(ChangeOrder, PicksTheClipsInItsOrder) {
    addClips({"a.avi", "b.avi", "c.avi"});
    play(0, [](AviPlayerSettings& s) {
        s.autoChange = 1;
        s.changeByLoops = 0;
        s.changeByBeats = 1;
        s.changeEvery = 1;
        s.orderNext = 0;
        for (auto flag : GetParam().flagsSet) s.*flag = 1;
    });
    std::vector<int> selections = {effect->playbackState().selectedClip};
    // Modulo 3 these give 2, 2 and 0. The repeated 2 shows that random may pick the clip already
    // selected.
    for (uint32_t reading : {8u, 11u, 12u}) {
        platform.clockFake.now = reading;  // random takes the reading modulo the clip count
        render(1);
        selections.push_back(effect->playbackState().selectedClip);
    }
    EXPECT_EQ(selections, GetParam().selections);
}

INSTANTIATE_TEST_SUITE_P(Orders, ChangeOrder,
                         ::testing::Values(OrderCase{"next", {&AviPlayerSettings::orderNext}, {0, 1, 2, 0}},
                                           OrderCase{"previous", {&AviPlayerSettings::orderPrevious}, {0, 2, 1, 0}},
                                           OrderCase{"random", {&AviPlayerSettings::orderRandom}, {0, 2, 2, 0}},
                                           // A loaded record may set several or none: next wins, then previous,
                                           // else random, whether its own flag is set or not.
                                           OrderCase{"nextAndPrevious",
                                                     {&AviPlayerSettings::orderPrevious, &AviPlayerSettings::orderNext},
                                                     {0, 1, 2, 0}},
                                           OrderCase{"previousAndRandom",
                                                     {&AviPlayerSettings::orderRandom, &AviPlayerSettings::orderPrevious},
                                                     {0, 2, 1, 0}},
                                           OrderCase{"noneIsRandom", {}, {0, 2, 2, 0}}),
                         [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

TEST_F(PlaybackClock, AChangeIsAnnouncedToTheOpenSettingsWindow) {
    addClips({"a.avi", "b.avi"});
    play(0, [](AviPlayerSettings& s) {
        s.autoChange = 1;
        s.changeByBeats = 1;
        s.changeEvery = 1;
    });
    render(1);
    EXPECT_TRUE(platform.messagesFake.announcements().empty());  // no window yet
    // Its address merely serves as a distinct, non-null window handle.
    int window = 0;
    effect->setConfigWindow(reinterpret_cast<WindowHandle>(&window));
    render(1);
    EXPECT_EQ(platform.messagesFake.announcements(), std::vector<WindowHandle>{reinterpret_cast<WindowHandle>(&window)});
    // The second change wraps from b.avi back to a.avi, while only this one was announced.
    EXPECT_EQ(std::string(effect->settings().clipName), "a.avi");
}

TEST_F(PlaybackClock, AnEmptyClipListNeverChangesButBeatsAreCounted) {
    addClips({"a.avi"});
    platform.filesFake.folders["/empty"] = {};
    play(0, [](AviPlayerSettings& s) {
        s.autoChange = 1;
        s.changeByBeats = 1;
        s.changeEvery = 1;
    });
    EXPECT_TRUE(effect->chooseFolder("/empty"));
    const size_t opens = platform.log.opened.size();
    for (int call = 0; call < 5; ++call) {
        render(1);
    }
    EXPECT_EQ(platform.log.opened.size(), opens);
    // The count passes changeEvery = 1 and keeps growing, since it goes back to 0 only with a
    // change.
    EXPECT_EQ(effect->playbackState().beatCount, 5);
    EXPECT_TRUE(effect->playbackState().clipOpen);  // the playing clip goes on
}

TEST_F(PlaybackClock, AFailedChangeLeavesNothingOpenAndNothingDrawn) {
    addClips({"a.avi", "b.avi"});
    platform.clips["/clips/b.avi"].failure = failureAt(OpenStep::VideoStream);
    play(0, [](AviPlayerSettings& s) {
        s.autoChange = 1;
        s.changeByBeats = 1;
        s.changeEvery = 1;
    });
    frame = hostFrame(4, 2, 0x00ABCDEF);
    render(1);
    EXPECT_FALSE(effect->playbackState().clipOpen);
    EXPECT_EQ(frame, hostFrame(4, 2, 0x00ABCDEF));
    // Another beat reaches the count, yet the player neither goes on to a.avi nor tries b.avi
    // again: no frame is decoded and the error list below holds a single entry. With no clip open,
    // automatic changes stop.
    render(1);
    EXPECT_TRUE(newlyDecoded().empty());
    EXPECT_EQ(platform.messagesFake.errors(), std::vector<std::string>{"Error: no video stream found in avi file"});
}

TEST_F(PlaybackClock, OnBeatBoostAddsForLevelCallsFromTheBeat) {
    platform.filesFake.folders["/clips"] = {"a.avi"};
    // One colour for every frame, so the drawn pixel depends on the blending alone and not on
    // which frame is showing.
    platform.clips["/clips/a.avi"] = solidClip(100, 4, 2, [](int32_t) { return 0x00404040u; });
    play(0, [](AviPlayerSettings& s) {
        s.blendReplace = 0;
        s.blendBeatAdditive = 1;
        s.adjustLevel = 5;
    });
    std::vector<uint32_t> drawn;
    const std::vector<int> beats = {0, 0, 1, 0, 1, 0, 0, 0, 0, 1};
    for (int beat : beats) {
        // Blending writes into this buffer, so it is refilled before each call; otherwise a call
        // would blend with the previous result.
        frame = hostFrame(4, 2, 0x00404040);
        render(beat);
        drawn.push_back(static_cast<uint32_t>(frame[0]));
    }
    // Per channel, additive gives 0x40 + 0x40 = 0x80, while the average of two equal values stays
    // 0x40.
    const uint32_t add = 0x00808080, half = 0x00404040;
    // The beat on call 2 gives additive blending on calls 2 to 6; the beat on call 4 falls inside and is
    // lost; call 9 starts a new boost.
    EXPECT_EQ(drawn, (std::vector<uint32_t>{half, half, add, add, add, add, add, half, half, add}));
}

}  // namespace
