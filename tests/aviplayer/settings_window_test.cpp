// The settings window's controller on a fake view: what the controls show and what each action writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "aviplayer/clip_list.h"
#include "aviplayer/player_settings_controller.h"
#include "aviplayer/player_window_ids.h"
#include "tests/aviplayer/player_fixture.h"

namespace {

// Controls as a toolkit keeps them: sliders clamp to their range, the list sorts its rows as it is told to.
class FakeSettingsView : public PlayerSettingsView {
public:
    void setCheck(int control, bool checked) override { checks[control] = checked; }
    // Reading through operator[] makes a box that was never set count as unchecked and leaves an
    // entry for it, so an untouched control needs no setup.
    bool isChecked(int control) override { return checks[control]; }
    void setSliderRange(int control, int lowest, int highest) override {
        ranges[control] = {lowest, highest};
    }
    void setSliderPosition(int control, int position) override {
        // The range has to be set before the position, because at() throws for a slider without
        // one. A position outside is pulled to the nearer end: 99 in the range 2 to 53 is kept as
        // 53.
        const auto range = ranges.at(control);
        positions[control] = std::clamp(position, range.first, range.second);
    }
    // This throws for a slider that was never positioned, so a read before the window is
    // initialised fails the test instead of yielding 0.
    int sliderPosition(int control) override { return positions.at(control); }
    void setCaption(int control, const std::string& text) override { captions[control] = text; }
    void setButtonImage(int control, int image) override { images[control] = image; }
    int addListRow(const std::string& text) override {
        // upper_bound places a new row behind rows that compare equal, so names that
        // compareClipNames treats as the same keep the order in which they were added. The
        // returned row can shift when a later name is inserted before it.
        const auto place = std::upper_bound(rows.begin(), rows.end(), text, [](const std::string& a, const std::string& b) {
            return compareClipNames(a.c_str(), b.c_str()) < 0;
        });
        const int row = static_cast<int>(place - rows.begin());
        rows.insert(place, text);
        return row;
    }
    void selectListRow(int row) override { selectedRow = row; }
    int selectedListRow() override { return selectedRow; }
    // With no selection the row is -1, which becomes a huge index after the cast, and at() throws.
    // A caller must test for a selection before it asks for the text.
    std::string listRowText(int row) override { return rows.at(static_cast<size_t>(row)); }
    int listRowCount() override { return static_cast<int>(rows.size()); }
    void emptyList() override {
        rows.clear();
        // Emptying the list also drops the selection, so a caller that refills the list has to
        // select a row again.
        selectedRow = -1;
    }
    void repaintSwatch() override { ++swatchRepaints; }
    // The order inside matters. The offered colours are copied before slot 0 is changed, and the
    // hook runs before the answer is returned, so a test can destroy the instance between the
    // chooser's opening and its result. Slot 0 is changed even when the chooser is cancelled.
    std::optional<uint32_t> chooseColor(uint32_t initial, CustomColors& customColors) override {
        chooserStartedAt = initial;
        offeredCustomColors = customColors;
        customColors[0] = 0x00ABCDEFu;  // the user keeps a colour
        duringDialog();
        return chosenColor;
    }
    // The start folder is recorded first, so an empty browserStartedAt after a click shows that
    // the browser never opened. The unnameable flag travels beside the folder, and a test can set
    // it without giving any path.
    BrowsedFolder browseFolder(const std::string& startFolder) override {
        browserStartedAt = startFolder;
        duringDialog();
        return {chosenFolder, chosenFolderUnnameable};
    }
    void showMessage(const std::string& caption, const std::string& text) override {
        // The message is stored before the hook runs, so it can still be checked when the hook
        // destroys the instance.
        messages.emplace_back(caption, text);
        duringDialog();
    }

