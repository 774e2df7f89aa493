// The system's video library first, the built-in one for what it cannot play: which library plays a clip, and
// the messages when neither can.
#include <gtest/gtest.h>

#include <optional>

#include "aviplayer/fallback_video_library.h"
#include "tests/aviplayer/fake_player_platform.h"

namespace {

// The fixture's platform is the system's library; `builtIn` holds the built-in library's view of the clips.
class FallbackPlatform : public FakePlayerPlatform {
public:
    std::unique_ptr<VideoLibrary> createVideoLibrary() override {
        return createFallbackVideoLibrary(FakePlayerPlatform::createVideoLibrary(), builtIn.createVideoLibrary());
    }
    FakePlayerPlatform builtIn;
};

constexpr uint32_t kSystemColour = 0x102030;
constexpr uint32_t kBuiltInColour = 0x405060;

class FallbackLibrary : public ::testing::Test {
protected:
    // One clip that both libraries can read; frames come out in the colour of the library that decoded them.
    void SetUp() override {
        platform.filesFake.folders["/clips"] = {"a.avi"};
        system() = solidClip(100, 4, 2, [](int32_t) { return kSystemColour; });
        builtIn() = solidClip(100, 4, 2, [](int32_t) { return kBuiltInColour; });
    }
    FakeClip& system() { return platform.clips["/clips/a.avi"]; }
    FakeClip& builtIn() { return platform.builtIn.clips["/clips/a.avi"]; }
    void play() {
        effect = std::make_unique<AviPlayerEffect>(platform);
        effect->chooseFolder("/clips");
        effect->editSettings([](AviPlayerSettings& s) { s.enabled = 1; });
        effect->chooseClip(0);
    }
    uint32_t shownColour() {
        renderInto(*effect, frame, 4, 2);
        return static_cast<uint32_t>(frame[0]) & 0xFFFFFF;
    }

    FallbackPlatform platform;
    std::unique_ptr<AviPlayerEffect> effect;
    std::vector<int> frame = hostFrame(4, 2, 0);
};

TEST_F(FallbackLibrary, SystemPlaysWhatItCanAndTheBuiltInLibraryIsNotAsked) {
    play();
    ASSERT_TRUE(effect->playbackState().clipOpen);
    EXPECT_EQ(shownColour(), kSystemColour);
    EXPECT_TRUE(platform.builtIn.log.opened.empty());
    EXPECT_TRUE(platform.messagesFake.errors().empty());
}

TEST_F(FallbackLibrary, BuiltInLibraryPlaysWhenTheSystemCannotReadTheFileOrDecodeTheStream) {
    struct Case {
        const char* name;
        OpenStep systemFails;
        int32_t length;  // the clip's, as the player took it
    };
    // Only the decoder comes from the built-in library when the system read the clip.
    for (const Case& c : {Case{"file not openable", OpenStep::File, 50}, Case{"no decompressor", OpenStep::Decoder, 100}}) {
        SCOPED_TRACE(c.name);
        SetUp();
        system().failure = failureAt(c.systemFails);
        builtIn().length = 50;
        play();
        ASSERT_TRUE(effect->playbackState().clipOpen);
        EXPECT_EQ(effect->playbackState().clipLength, c.length);
        EXPECT_EQ(shownColour(), kBuiltInColour);
        EXPECT_TRUE(platform.messagesFake.errors().empty());
        EXPECT_FALSE(platform.log.anythingOpen);  // the system's library let go of the file
        effect.reset();
        EXPECT_FALSE(platform.builtIn.log.anythingOpen);
    }
}

TEST_F(FallbackLibrary, MessagesAreTheSystemsUnlessTheBuiltInLibraryReadTheFile) {
    constexpr uint32_t kMjpg = 'M' | 'J' << 8 | 'P' << 16 | uint32_t{'G'} << 24;
    struct Case {
        const char* name;
        OpenFailure system;
        std::optional<OpenFailure> builtIn;  // none: it plays the clip
        const char* message;
    };
    const Case cases[] = {
        {"neither reads the file", failureAt(OpenStep::File, 5, "Access denied"), failureAt(OpenStep::File, 2),
         "Error opening file /clips/a.avi\nerror: Access denied"},
        {"neither decodes", failureAt(OpenStep::Decoder, 0, "", kMjpg), failureAt(OpenStep::Decoder),
         "Error : can't find a RGB decompressor for this format ( MJPG )"},
        {"built-in fails elsewhere in for the decoder", failureAt(OpenStep::Decoder, 0, "", kMjpg),
         failureAt(OpenStep::VideoStream), "Error : can't find a RGB decompressor for this format ( MJPG )"},
        {"built-in read the file the system could not", failureAt(OpenStep::File, 5, "Access denied"),
         failureAt(OpenStep::NoFrames), "Error: no frames in avi file"},
        {"system fails at another step", failureAt(OpenStep::StreamInfo), std::nullopt,
         "Error: can't retrieve infos from video stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        platform.builtIn.log = {};
        system().failure = c.system;
        builtIn().failure = c.builtIn;
        const size_t shownBefore = platform.messagesFake.errors().size();
        play();
        const std::vector<std::string> shown = platform.messagesFake.errors();
        EXPECT_EQ(std::vector<std::string>(shown.begin() + shownBefore, shown.end()), std::vector<std::string>{c.message});
        EXPECT_FALSE(effect->playbackState().clipOpen);
        EXPECT_FALSE(platform.log.anythingOpen);
        EXPECT_FALSE(platform.builtIn.log.anythingOpen);
        if (!c.builtIn) {
            EXPECT_TRUE(platform.builtIn.log.opened.empty());
        }
    }
}

}  // namespace
