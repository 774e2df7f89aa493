// Opening clips: which names open, and every failure with its exact message, leaving no clip open.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "tests/aviplayer/player_fixture.h"

namespace {

// Adds nothing to the fixture and only gives these tests their own suite name.
class VideoSource : public PlayerFixture {};

TEST_F(VideoSource, OnlyNamesSayingAviAreOpened) {
    addClips({"clip.AVI", "clip.avi.txt", "clip", "clip.avix"});
    // The name that opens comes last, and each name gets a new instance, so a clip opened earlier
    // cannot hide a refusal. The ending has to be exactly avi in any letter case: "clip.avix" and
    // "clip.avi.txt" both contain it and are still refused.
    for (const char* name : {"clip.avi.txt", "clip", "clip.avix", "clip.AVI"}) {
        effect = std::make_unique<AviPlayerEffect>(platform);
        // The folder and name are written straight into the record, which bypasses the clip list
        // and tests the check made at opening.
        effect->editSettings([&](AviPlayerSettings& s) {
            std::strcpy(s.clipFolder, "/clips");
            std::strcpy(s.clipName, name);
        });
        effect->openSelectedClip();
    }
    EXPECT_EQ(platform.log.opened, std::vector<std::string>{"/clips/clip.AVI"});
    // A refused name is passed over silently, without a message.
    EXPECT_TRUE(platform.messagesFake.errors().empty());
}

TEST_F(VideoSource, OpenedClipStartsWithItsFacts) {
    addClips({"a.avi"});
    // The facts are set before play(), because they are read when the clip opens.
    platform.clips["/clips/a.avi"].length = 1000;
    platform.clips["/clips/a.avi"].frameDurationMs = 33;
    play();
    EXPECT_EQ(effect->playbackState().frameDurationMs, 33);
    EXPECT_EQ(effect->playbackState().clipLength, 1000);
    // -1 means that no frame has been shown yet, so that frame 0 still counts as new.
    EXPECT_EQ(effect->playbackState().currentFrame, -1);
    EXPECT_EQ(effect->playbackState().clipStartTime, platform.clockFake.now.load());
}

// One way for a clip to fail: breakClip alters a good clip, and message is the full text expected.
// The name becomes part of the test's name, so it may hold only letters, digits and underscores.
struct FailureCase {
    const char* name;
    std::function<void(FakeClip&)> breakClip;
    std::string message;
};

class OpenFailure : public PlayerFixture, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(OpenFailure, ShowsItsMessageAndLeavesNoClipOpen) {
    addClips({"a.avi", "b.avi"});
    GetParam().breakClip(platform.clips["/clips/b.avi"]);
    // A good clip is opened first, so the failed open has to close it too. Starting without a clip
    // would leave that unchecked.
    play(0);
    ASSERT_TRUE(effect->playbackState().clipOpen);
    effect->chooseClip(1);
    EXPECT_EQ(platform.messagesFake.errors(), std::vector<std::string>{GetParam().message});
    EXPECT_FALSE(effect->playbackState().clipOpen);
    EXPECT_FALSE(platform.log.anythingOpen);
    // The frame is filled with a colour that is not black, so that clearing it would be noticed as
    // well as drawing a picture.
    frame = hostFrame(4, 2, 0x00ABCDEF);
    render();
    EXPECT_EQ(frame, hostFrame(4, 2, 0x00ABCDEF));  // nothing drawn until another clip opens
}

// The cases follow the steps of opening, from the file to the decoder. Where the system gives no
// text, the message falls back to the error code in hexadecimal, so a negative int appears as
// 0x80040154.
INSTANTIATE_TEST_SUITE_P(
    Steps, OpenFailure,
    ::testing::Values(
        FailureCase{"FileUnreadable",
                    [](FakeClip& c) { c.failure = failureAt(OpenStep::File, 5, "Permission denied"); },
                    "Error opening file /clips/b.avi\nerror: Permission denied"},
        FailureCase{"FileUnreadableWithoutSystemText",
                    [](FakeClip& c) { c.failure = failureAt(OpenStep::File, static_cast<int>(0x80040154u)); },
                    "Error opening file /clips/b.avi\nerror: unknown error (code 0x80040154)"},
        FailureCase{"NoVideoStream", [](FakeClip& c) { c.failure = failureAt(OpenStep::VideoStream); },
                    "Error: no video stream found in avi file"},
        FailureCase{"StreamInfoUnreadable", [](FakeClip& c) { c.failure = failureAt(OpenStep::StreamInfo); },
                    "Error: can't retrieve infos from video stream"},
        FailureCase{"NoFrames", [](FakeClip& c) { c.failure = failureAt(OpenStep::NoFrames); },
                    "Error: no frames in avi file"},
        FailureCase{"FormatUnreadable", [](FakeClip& c) { c.failure = failureAt(OpenStep::StreamFormat); },
                    "Error: can't retrieve stream format"},
        FailureCase{"NoMemory", [](FakeClip& c) { c.failure = failureAt(OpenStep::Memory); },
                    "Error: can't allocate memory"},
        FailureCase{"ZeroWidth",
                    [](FakeClip& c) { c.failure = failureAt(OpenStep::FrameSize, 0, "", 0, 0, 2); },
                    "Error: unsupported frame size (0 x 2)"},
        FailureCase{"HugeFrame",
                    [](FakeClip& c) {
                        // A negative height marks a bitmap stored top row first. The message shows
                        // the sign as it came, and the size check has to work on the magnitude.
                        c.failure = failureAt(OpenStep::FrameSize, 0, "", 0, 100000, -100000);
                    },
                    "Error: unsupported frame size (100000 x -100000)"},
        FailureCase{"NoDecoder",
                    [](FakeClip& c) {
                        // The four characters are packed with the first in the lowest byte, and
                        // the message has to unpack them in that order to read XVID.
                        c.failure = failureAt(OpenStep::Decoder, 0, "", 'X' | 'V' << 8 | 'I' << 16 | uint32_t{'D'} << 24);
                    },
                    "Error : can't find a RGB decompressor for this format ( XVID )"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// A clip that opens but gives no picture on its first request (a decoder that refuses every packet) is reported
// once, as a clip nothing decodes, and then treated as a failed open: whether it was chosen, or came by an
// automatic change, opened ahead on the worker or not.
class NoPicture : public PlayerFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(NoPicture, IsReportedOnceAndLeavesNoClipOpen) {
    const bool ahead = GetParam();
    // The platform is told whether to open clips ahead before the instance is created by play().
    platform.clipsAhead = ahead;
    addClips({"a.avi", "b.avi"});
    // An empty vector is how the fake clip says that a frame did not decode. Opening itself still
    // succeeds.
    platform.clips["/clips/b.avi"].frame = [](int32_t) { return std::vector<uint8_t>(); };
    play(0, [](AviPlayerSettings& s) {
        s.autoChange = 1;
        s.orderNext = 1;
        s.changeBySeconds = 1;
        s.changeEvery = 1;
    });
    render();
    // Waiting here makes sure that the worker has finished with b.avi, so the change below really
    // uses the clip opened ahead.
    if (ahead) effect->waitForClipAhead();
    // The limit is one second, so 1000 ms make the change due at the next render.
    advanceClock(1000);
    frame = hostFrame(4, 2, 0x00ABCDEF);
    render();  // the change to b.avi, whose first frame does not decode
    EXPECT_EQ(platform.messagesFake.errors(),
              std::vector<std::string>{"Error : can't find a RGB decompressor for this format ( DIVX )"});
    EXPECT_FALSE(effect->playbackState().clipOpen);
    EXPECT_EQ(frame, hostFrame(4, 2, 0x00ABCDEF));
    // Five more seconds pass, each of them enough for another change. Neither a second message nor
    // a picture may come from them.
    for (int call = 0; call < 5; ++call) {
        advanceClock(1000);
        render();
    }
    EXPECT_EQ(platform.messagesFake.errors().size(), 1u);
    EXPECT_EQ(frame, hostFrame(4, 2, 0x00ABCDEF));
    // The worker has to be finished before the log is read, or a clip it still held would be
    // counted as left open.
    if (ahead) effect->waitForClipAhead();
    EXPECT_FALSE(platform.log.anythingOpen);
}

// Bool() runs the test twice, with false and with true.
INSTANTIATE_TEST_SUITE_P(OpenedAheadOrNot, NoPicture, ::testing::Bool());

TEST_F(VideoSource, ClipWhoseLaterFramesFailKeepsPlayingWithoutAMessage) {
    addClips({"a.avi"});
    // The original function is copied out and then captured by value. Calling the clip's own
    // member from its replacement would recurse without end.
    const auto firstOnly = platform.clips["/clips/a.avi"].frame;
    platform.clips["/clips/a.avi"].frame = [firstOnly](int32_t i) {
        return i == 0 ? firstOnly(i) : std::vector<uint8_t>();
    };
    play();
    // The calls cover more than the first frame, so later requests do fail. After one good picture
    // a failure is no reason to close the clip or to report anything.
    for (int call = 0; call < 5; ++call) {
        render();
        advanceClock(40);
    }
    EXPECT_TRUE(effect->playbackState().clipOpen);
    EXPECT_TRUE(platform.messagesFake.errors().empty());
}

TEST_F(VideoSource, LongPathAndSystemTextStayWithinTheMessage) {
    // Folder and name are both 259 characters long: 1 + 258 and 255 + 4. The system text of 5000
    // is cut to 259 while the path appears whole, so the message has 19 + 519 + 8 + 259 = 805
    // characters.
    const std::string folder = "/" + std::string(258, 'f');
    const std::string name = std::string(255, 'n') + ".avi";
    platform.filesFake.folders[folder] = {name};
    FakeClip clip;
    clip.failure = failureAt(OpenStep::File, 9, std::string(5000, 'e'));
    platform.clips[folder + "/" + name] = clip;
    effect = std::make_unique<AviPlayerEffect>(platform);
    // The folder has to be accepted at this length, otherwise chooseClip would have no clip to
    // open.
    ASSERT_TRUE(effect->chooseFolder(folder));
    effect->chooseClip(0);
    EXPECT_EQ(platform.messagesFake.errors(),
              std::vector<std::string>{"Error opening file " + folder + "/" + name + "\nerror: " +
                                       std::string(259, 'e')});
}

TEST_F(VideoSource, EmptyOrMissingNameLeavesThePlayingClip) {
    addClips({"a.avi"});
    play();
    // The name ends in avi but is no clip of the folder. The edit alone opens nothing, so
    // openSelectedClip has to be called after it.
    effect->editSettings([](AviPlayerSettings& s) { std::strcpy(s.clipName, "gone.avi"); });
    effect->openSelectedClip();
    effect->editSettings([](AviPlayerSettings& s) { s.clipName[0] = '\0'; });
    effect->openSelectedClip();
    EXPECT_TRUE(effect->playbackState().clipOpen);
    // The one entry is a.avi from play(), so neither call got as far as opening a file.
    EXPECT_EQ(platform.log.opened.size(), 1u);
    EXPECT_TRUE(platform.messagesFake.errors().empty());
}

}  // namespace