    std::map<int, bool> checks;
    std::map<int, std::pair<int, int>> ranges;
    std::map<int, int> positions;
    std::map<int, std::string> captions;
    std::map<int, int> images;
    std::vector<std::string> rows;
    // -1 stands for no selected row.
    int selectedRow = -1;
    // A count and not a flag, so that a test can tell one repaint from two.
    int swatchRepaints = 0;
    // An empty value is the cancelled chooser, which is the default of a new view.
    std::optional<uint32_t> chosenColor;
    uint32_t chooserStartedAt = 0;
    CustomColors offeredCustomColors{};
    // Empty means the browser was cancelled. A present but empty string is a separate answer, and
    // the controller has to ignore it as well.
    std::optional<std::string> chosenFolder;
    bool chosenFolderUnnameable = false;
    std::string browserStartedAt;
    // What happens elsewhere while a chooser, the browser or a message is open.
    std::function<void()> duringDialog = [] {};
    std::vector<std::pair<std::string, std::string>> messages;
};

// These three are the notification codes passed to onCommand beside the control. The clip list
// acts on kSelectionChanged and ignores kTextEdited.
constexpr int kClicked = 0;
constexpr int kSelectionChanged = 1;
constexpr int kTextEdited = 5;
// An invented handle. The tests use it to tell this window from another one and to compare it with
// the announced windows.
WindowHandle const kWindow = reinterpret_cast<WindowHandle>(0x1234);

// Joins one instance, one fake view and one controller. The view and the custom colours are
// declared before the controller that was given them, so they are destroyed after it. The instance
// itself belongs to the base fixture, which lets a test destroy it while the window lives on.
class SettingsWindow : public PlayerFixture {
protected:
    // A new instance on the module's own folder and its window opened.
    void openNew(const std::vector<std::string>& moduleClips = {"b.avi", "A.avi", "c.AVI"}) {
        // The folder must be listed before the instance and its window are created below, because
        // the window fills its rows from it when it opens.
        platform.filesFake.folders["/module"] = moduleClips;
        for (const std::string& name : moduleClips) {
            // The double slash is intended: the instance's default folder is "/module/", and
            // opening a clip adds another slash before the name, giving "/module//b.avi".
            platform.clips["/module//" + name] = solidClip(100, 4, 2, [](int32_t i) { return uint32_t(i); });
        }
        // Assigning here destroys the former instance, unless a test has moved it elsewhere first.
        effect = std::make_unique<AviPlayerEffect>(platform);
        openWindow();
    }
    // Opened as the host opens it: the controller holds the link the instance made for its window.
    void openWindow() {
        // The same view object is reset, not replaced, so marks, messages and answers from an
        // earlier window are gone. Answers and hooks must therefore be set after this call. The
        // custom colours are kept on purpose, since they outlive a window.
        view = FakeSettingsView();
        // This call has to come before the controller is built, because it makes the instance
        // leave its link in platform.windowLink, which the next line reads.
        effect->openConfigWindow(nullptr, nullptr);
        controller = std::make_unique<PlayerSettingsController>(platform.windowLink, view, customColors);
        controller->initialise(kWindow);
    }
    void click(int control) {
        // The test depends on the order of the control ids: ids up to IDC_ORDER_RANDOM get a mark,
        // except the pause button. The same upper bound closes the last radio group, which below
        // is only tested for starting at IDC_ORDER_NEXT.
        if (control != IDC_PAUSE && control < IDC_ORDER_RANDOM + 1) {
            // Automatic boxes and radio buttons set their mark before the window hears of the click.
            const bool radio = control == IDC_BLEND_REPLACE || control == IDC_BLEND_ADDITIVE ||
                               control == IDC_BLEND_HALF || control == IDC_BLEND_BEAT_ADDITIVE ||
                               control == IDC_BLEND_ADJUSTABLE || (control >= IDC_BY_BEATS && control <= IDC_BY_SECONDS) ||
                               control >= IDC_ORDER_NEXT;
            // A radio button is marked whatever its state was, while a check box flips. The
            // neighbours of a radio button are not cleared here, so after a click on
            // IDC_BLEND_HALF this helper leaves an earlier mark of its group standing.
            view.checks[control] = radio ? true : !view.checks[control];
        }
        controller->onCommand(control, kClicked);
    }
    void slide(int control, int position) {
        // The position passes through the view's clamping first, so the controller reads what a
        // real slider could show and not the raw argument.
        view.setSliderPosition(control, position);
        controller->onSlider(control);
    }
    // Returned by value, so a result kept as "before" does not follow later edits and can be
    // compared with a new one.
    AviPlayerSettings stored() { return effect->settings(); }
    std::string clipName() { return effect->settings().clipName; }

