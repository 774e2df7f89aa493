// The clip list: its order, the choice by name, the folder's limits, and a folder chosen in the window.
#include <gtest/gtest.h>

#include "aviplayer/clip_list.h"
#include "tests/aviplayer/player_fixture.h"

namespace {

using Names = std::vector<std::string>;

// Checks how ClipList orders, cuts and searches names, and how AviPlayerEffect carries such a list
// when the user picks a folder. The ClipList tests feed a listing to rebuild and read the result
// back by index, mostly through this helper. The ClipFolder tests fill a fake folder first, then
// call chooseFolder and watch selection, stored name and the log of opened clips, since picking a
// folder changes the list without opening a clip.
Names sorted(const Names& listed) {
    auto list = std::make_unique<ClipList>();
    list->rebuild(listed);
    Names names;
    for (int i = 0; i < list->count(); ++i) {
        names.emplace_back(list->name(i));
    }
    return names;
}

TEST(ClipList, SortsIgnoringCaseByByteValueAndKeepsEqualNamesInListingOrder) {
    EXPECT_EQ(sorted({"b.avi", "A.AVI", "c.Avi"}), (Names{"A.AVI", "b.avi", "c.Avi"}));
    // '_' is 0x5F, between 'Z' (0x5A) and 'a' (0x61), so this order holds only if letters are
    // folded to lower case; folding to upper case would put it last.
    EXPECT_EQ(sorted({"a.avi", "_x.avi"}), (Names{"_x.avi", "a.avi"}));     // '_' before every letter
    EXPECT_EQ(sorted({"a.avi", "9.avi", "Z.avi"}), (Names{"9.avi", "a.avi", "Z.avi"}));
    EXPECT_EQ(sorted({"ab.avi", "a.avi", "a"}), (Names{"a", "a.avi", "ab.avi"}));  // a prefix first
    EXPECT_EQ(sorted({"X.avi", "x.avi", "X.AVI"}), (Names{"X.avi", "x.avi", "X.AVI"}));
    EXPECT_EQ(sorted({"x.avi", "X.avi"}), (Names{"x.avi", "X.avi"}));
    // 0xE9 is 233 and sorts after 'z' (122); compared as signed char it would be -23 and come
    // first.
    EXPECT_EQ(sorted({"\xE9.avi", "z.avi"}), (Names{"z.avi", "\xE9.avi"}));  // unsigned bytes
}

TEST(ClipList, TakesTheFirst2500NamesListed) {
    Names listed;
    for (int i = 2599; i >= 0; --i) {
        // Adding 10000 gives every name five digits, so byte order equals numeric order.
        listed.push_back("clip" + std::to_string(10000 + i) + ".avi");
    }
    const Names names = sorted(listed);
    ASSERT_EQ(names.size(), 2500u);
    // The cut comes before the sort: sorting all 2600 first would leave clip10000.avi in front.
    EXPECT_EQ(names.front(), "clip10100.avi");  // 12599 down to 10100 were listed first
    EXPECT_EQ(names.back(), "clip12599.avi");
}

TEST(ClipList, FindsTheLastEntryEqualIgnoringCase) {
    auto list = std::make_unique<ClipList>();
    list->rebuild({"a.avi", "B.avi", "b.AVI", "c.avi"});
    // Sorted, the two equal names stand at 1 and 2, and the higher index wins.
    EXPECT_EQ(list->findLast("b.avi"), 2);
    EXPECT_EQ(list->findLast("d.avi"), -1);
}

TEST(ClipList, ExtensionIsTheTextAfterTheLastFullStop) {
    EXPECT_TRUE(hasAviExtension("clip.AVI"));
    EXPECT_TRUE(hasAviExtension("a.b.aVi"));
    EXPECT_FALSE(hasAviExtension("clip.avi.txt"));
    EXPECT_FALSE(hasAviExtension("clip"));
    EXPECT_FALSE(hasAviExtension("clip.avix"));
}

class ClipFolder : public PlayerFixture {};

TEST_F(ClipFolder, AsksThePlatformForAtMost2500Names) {
    Names many;
    for (int i = 0; i < 2600; ++i) {
        many.push_back(std::to_string(i) + ".avi");
    }
    platform.filesFake.folders["/many"] = many;
    effect = std::make_unique<AviPlayerEffect>(platform);
    ASSERT_TRUE(effect->chooseFolder("/many"));
    EXPECT_EQ(effect->playbackState().clipCount, 2500);
}

// Starts on clip 1, so the reset to 0 is visible.
TEST_F(ClipFolder, ChosenFolderReplacesTheListAndSelectsItsFirstClip) {
    addClips({"a.avi", "b.avi"});
    platform.filesFake.folders["/other"] = {"y.avi", "x.avi", "z.avi"};
    play(1, [](AviPlayerSettings& s) {
        s.autoChange = 1;
        s.changeByBeats = 1;
        s.changeEvery = 1;
    });
    EXPECT_FALSE(effect->chooseFolder("/clips"));  // the same folder: nothing changes
    EXPECT_EQ(effect->playbackState().selectedClip, 1);
    EXPECT_FALSE(effect->chooseFolder(""));
    EXPECT_FALSE(effect->chooseFolder("/" + std::string(259, 'x')));  // 260 characters do not fit the record
    EXPECT_STREQ(effect->settings().clipFolder, "/clips");

    ASSERT_TRUE(effect->chooseFolder("/other"));
    EXPECT_EQ(effect->clipNames(), (Names{"x.avi", "y.avi", "z.avi"}));
    EXPECT_EQ(effect->playbackState().selectedClip, 0);
    EXPECT_STREQ(effect->settings().clipName, "x.avi");
    EXPECT_EQ(platform.log.opened.size(), 1u);  // nothing opened: the playing clip goes on
    EXPECT_TRUE(effect->playbackState().clipOpen);

    platform.clips["/other/y.avi"] = platform.clips["/clips/a.avi"];
    // Next after 0 is 1, y.avi; had the old selection 1 been kept, this beat would have opened
    // z.avi.
    render(1);  // the next change counts on from clip 0
    EXPECT_EQ(platform.log.opened.back(), "/other/y.avi");
}

TEST_F(ClipFolder, FolderWithoutClipsEmptiesTheListAndKeepsTheName) {
    addClips({"a.avi"});
    platform.filesFake.folders["/empty"] = {"notes.txt"};
    play();
    ASSERT_TRUE(effect->chooseFolder("/empty"));
    EXPECT_EQ(effect->playbackState().clipCount, 0);
    // With an empty list 0 is not a valid row, so chooseClip has to check its argument against the
    // count.
    EXPECT_EQ(effect->playbackState().selectedClip, 0);
    EXPECT_STREQ(effect->settings().clipName, "a.avi");
    EXPECT_TRUE(effect->playbackState().clipOpen);
    effect->chooseClip(0);  // no such row
    EXPECT_EQ(platform.log.opened.size(), 1u);
}

}  // namespace
