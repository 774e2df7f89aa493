// The system's video library first, the built-in one for what it cannot play: which library plays a clip, and
// the messages when neither can.
#include <gtest/gtest.h>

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
    // Refusing the player's format but offering its own default still counts as the system's decompressor.
    for (bool acceptsWanted : {true, false}) {
        SCOPED_TRACE(acceptsWanted);
        system().acceptsWanted = acceptsWanted;
        play();
        ASSERT_TRUE(effect->playbackState().clipOpen);
        EXPECT_EQ(shownColour(), kSystemColour);
        EXPECT_TRUE(platform.builtIn.log.opened.empty());
        EXPECT_TRUE(platform.messagesFake.errors().empty());
    }
}

TEST_F(FallbackLibrary, BuiltInLibraryPlaysWhenTheSystemCannot) {
    struct Case {
        const char* name;
        void (*refuse)(FakeClip&);
    };
    const Case cases[] = {
        {"file not openable", [](FakeClip& c) { c.openError = 5; }},
        {"no decompressor", [](FakeClip& c) { c.acceptsWanted = c.acceptsDefault = false; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.refuse(system());
        platform.builtIn.log = {};
        play();
        ASSERT_TRUE(effect->playbackState().clipOpen);
        EXPECT_EQ(shownColour(), kBuiltInColour);
        EXPECT_TRUE(platform.messagesFake.errors().empty());
        EXPECT_FALSE(platform.log.anythingOpen);  // the system's library let go of the file
        // Asked the way the player asks any library: its own format first.
        EXPECT_EQ(platform.builtIn.log.decoderWanted, std::vector<bool>{true});
        EXPECT_EQ(platform.builtIn.log.wanted.at(0).bitCount, 24);
        effect.reset();
        EXPECT_FALSE(platform.builtIn.log.anythingOpen);
    }
}

TEST_F(FallbackLibrary, MessagesAreTheSystemsWhenNeitherPlaysTheClip) {
    system().openError = 5;
    system().errorText = "Access denied";
    builtIn().openError = 2;
    play();
    system() = solidClip(100, 4, 2, [](int32_t) { return kSystemColour; });
    system().acceptsWanted = system().acceptsDefault = false;
    system().codec = 'M' | 'J' << 8 | 'P' << 16 | uint32_t{'G'} << 24;
    builtIn().openError = 0;
    builtIn().acceptsWanted = builtIn().acceptsDefault = false;
    play();
    EXPECT_EQ(platform.messagesFake.errors(),
              (std::vector<std::string>{"Error opening file /clips/a.avi\nerror: Access denied",
                                        "Error : can't find a RGB decompressor for this format ( MJPG )"}));
    EXPECT_FALSE(effect->playbackState().clipOpen);
    EXPECT_FALSE(platform.log.anythingOpen);
    EXPECT_FALSE(platform.builtIn.log.anythingOpen);
}

}  // namespace