    FakeSettingsView view;
    CustomColors customColors{};
    std::unique_ptr<PlayerSettingsController> controller;
};

TEST_F(SettingsWindow, ANewInstanceShowsItsDefaults) {
    openNew();
    EXPECT_FALSE(view.checks[IDC_ENABLED]);
    // One button from each of the three radio groups is on by default: replace, by loops and next.
    for (int control : {IDC_BLEND_REPLACE, IDC_BY_LOOPS, IDC_ORDER_NEXT}) {
        EXPECT_TRUE(view.checks[control]) << control;
    }
    for (int control : {IDC_BLEND_ADDITIVE, IDC_BLEND_HALF, IDC_BLEND_BEAT_ADDITIVE, IDC_BLEND_ADJUSTABLE,
                        IDC_BY_BEATS, IDC_BY_SECONDS, IDC_ORDER_PREVIOUS, IDC_ORDER_RANDOM, IDC_AUTO_CHANGE,
                        IDC_CHROMA_KEY, IDC_LUMA_BLACK, IDC_LUMA_WHITE}) {
        EXPECT_FALSE(view.checks[control]) << control;
    }
    const std::map<int, std::pair<int, int>> ranges = {
        {IDC_LUMA_BLACK_THRESHOLD, {0, 256}}, {IDC_LUMA_WHITE_THRESHOLD, {0, 256}}, {IDC_ADJUST_LEVEL, {2, 53}},
        {IDC_SPEED, {-200, 110}}, {IDC_FRAME_SKIP, {1, 9}}, {IDC_CHROMA_TOLERANCE, {0, 384}},
        {IDC_CHANGE_EVERY, {1, 300}}};
    // Comparing the whole map also fails on a missing slider or an additional one, which single
    // lookups would not show.
    EXPECT_EQ(view.ranges, ranges);
    const std::map<int, int> positions = {{IDC_LUMA_BLACK_THRESHOLD, 0}, {IDC_LUMA_WHITE_THRESHOLD, 0},
                                          {IDC_ADJUST_LEVEL, 27}, {IDC_SPEED, 0}, {IDC_FRAME_SKIP, 1},
                                          {IDC_CHROMA_TOLERANCE, 0}, {IDC_CHANGE_EVERY, 30}};
    EXPECT_EQ(view.positions, positions);
    EXPECT_EQ(controller->swatchColor(), 0x00FF0000u);  // blue, as the platform paints it
    EXPECT_EQ(view.captions[IDC_BY_LOOPS], "30 loops");
    EXPECT_EQ(view.captions[IDC_BY_BEATS], "30 beats");
    EXPECT_EQ(view.captions[IDC_BY_SECONDS], "30 seconds");
    const std::map<int, int> images = {{IDC_FOLDER, IDB_FOLDER}, {IDC_REWIND, IDB_REWIND}, {IDC_PAUSE, IDB_PAUSE}};
    EXPECT_EQ(view.images, images);
    // The folder lists b.avi first, so this order comes from the sorting and not from the folder.
    EXPECT_EQ(view.rows, (std::vector<std::string>{"A.avi", "b.avi", "c.AVI"}));
    EXPECT_EQ(view.selectedRow, -1);
}

TEST_F(SettingsWindow, TheStoredClipIsSelectedWhateverItsLetterCase) {
    openNew();
    // The record is edited directly and the window is opened again afterwards, because the
    // selection is made when the window is initialised. The 5 is the length of "B.AVI".
    effect->editSettings([](AviPlayerSettings& s) { setTextField(s.clipName, "B.AVI", 5); });
    openWindow();
    // The rows are A.avi, b.avi and c.AVI, so the stored "B.AVI" has to match row 1 although no
    // letter has the same case.
    EXPECT_EQ(view.selectedRow, 1);
}

TEST_F(SettingsWindow, StoredValuesBeyondASlidersRangeShowAtTheNearerEndAndStayStored) {
    openNew();
    // Each value lies outside its slider: 99 is above 53, -500 is below -200 and 0 is below 1.
    effect->editSettings([](AviPlayerSettings& s) {
        s.adjustLevel = 99;
        s.speed = -500;
        s.changeEvery = 0;
    });
    openWindow();
    EXPECT_EQ(view.positions[IDC_ADJUST_LEVEL], 53);
    EXPECT_EQ(view.positions[IDC_SPEED], -200);
    EXPECT_EQ(view.positions[IDC_CHANGE_EVERY], 1);
    // Opening the window must not write the clamped positions back. If it did, merely looking at
    // the settings would change a stored 99 into 53.
    EXPECT_EQ(stored().adjustLevel, 99);
    EXPECT_EQ(stored().speed, -500);
    // The caption is built from the stored 0 and not from the slider, which shows 1.
    EXPECT_EQ(view.captions[IDC_BY_LOOPS], "0 loops");
}

TEST_F(SettingsWindow, CheckBoxesWriteTheirOwnFlagBothWays) {
    openNew();
    // Pairs each box with a pointer to its member, so that one loop can check them without a
    // separate test per flag.
    const std::pair<int, int32_t AviPlayerSettings::*> boxes[] = {
        {IDC_ENABLED, &AviPlayerSettings::enabled},
        {IDC_LUMA_BLACK, &AviPlayerSettings::lumaKeyBlack},
        {IDC_LUMA_WHITE, &AviPlayerSettings::lumaKeyWhite},
        {IDC_CHROMA_KEY, &AviPlayerSettings::chromaKey},
        {IDC_LUMA_BLACK_INVERT, &AviPlayerSettings::lumaBlackInvert},
        {IDC_LUMA_WHITE_INVERT, &AviPlayerSettings::lumaWhiteInvert},
        {IDC_CHROMA_INVERT, &AviPlayerSettings::chromaInvert},
        {IDC_AUTO_CHANGE, &AviPlayerSettings::autoChange}};
    for (const auto& box : boxes) {
        const AviPlayerSettings before = stored();
        click(box.first);
        AviPlayerSettings expected = before;
        // The expected record is the old one with this single flag set. Comparing the complete
        // records then also catches a click that writes to a neighbouring field.
        expected.*box.second = 1;
        const AviPlayerSettings after = stored();
        EXPECT_EQ(std::memcmp(&expected, &after, sizeof expected), 0) << box.first;
        // The second click clears the flag again, so each round of the loop starts with the
        // earlier boxes off.
        click(box.first);
        EXPECT_EQ(stored().*box.second, 0) << box.first;
    }
}

TEST_F(SettingsWindow, RadioButtonsWriteEveryFlagOfTheirGroup) {
    openNew();
    // The default is replace, so this click must set one flag and also clear another. A record
    // with two flags of a group set would be ambiguous.
    click(IDC_BLEND_ADJUSTABLE);
    AviPlayerSettings s = stored();
    EXPECT_EQ(std::vector<int32_t>({s.blendReplace, s.blendAdditive, s.blendHalf, s.blendBeatAdditive,
                                    s.blendAdjustable}),
              std::vector<int32_t>({0, 0, 0, 0, 1}));
    click(IDC_BLEND_HALF);
    s = stored();
    EXPECT_EQ(std::vector<int32_t>({s.blendReplace, s.blendAdditive, s.blendHalf, s.blendBeatAdditive,
                                    s.blendAdjustable}),
              std::vector<int32_t>({0, 0, 1, 0, 0}));
    click(IDC_ORDER_RANDOM);
    s = stored();
    EXPECT_EQ(std::vector<int32_t>({s.orderNext, s.orderPrevious, s.orderRandom}), std::vector<int32_t>({0, 0, 1}));
    click(IDC_BY_BEATS);
    s = stored();
    EXPECT_EQ(std::vector<int32_t>({s.changeByLoops, s.changeByBeats, s.changeBySeconds}),
              std::vector<int32_t>({0, 1, 0}));
}

TEST_F(SettingsWindow, CriterionButtonsAndTheAutoChangeBoxRestartTheirCounters) {
    addClips({"a.avi", "b.avi"}, 2);
    // A limit of 300 keeps an automatic change out of the way: the few beats and loops below stay
    // far under it, so a counter that returns to 0 was reset by the click.
    play(0, [](AviPlayerSettings& s) { s.changeEvery = 300; });
    openWindow();
    for (int i = 0; i < 5; ++i) {
        render(1);
        advanceClock(50);
    }
    // Five rounds of 50 ms have moved the clock 250 ms on, so a start time equal to the present
    // can only come from a restart.
    click(IDC_AUTO_CHANGE);  // on
    EXPECT_EQ(effect->playbackState().clipStartTime, platform.clockFake.now.load());
    for (int i = 0; i < 6; ++i) {
        render(1);
        advanceClock(50);
    }
    // These two checks make the zeros below meaningful, since counters that had never risen would
    // pass without any reset.
    EXPECT_GT(effect->playbackState().beatCount, 0);
    EXPECT_GT(effect->playbackState().loopCount, 0);
    click(IDC_AUTO_CHANGE);  // off
    PlaybackState state = effect->playbackState();
    EXPECT_EQ(state.beatCount, 0);
    EXPECT_EQ(state.loopCount, 0);
    EXPECT_EQ(state.clipStartTime, platform.clockFake.now.load());

    click(IDC_AUTO_CHANGE);
    // The jump separates the present from the start time set by the click before it, so the next
    // click must restart the clock itself.
    advanceClock(7777);
    click(IDC_BY_SECONDS);
    EXPECT_EQ(effect->playbackState().clipStartTime, platform.clockFake.now.load());
    render(1);
    click(IDC_BY_BEATS);
    EXPECT_EQ(effect->playbackState().beatCount, 0);
}

TEST_F(SettingsWindow, CountSliderStoresItsValueAndRelabelsTheCriteria) {
    openNew();
    // The criterion is switched to seconds first, to show that the slider relabels the two
    // unselected buttons too.
    click(IDC_BY_SECONDS);
    slide(IDC_CHANGE_EVERY, 5);
    EXPECT_EQ(stored().changeEvery, 5);
    EXPECT_EQ(view.captions[IDC_BY_LOOPS], "5 loops");
    EXPECT_EQ(view.captions[IDC_BY_BEATS], "5 beats");
    EXPECT_EQ(view.captions[IDC_BY_SECONDS], "5 seconds");
}

TEST_F(SettingsWindow, SlidersStoreTheirPositionUnscaled) {
    openNew();
    const std::pair<int, int32_t AviPlayerSettings::*> sliders[] = {
        {IDC_LUMA_BLACK_THRESHOLD, &AviPlayerSettings::lumaBlackThreshold},
        {IDC_LUMA_WHITE_THRESHOLD, &AviPlayerSettings::lumaWhiteThreshold},
        {IDC_SPEED, &AviPlayerSettings::speed},
        {IDC_CHROMA_TOLERANCE, &AviPlayerSettings::chromaTolerance},
        {IDC_FRAME_SKIP, &AviPlayerSettings::frameSkip},
        {IDC_ADJUST_LEVEL, &AviPlayerSettings::adjustLevel}};
    for (const auto& slider : sliders) {
        // The value 7 lies within the range of each slider listed, the narrowest being 1 to 9, so
        // clamping cannot alter it and the stored number must be exactly 7.
        slide(slider.first, 7);
        EXPECT_EQ(stored().*slider.second, 7) << slider.first;
    }
    // Speed is the one slider with a range below zero, so it also has to keep its sign.
    slide(IDC_SPEED, -150);
    EXPECT_EQ(stored().speed, -150);
}

TEST_F(SettingsWindow, MovingTheLevelEndsARunningBeatBoost) {
    addClips({"a.avi"});
    // The beat blend is switched on and replace off, so that the render with a beat starts a
    // boost.
    play(0, [](AviPlayerSettings& s) { s.blendBeatAdditive = 1; s.blendReplace = 0; });
    openWindow();
    render(1);
    // Without a running boost the zero expected after the slider moves would prove nothing, so the
    // test stops here if none began.
    ASSERT_GT(effect->playbackState().beatBoostLeft, 0);
    slide(IDC_ADJUST_LEVEL, 10);
    EXPECT_EQ(effect->playbackState().beatBoostLeft, 0);
    EXPECT_EQ(stored().adjustLevel, 10);
}

TEST_F(SettingsWindow, PushButtons) {
    addClips({"a.avi"});
    // Speed starts at 55 so that the reset has something to change, in the record and on the
    // slider.
    play(0, [](AviPlayerSettings& s) { s.speed = 55; });
    openWindow();
    render();
    render();
    click(IDC_REWIND);
    // -1 is the value a freshly opened clip has before its first frame.
    EXPECT_EQ(effect->playbackState().currentFrame, -1);

    click(IDC_SPEED_RESET);
    EXPECT_EQ(stored().speed, 0);
    EXPECT_EQ(view.positions[IDC_SPEED], 0);

    // The image names what the next click will do: a paused instance shows play, a running one
    // shows pause. Both directions are checked because the flag is toggled.
    click(IDC_PAUSE);
    EXPECT_EQ(stored().paused, 1);
    EXPECT_EQ(view.images[IDC_PAUSE], IDB_PLAY);
    click(IDC_PAUSE);
    EXPECT_EQ(stored().paused, 0);
    EXPECT_EQ(view.images[IDC_PAUSE], IDB_PAUSE);

    click(IDC_ABOUT);
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].first, "ORB Avi Player");
}

