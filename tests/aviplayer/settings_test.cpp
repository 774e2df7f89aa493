// The effect object and its stored record: names, a new instance, saving and loading blocks, key chroma.
#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "tests/aviplayer/player_fixture.h"

namespace {

using Block = std::vector<unsigned char>;

// Copies the four bytes out because a field inside a byte block can't be read portably through an
// int32_t pointer. The value comes in the host's byte order, and offset + 4 must not pass the end
// of the block, which is not checked.
int32_t wordAt(const Block& block, size_t offset) {
    int32_t value;
    std::memcpy(&value, block.data() + offset, 4);
    return value;
}

// Works on the stored record as raw bytes, so the tests below address fields by their byte offset.
// Moving a field in the record breaks these offsets along with every block already saved.
class PlayerSettings : public PlayerFixture {
protected:
    // Saves into a buffer 16 bytes too long and filled with 0xEE, then trims it to the record so
    // that whole blocks can be compared with ==.
    Block save() {
        Block block(kSettingsBytes + 16, 0xEE);
        EXPECT_EQ(effect->saveSettings(block.data()), kSettingsBytes);
        EXPECT_EQ(block[kSettingsBytes], 0xEE);  // nothing written beyond the record
        block.resize(kSettingsBytes);
        return block;
    }
    // Passes the block's own size on, which lets a test hand in a record that is too short or too
    // long. The block is taken by value, so the caller's copy stays as it was for a later
    // comparison.
    void load(Block block) { effect->loadSettings(block.data(), static_cast<int>(block.size())); }
};

TEST_F(PlayerSettings, EffectCarriesItsNames) {
    effect = std::make_unique<AviPlayerEffect>(platform);
    EXPECT_STREQ(kPlayerDisplayName, "ORB AVI PLAYER");
    EXPECT_STREQ(effect->effectId(), "Orbital Studio / Avi Player");
    EXPECT_EQ(std::strlen(effect->effectId()) + 1, 28u);  // what the factory copies
    EXPECT_EQ(effect->openConfigWindow(nullptr, nullptr), nullptr);  // no settings window on this platform
}

// The Windows platform makes its lock and video library without throwing: an instance lacking either is never
// handed out (the module's factory answers null for the bad_alloc).
TEST_F(PlayerSettings, NoInstanceIsMadeWithoutItsLockOrItsVideoLibrary) {
    platform.noMemoryForLock = true;
    // The braces matter: with parentheses the statement would declare a variable called platform
    // instead of building an effect from the fixture's.
    EXPECT_THROW(AviPlayerEffect{platform}, std::bad_alloc);
    platform.noMemoryForLock = false;
    platform.noMemoryForLibrary = true;
    EXPECT_THROW(AviPlayerEffect{platform}, std::bad_alloc);
    platform.noMemoryForLibrary = false;
    EXPECT_NO_THROW(AviPlayerEffect{platform});
}

TEST_F(PlayerSettings, NewInstanceDrawsNothingAndStopsItsLibraryOnce) {
    addClips({"a.avi"});
    effect = std::make_unique<AviPlayerEffect>(platform);
    frame = hostFrame(4, 2, 0x00123456);
    EXPECT_EQ(render(1), 0);
    EXPECT_EQ(frame, hostFrame(4, 2, 0x00123456));
    // Destroying the effect is what stops its library, so this has to come before the count of
    // stopped libraries is read.
    effect.reset();
    EXPECT_EQ(platform.log.librariesStarted, 1);
    EXPECT_EQ(platform.log.librariesStopped, 1);
    EXPECT_TRUE(platform.log.opened.empty());
}

TEST_F(PlayerSettings, NewInstanceSavesTheDefaults) {
    // The clip list should take .avi in either letter case and leave x.txt out.
    platform.filesFake.folders["/module"] = {"z.avi", "y.AVI", "x.txt"};
    effect = std::make_unique<AviPlayerEffect>(platform);
    Block expected(kSettingsBytes, 0);
    // One byte per field is enough, since these words are stored low byte first and their values
    // are below 256.
    for (size_t offset : {272, 320, 600, 616}) {  // Replace, frame skip, by loops, next
        expected[offset] = 1;
    }
    expected[288] = 27;   // adjust level
    expected[308] = 255;  // key colour: pure blue
    expected[612] = 30;   // change every
    std::memcpy(&expected[324], "/module/", 8);
    EXPECT_EQ(save(), expected);
    EXPECT_EQ(effect->clipNames(), (std::vector<std::string>{"y.AVI", "z.avi"}));
    EXPECT_EQ(effect->playbackState().keyChroma.i, -81855);
    EXPECT_EQ(effect->playbackState().keyChroma.q, 79305);
}

TEST_F(PlayerSettings, SavedBlockLoadsBackByteForByte) {
    addClips({"a.avi", "b.avi"});
    effect = std::make_unique<AviPlayerEffect>(platform);
    Block block(kSettingsBytes);
    // Multiplying by 7, which is odd, gives 256 neighbouring bytes 256 different values (i = 36
    // gives 255, i = 37 wraps to 6). A field that was shifted, swapped or tidied up on loading
    // would therefore show in the comparison.
    for (size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<unsigned char>(i * 7 + 3);
    }
    // Both text fields are cleared first, so each name ends in a zero and the bytes behind it are
    // known.
    std::memset(&block[0], 0, kClipTextBytes);
    std::strcpy(reinterpret_cast<char*>(&block[0]), "b.avi");
    std::memset(&block[324], 0, kClipTextBytes);
    std::strcpy(reinterpret_cast<char*>(&block[324]), "/clips");
    load(block);
    EXPECT_EQ(save(), block);
    EXPECT_TRUE(effect->playbackState().clipOpen);
    EXPECT_EQ(effect->playbackState().selectedClip, 1);
}

TEST_F(PlayerSettings, OversizedBlockZeroesTheRecord) {
    addClips({"a.avi"});
    effect = std::make_unique<AviPlayerEffect>(platform);
    effect->chooseFolder("/clips");
    // One byte too many is enough: no prefix of the block is taken, so 0x41 must appear nowhere in
    // the saved record.
    load(Block(kSettingsBytes + 1, 0x41));
    Block expected(kSettingsBytes, 0);
    std::memcpy(&expected[324], "/module/", 8);  // a folder that is no directory falls back to the module's
    EXPECT_EQ(save(), expected);
    // The key colour is zeroed with the rest, and black has no chroma; the default blue's pair
    // must not linger.
    EXPECT_EQ(effect->playbackState().keyChroma.i, 0);
    EXPECT_EQ(effect->playbackState().keyChroma.q, 0);
    EXPECT_TRUE(platform.log.opened.empty());
}

TEST_F(PlayerSettings, ShortBlockReplacesOnlyThePrefixItReaches) {
    effect = std::make_unique<AviPlayerEffect>(platform);
    const Block before = save();
    // The block ends at byte 300, on a field boundary: the word at 296 is the last one replaced,
    // and everything from 300 on, the folder at 324 included, must keep its earlier value.
    Block block(300, 0);
    std::memset(&block[260], 0x7F, 40);
    load(block);
    const Block after = save();
    EXPECT_EQ(wordAt(after, 296), 0x7F7F7F7F);  // lumaBlackThreshold, the last field reached
    EXPECT_EQ(wordAt(after, 260), 0x7F7F7F7F);
    EXPECT_EQ(Block(after.begin() + 300, after.end()), Block(before.begin() + 300, before.end()));
}

// Where names are case-sensitive the folder's spelling is the one that opens the file, and it is stored; elsewhere
// the user's spelling is kept, so that a block saved again stays as written.
TEST_F(PlayerSettings, LoadedNameSelectsItsClipInAnyLetterCase) {
    for (const bool caseSensitive : {true, false}) {
        SCOPED_TRACE(caseSensitive ? "case-sensitive names" : "names without case");
        platform.filesFake.caseSensitive = caseSensitive;
        addClips({"a.avi", "b.avi", "c.avi"});
        if (!caseSensitive) {
            platform.clips["/clips/B.AVI"] = platform.clips["/clips/b.avi"];  // the same file, as such a system opens it
        }
        // Both passes share one platform, so the first pass's opening must be forgotten before the
        // second is compared with a list of exactly one path.
        platform.log.opened.clear();
        effect = std::make_unique<AviPlayerEffect>(platform);
        Block block(kSettingsBytes, 0);
        std::strcpy(reinterpret_cast<char*>(&block[0]), "B.AVI");
        std::strcpy(reinterpret_cast<char*>(&block[324]), "/clips");
        block[260] = 1;
        load(block);
        EXPECT_EQ(effect->playbackState().selectedClip, 1);
        EXPECT_TRUE(effect->playbackState().clipOpen);
        const std::string spelling = caseSensitive ? "b.avi" : "B.AVI";
        EXPECT_EQ(platform.log.opened, std::vector<std::string>{"/clips/" + spelling});
        EXPECT_EQ(std::string(effect->settings().clipName), spelling);
    }
}

TEST_F(PlayerSettings, MissingFolderFallsBackToTheModuleFolder) {
    platform.filesFake.folders["/module"] = {"m.avi"};
    effect = std::make_unique<AviPlayerEffect>(platform);
    Block block(kSettingsBytes, 0);
    // The fake file system has no such folder. The fallback is stored with a closing slash,
    // although the fake lists it as /module.
    std::strcpy(reinterpret_cast<char*>(&block[324]), "/gone");
    load(block);
    EXPECT_STREQ(effect->settings().clipFolder, "/module/");
    EXPECT_EQ(effect->clipNames(), std::vector<std::string>{"m.avi"});
}

TEST_F(PlayerSettings, TextFieldsWithoutAZeroReadAsEmpty) {
    addClips({"a.avi"});
    // Opens a.avi before the load; this is the one opening counted at the end.
    play();
    Block block(kSettingsBytes, 0);
    std::memset(&block[0], 'a', kClipTextBytes);    // a name that never ends
    std::memset(&block[324], '/', kClipTextBytes);  // a folder that never ends
    load(block);
    const AviPlayerSettings settings = effect->settings();
    EXPECT_STREQ(settings.clipFolder, "/module/");  // no folder: the module's own
    // The length is given explicitly because the stored name has no zero, and reading it as a C
    // string would run past the field.
    EXPECT_EQ(std::string(settings.clipName, kClipTextBytes), std::string(kClipTextBytes, 'a'));  // kept as stored
    EXPECT_EQ(platform.log.opened.size(), 1u);  // no name: nothing opened, the clip plays on
    EXPECT_TRUE(effect->playbackState().clipOpen);
    EXPECT_TRUE(platform.messagesFake.errors().empty());
}

TEST_F(PlayerSettings, LoadedNameTheFolderLacksKeepsTheOpenClip) {
    addClips({"a.avi"});
    play();
    // A block of only the name's length stops short of the folder field, so the search for
    // gone.avi happens in the folder already chosen.
    Block block(kClipTextBytes, 0);
    std::strcpy(reinterpret_cast<char*>(&block[0]), "gone.avi");
    load(block);
    EXPECT_TRUE(effect->playbackState().clipOpen);
    EXPECT_EQ(platform.log.opened.size(), 1u);
}

// A colour as 0x00RRGGBB and the chroma pair expected for it.
struct ChromaCase {
    uint32_t color;
    int32_t i;
    int32_t q;
};

TEST_F(PlayerSettings, KeyChromaFollowsTheKeyColour) {
    effect = std::make_unique<AviPlayerEffect>(platform);
    // The pairs fit i = 596R - 275G - 321B and q = 212R - 523G + 311B. Red gives 596 * 255 =
    // 151980 and 212 * 255 = 54060. Each set of weights adds up to zero, so black, grey and white
    // all give 0, 0. The last row is pure green with a top byte of 0xAB, which must not count.
    const ChromaCase cases[] = {{0x00FF0000, 151980, 54060}, {0x000000FF, -81855, 79305},
                                {0x00000000, 0, 0},          {0x00808080, 0, 0},
                                {0x00FFFFFF, 0, 0},          {0xAB00FF00, -70125, -133365}};
    for (const ChromaCase& c : cases) {
        // 312 bytes reach just past the colour at 308, so nothing behind it is replaced.
        Block block(312, 0);
        std::memcpy(&block[308], &c.color, 4);
        load(block);
        EXPECT_EQ(effect->playbackState().keyChroma.i, c.i) << std::hex << c.color;
        EXPECT_EQ(effect->playbackState().keyChroma.q, c.q) << std::hex << c.color;
        // By the same weights this colour has the pair -917, 99, unlike any row, so the second
        // call has to bring the expected pair back.
        effect->setKeyColor(0x00010203);
        effect->setKeyColor(c.color);
        EXPECT_EQ(effect->playbackState().keyChroma.i, c.i);
        EXPECT_EQ(effect->playbackState().keyChroma.q, c.q);
    }
}

TEST_F(PlayerSettings, WindowOperationsResetTheirCounters) {
    addClips({"a.avi"});
    play(0, [](AviPlayerSettings& s) {
        s.autoChange = 1;
        // Far above the two loops counted below, so no change of clip resets the counters before
        // the window operations do.
        s.changeEvery = 300;
        s.speed = 110;
        s.blendReplace = 0;
        s.blendBeatAdditive = 1;
    });
    for (int call = 0; call < 250; ++call) {
        render(1);
    }
    // Moves the clock on after the last render, so a start time equal to the present one can only
    // come from the operations below.
    advanceClock(777);
    PlaybackState state = effect->playbackState();
    EXPECT_EQ(state.loopCount, 2);
    EXPECT_GT(state.beatCount, 0);
    EXPECT_GT(state.beatBoostLeft, 0);

    // Setting the level ends a beat boost still under way.
    effect->setAdjustLevel(30);
    EXPECT_EQ(effect->playbackState().beatBoostLeft, 0);
    EXPECT_EQ(effect->settings().adjustLevel, 30);

    // Choosing a criterion clears the beat count but leaves the loops counted so far, and switches
    // the former criterion off.
    effect->chooseCriterion(ChangeCriterion::Beats);
    state = effect->playbackState();
    EXPECT_EQ(state.beatCount, 0);
    EXPECT_EQ(state.loopCount, 2);
    EXPECT_EQ(effect->settings().changeByLoops, 0);
    EXPECT_EQ(effect->settings().changeByBeats, 1);

    // Switching automatic change off clears the loop count too and restarts the clip's time from
    // now.
    effect->setAutoChange(false);
    state = effect->playbackState();
    EXPECT_EQ(state.loopCount, 0);
    EXPECT_EQ(state.clipStartTime, platform.clockFake.now.load());
    EXPECT_EQ(effect->settings().autoChange, 0);
}

}  // namespace