TEST_F(SettingsWindow, AChosenRowOpensItsClipAndNotificationsWithoutAChoiceChangeNothing) {
    addClips({"b.avi", "a.avi"});
    play(0);
    openWindow();
    ASSERT_EQ(view.rows, (std::vector<std::string>{"a.avi", "b.avi"}));
    // A selection notification can arrive with no row selected. The controller must leave the clip
    // alone then, and not ask for row -1.
    view.selectedRow = -1;
    controller->onCommand(IDC_CLIP_LIST, kSelectionChanged);
    EXPECT_EQ(clipName(), "a.avi");
    // Row 1 is now selected, but the notification is of another kind. The clip must stay a.avi
    // until the selection change itself is reported.
    view.selectedRow = 1;
    controller->onCommand(IDC_CLIP_LIST, kTextEdited);
    EXPECT_EQ(clipName(), "a.avi");
    controller->onCommand(IDC_CLIP_LIST, kSelectionChanged);
    EXPECT_EQ(clipName(), "b.avi");
    EXPECT_EQ(effect->playbackState().selectedClip, 1);
    EXPECT_EQ(platform.log.opened.back(), "/clips/b.avi");
}

TEST_F(SettingsWindow, TheKeyColourChooserStoresTheColourAndItsChroma) {
    openNew();
    view.chosenColor = 0x000000FFu;  // pure red as a platform colour
    click(IDC_KEY_SWATCH);
    // The chooser starts from the stored default blue, already converted to the platform's byte
    // order, where blue is the high byte.
    EXPECT_EQ(view.chooserStartedAt, 0x00FF0000u);
    // Platform colours and stored colours have red and blue swapped: 0x000000FF from the chooser
    // is stored as 0x00FF0000, and swatchColor turns it back.
    EXPECT_EQ(stored().keyColor, 0x00FF0000u);
    // The key's chroma must be recomputed together with the colour. For pure red these are the YIQ
    // weights of red times 1000: 255 x 596 = 151980 and 255 x 212 = 54060.
    EXPECT_EQ(effect->playbackState().keyChroma.i, 151980);
    EXPECT_EQ(effect->playbackState().keyChroma.q, 54060);
    EXPECT_EQ(controller->swatchColor(), 0x000000FFu);
    EXPECT_EQ(view.swatchRepaints, 1);

    // A cancelled chooser leaves colour and chroma as they were, yet the swatch is repainted
    // again, so the count goes from 1 to 2.
    view.chosenColor.reset();
    click(IDC_KEY_SWATCH);
    EXPECT_EQ(stored().keyColor, 0x00FF0000u);
    EXPECT_EQ(effect->playbackState().keyChroma.i, 151980);
    EXPECT_EQ(view.swatchRepaints, 2);
}

TEST_F(SettingsWindow, TheSameFolderOrACancelledBrowserChangesNothing) {
    openNew();
    // A clip is chosen first, so that listing the folder again would be noticed by the lost
    // selection or a reset index.
    view.selectedRow = 1;
    controller->onCommand(IDC_CLIP_LIST, kSelectionChanged);
    const AviPlayerSettings before = stored();
    // The three answers are the folder already in use, no answer at all, and an empty path.
    for (std::optional<std::string> answer : {std::optional<std::string>("/module/"), std::optional<std::string>(),
                                              std::optional<std::string>("")}) {
        view.chosenFolder = answer;
        click(IDC_FOLDER);
        EXPECT_EQ(view.browserStartedAt, "/module/");
        const AviPlayerSettings after = stored();
        EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
        EXPECT_EQ(view.rows, (std::vector<std::string>{"A.avi", "b.avi", "c.AVI"}));
        EXPECT_EQ(view.selectedRow, 1);
        EXPECT_EQ(effect->playbackState().selectedClip, 1);
    }
}

// A folder whose name the record's characters cannot spell (not even in a short form) is refused with a message:
// the stored path would name no folder, or another one.
TEST_F(SettingsWindow, AFolderTheRecordCannotNameIsRefusedWithAMessage) {
    openNew();
    const AviPlayerSettings before = stored();
    // Only the flag is set and no folder is given, so the refusal must be decided before the
    // missing folder is taken for a cancelled browser.
    view.chosenFolderUnnameable = true;
    click(IDC_FOLDER);
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].first, kPlayerMessageCaption);
    EXPECT_NE(view.messages[0].second.find("Rename the folder"), std::string::npos);
    const AviPlayerSettings after = stored();
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    EXPECT_EQ(view.rows, (std::vector<std::string>{"A.avi", "b.avi", "c.AVI"}));
}

TEST_F(SettingsWindow, AFolderWithoutClipsEmptiesTheListAndKeepsTheClipPlaying) {
    addClips({"a.avi", "b.avi"});
    play(1);
    openWindow();
    // The folder is not empty, but its one file is no clip and must not be listed.
    platform.filesFake.folders["/empty"] = {"notes.txt"};
    view.chosenFolder = "/empty";
    click(IDC_FOLDER);
    EXPECT_TRUE(view.rows.empty());
    // The new folder is stored while the clip's name stays, so for now the two together do not
    // name the clip that plays.
    EXPECT_EQ(std::string(stored().clipFolder), "/empty");
    EXPECT_EQ(clipName(), "b.avi");
    EXPECT_EQ(effect->playbackState().clipCount, 0);
    // With no clips the index falls back to 0, although no clip has that index. clipCount has to
    // be consulted before the index is used.
    EXPECT_EQ(effect->playbackState().selectedClip, 0);
    EXPECT_TRUE(effect->playbackState().clipOpen);
    render();
    // A frame decoded after the change shows that the old clip really plays on and is not just
    // still marked as open.
    EXPECT_FALSE(newlyDecoded().empty());
}

TEST_F(SettingsWindow, AfterAFolderChangeTheFirstAutomaticChangeOpensTheSecondClip) {
    addClips({"x.avi"});
    // These settings make each beat due for a change, so a single render with a beat is enough
    // below.
    play(0, [](AviPlayerSettings& s) {
        s.autoChange = 1;
        s.changeByLoops = 0;
        s.changeByBeats = 1;
        s.changeEvery = 1;
    });
    openWindow();
    platform.filesFake.folders["/other"] = {"Zeta.avi", "alpha.avi"};
    for (const char* name : {"Zeta.avi", "alpha.avi"}) {
        platform.clips[std::string("/other/") + name] = solidClip(10, 4, 2, [](int32_t i) { return uint32_t(i); });
    }
    view.chosenFolder = "/other";
    click(IDC_FOLDER);
    // The order ignores letter case. By character codes the capital Z would have put Zeta.avi
    // first.
    EXPECT_EQ(view.rows, (std::vector<std::string>{"alpha.avi", "Zeta.avi"}));
    EXPECT_EQ(view.selectedRow, -1);
    // Choosing a folder puts the name of its first clip in the record without opening it. The
    // index is then 0, so the next automatic change steps to 1 and opens Zeta.avi, and alpha.avi
    // is passed over.
    EXPECT_EQ(clipName(), "alpha.avi");
    EXPECT_EQ(platform.log.opened.back(), "/clips/x.avi");  // nothing opened yet
    render(1);
    EXPECT_EQ(platform.log.opened.back(), "/other/Zeta.avi");
    EXPECT_EQ(platform.messagesFake.announcements().back(), kWindow);
    // The platform's fake only records the announcement, so the test delivers it to the controller
    // by hand.
    controller->onClipChangeAnnounced();
    EXPECT_EQ(view.rows.at(static_cast<size_t>(view.selectedRow)), "Zeta.avi");
}

// The render only announces a change; the window then reads the instance's choice and selects the row that reads
// its name exactly, wherever the toolkit sorted it (here: the other way round, names differing in case only).
TEST_F(SettingsWindow, AnAnnouncedChangeSelectsTheRowThatReadsTheChosenClipsName) {
    addClips({"A.avi", "a.avi", "b.avi"});
    play(2, [](AviPlayerSettings& s) {
        s.autoChange = 1;
        s.changeByLoops = 0;
        s.changeByBeats = 1;
        s.changeEvery = 1;
    });
    openWindow();
    // After reversing, b.avi is in row 0 and the two names that differ in case have changed
    // places. Selecting by clip index, or by the first match that ignores case, would both hit a
    // wrong row.
    std::reverse(view.rows.begin(), view.rows.end());
    render(1);  // wraps round to clip 0
    ASSERT_EQ(platform.messagesFake.announcements(), std::vector<WindowHandle>{kWindow});
    controller->onClipChangeAnnounced();
    // The row is checked before it is used as an index, since -1 would become a huge number in the
    // cast.
    ASSERT_GE(view.selectedRow, 0);
    EXPECT_EQ(view.rows[static_cast<size_t>(view.selectedRow)], clipName());

    // A name the list does not hold (another folder listed meanwhile) leaves the selection alone.
    view.emptyList();
    view.addListRow("x.avi");
    // Emptying the list removed the selection, so it is set by hand to have something that must
    // remain.
    view.selectedRow = 0;
    controller->onClipChangeAnnounced();
    EXPECT_EQ(view.selectedRow, 0);
}

TEST_F(SettingsWindow, AWindowThatWentIsNoLongerAskedToShowChangesAndTheInstanceLetsItsWindowsGo) {
    addClips({"a.avi", "b.avi"});
    play(0, [](AviPlayerSettings& s) {
        s.autoChange = 1;
        s.changeByLoops = 0;
        s.changeByBeats = 1;
        s.changeEvery = 1;
    });
    openWindow();
    // A later window of another instance takes no effect on this one's record.
    WindowHandle const otherWindow = reinterpret_cast<WindowHandle>(0x5678);
    // The handle is not the one this controller was initialised with, so the link must stay and
    // the next change must still be announced.
    controller->onDestroy(otherWindow);
    render(1);
    EXPECT_EQ(platform.messagesFake.announcements().size(), 1u);
    controller->onDestroy(kWindow);
    // The second beat changes the clip from b.avi back to a.avi. With the window gone the number
    // of announcements stays at 1.
    render(1);
    EXPECT_EQ(platform.messagesFake.announcements().size(), 1u);
    EXPECT_EQ(clipName(), "a.avi");  // the change happened all the same
}

TEST_F(SettingsWindow, AWindowOutlivingItsInstanceIgnoresTheUserAndOpensNoDialog) {
    openNew();
    // The instance goes first while the controller still holds the link, so each action below has
    // to find out for itself that nobody is there any more.
    effect.reset();
    view.chosenColor = 0x000000FFu;
    view.chosenFolder = "/elsewhere";
    for (int control : {IDC_ENABLED, IDC_BLEND_HALF, IDC_BY_BEATS, IDC_PAUSE, IDC_SPEED_RESET, IDC_REWIND,
                        IDC_KEY_SWATCH, IDC_FOLDER}) {
        click(control);
    }
    // The slider itself moves to 9, but without an instance nothing is stored, and the captions
    // keep their 30.
    slide(IDC_CHANGE_EVERY, 9);
    view.selectedRow = 1;
    controller->onCommand(IDC_CLIP_LIST, kSelectionChanged);
    controller->onDestroy(kWindow);
    EXPECT_EQ(controller->swatchColor(), std::nullopt);
    EXPECT_EQ(view.browserStartedAt, "");
    EXPECT_EQ(view.swatchRepaints, 0) << "a chooser ran for a destroyed instance";
    EXPECT_EQ(view.images[IDC_PAUSE], IDB_PAUSE);
    EXPECT_EQ(view.captions[IDC_BY_LOOPS], "30 loops");
}

// The host destroys the instance, possibly from another thread, while its window's chooser or browser is open:
// the choice made there reaches no instance, and the list is left as it was.
TEST_F(SettingsWindow, AnInstanceDestroyedWhileTheColourChooserIsOpenIsNotTouchedWhenItReturns) {
    openNew();
    view.chosenColor = 0x000000FFu;
    // The hook runs inside chooseColor, so the instance exists when the chooser opens and is gone
    // when its colour comes back. The controller has to look the instance up again after the
    // dialog.
    view.duringDialog = [this] { effect.reset(); };
    click(IDC_KEY_SWATCH);
    EXPECT_EQ(effect, nullptr);
    EXPECT_EQ(view.swatchRepaints, 1);
    EXPECT_EQ(controller->swatchColor(), std::nullopt);
}

TEST_F(SettingsWindow, AnInstanceDestroyedWhileTheFolderBrowserIsOpenIsNotTouchedWhenItReturns) {
    openNew();
    platform.filesFake.folders["/other"] = {"z.avi"};
    view.chosenFolder = "/other";
    view.duringDialog = [this] { effect.reset(); };
    click(IDC_FOLDER);
    EXPECT_EQ(effect, nullptr);
    // The new folder is listed in the fake, so rows unchanged here mean that the choice was
    // dropped and not that nothing was found.
    EXPECT_EQ(view.rows, (std::vector<std::string>{"A.avi", "b.avi", "c.AVI"}));
}

TEST_F(SettingsWindow, AClipThatFailsToOpenIsReportedByTheWindowWhichNeedsNoInstanceWhileTheMessageIsOpen) {
    addClips({"a.avi", "bad.avi"});
    platform.clips["/clips/bad.avi"].failure = failureAt(OpenStep::File, 5, "damaged");
    play(0);
    openWindow();
    // The instance is destroyed while the message is open, so the text has to be complete and the
    // instance released before the message is shown.
    view.duringDialog = [this] { effect.reset(); };
    view.selectedRow = 1;
    controller->onCommand(IDC_CLIP_LIST, kSelectionChanged);
    EXPECT_EQ(effect, nullptr);
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].first, kPlayerMessageCaption);
    EXPECT_NE(view.messages[0].second.find("damaged"), std::string::npos) << view.messages[0].second;
    EXPECT_TRUE(platform.messagesFake.errors().empty()) << "shown while the window held the instance";
}

TEST_F(SettingsWindow, CustomColoursKeptInOneChooserAreOfferedByTheNextOneOfAnyInstance) {
    openNew();
    // No colour is set in the view, so this chooser counts as cancelled although it changes slot
    // 0.
    click(IDC_KEY_SWATCH);
    EXPECT_EQ(view.offeredCustomColors, CustomColors{});  // all black at first
    EXPECT_EQ(customColors[0], 0x00ABCDEFu) << "kept even though the chooser was cancelled";
    // Moving the instance out keeps it alive while openNew creates the second one. The view is
    // reset there, so the colour offered next can only come from the shared array.
    auto first = std::move(effect);
    openNew();  // another instance and its window, sharing the module's colours
    click(IDC_KEY_SWATCH);
    EXPECT_EQ(view.offeredCustomColors[0], 0x00ABCDEFu);
}

}  // namespace
