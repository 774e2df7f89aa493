// The buffer blend's settings window, apart from its platform: a fake view stands for the dialog's controls.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "buffer/buffer_settings_controller.h"

namespace {

// Behaves like the dialog's controls: a list selects nothing when asked for a row it does not have.
class FakeBufferView : public BufferSettingsView {
public:
    void setEnabledCheck(bool checked) override { checked_ = checked; }
    bool enabledCheck() override { return checked_; }
    void addListRow(BufferSettingsList list, const char* text) override { rows[list].push_back(text); }
    // Rows run from 0 to size - 1; any other number is stored as -1. With the nine rows of a
    // buffer list, row 8 is kept, while 9 and -1 both leave the list without a selection.
    void selectListRow(BufferSettingsList list, int row) override {
        selected[list] = row >= 0 && row < static_cast<int>(rows[list].size()) ? row : -1;
    }
    // The count comes first because operator[] would insert a missing list with the value 0, and a
    // list nobody selected in would then read as row 0.
    int selectedListRow(BufferSettingsList list) override { return selected.count(list) ? selected[list] : -1; }

    // What a user's click or choice leaves in the control, before the window hears of it.
    void userSetsCheck(bool checked) { checked_ = checked; }
    // Unlike selectListRow, this stores the row unchecked, so tests must pass one that exists:
    // selectedText indexes the rows with it directly.
    void userSelects(BufferSettingsList list, int row) { selected[list] = row; }

    std::string selectedText(BufferSettingsList list) {
        const int row = selectedListRow(list);
        return row < 0 ? "" : rows[list][row];
    }

    std::map<BufferSettingsList, std::vector<std::string>> rows;
    std::map<BufferSettingsList, int> selected;

private:
    bool checked_ = false;
};

// Opens a window on an instance as the tests need it, with the lists filled and the stored values
// shown. The instance is taken by reference, so each test declares it before its Window and it is
// destroyed after it.
struct Window {
    explicit Window(BufferBlendEffect& effect)
        : controller(std::make_shared<EditedEffect<BufferBlendEffect>>(effect), view) {
        controller.initialise();
    }
    // Declared before the controller because members are built in this order and the controller's
    // constructor is handed the view.
    FakeBufferView view;
    BufferSettingsController controller;
};

constexpr auto kListA = BufferSettingsList::bufferA;
constexpr auto kListB = BufferSettingsList::bufferB;
constexpr auto kModeList = BufferSettingsList::blendMode;

TEST(BufferSettingsWindow, NewInstanceShowsItsDefaults) {
    BufferBlendEffect effect;
    Window window(effect);
    EXPECT_TRUE(window.view.enabledCheck());
    const std::vector<std::string> buffers = {"Buffer 1", "Buffer 2", "Buffer 3", "Buffer 4", "Buffer 5",
                                              "Buffer 6", "Buffer 7", "Buffer 8", "Current"};
    // A row's number is the value stored for it, while the labels count from 1: bufferB 0 shows as
    // "Buffer 1", and bufferA 8 as "Current".
    EXPECT_EQ(window.view.rows[kListA], buffers);
    EXPECT_EQ(window.view.rows[kListB], buffers);
    ASSERT_EQ(window.view.rows[kModeList].size(), kBlendModeCount);
    EXPECT_EQ(window.view.rows[kModeList][0], "a=b (Replace)");
    EXPECT_EQ(window.view.rows[kModeList][7], "a=a*x+b*(1-x) (Adjustable)");
    EXPECT_EQ(window.view.selectedText(kListA), "Current");
    EXPECT_EQ(window.view.selectedText(kListB), "Buffer 1");
    EXPECT_EQ(window.view.selectedText(kModeList), "a=|a-b| (Absolute difference)");
}

TEST(BufferSettingsWindow, DisabledInstanceOpensWithTheBoxClear) {
    BufferBlendEffect effect;
    effect.enabled = 0;
    Window window(effect);
    EXPECT_FALSE(window.view.enabledCheck());
}

TEST(BufferSettingsWindow, StoredValuesOutOfRangeSelectNothingAndStayUntilPicked) {
    BufferBlendEffect effect;
    effect.bufferA = 9;
    effect.bufferB = -1;
    effect.blendMode = static_cast<std::int32_t>(kBlendModeCount);  // the first number past the modes
    Window window(effect);
    EXPECT_EQ(window.view.selectedListRow(kListA), -1);
    EXPECT_EQ(window.view.selectedListRow(kListB), -1);
    EXPECT_EQ(window.view.selectedListRow(kModeList), -1);
    // Opening the window must not write the empty selection back: the fields keep 9, -1 and the
    // mode count although every list reads -1.
    EXPECT_EQ(effect.bufferA, 9);
    EXPECT_EQ(effect.bufferB, -1);
    EXPECT_EQ(effect.blendMode, static_cast<std::int32_t>(kBlendModeCount));

    window.view.userSelects(kModeList, 3);
    window.controller.selectionChanged(kModeList);
    EXPECT_EQ(effect.blendMode, 3);
    // Picking a mode stores that field alone. If all three lists were read back, bufferA would
    // become -1 here.
    EXPECT_EQ(effect.bufferA, 9);
}

TEST(BufferSettingsWindow, EachListStoresItsOwnField) {
    BufferBlendEffect effect;
    Window window(effect);
    // 2, 7 and 0 differ from one another and from the defaults 8, 0 and 10, so a choice stored in
    // the wrong field, or not at all, fails a check below.
    window.view.userSelects(kListA, 2);
    window.controller.selectionChanged(kListA);
    window.view.userSelects(kListB, 7);
    window.controller.selectionChanged(kListB);
    window.view.userSelects(kModeList, 0);
    window.controller.selectionChanged(kModeList);
    EXPECT_EQ(effect.bufferA, 2);
    EXPECT_EQ(effect.bufferB, 7);
    EXPECT_EQ(effect.blendMode, 0);
}

TEST(BufferSettingsWindow, EnableBoxWritesZeroOrOne) {
    BufferBlendEffect effect;
    effect.enabled = 5;  // any non-zero value is on
    Window window(effect);
    // The box changes before the handler is called, since the handler takes the new state from the
    // view.
    window.view.userSetsCheck(false);
    window.controller.enableClicked();
    EXPECT_EQ(effect.enabled, 0);
    window.view.userSetsCheck(true);
    window.controller.enableClicked();
    // Switching on again stores 1; the earlier 5 is not restored.
    EXPECT_EQ(effect.enabled, 1);
}

TEST(BufferSettingsWindow, SwapExchangesTheBuffersAndShowsThem) {
    BufferBlendEffect effect;
    Window window(effect);
    // The defaults are a = 8 and b = 0, so the swap must give 0 and 8. The texts are checked as
    // well because both lists have to be reselected to follow the fields.
    window.controller.swapClicked();
    EXPECT_EQ(effect.bufferA, 0);
    EXPECT_EQ(effect.bufferB, kCurrentFrame);
    EXPECT_EQ(window.view.selectedText(kListA), "Buffer 1");
    EXPECT_EQ(window.view.selectedText(kListB), "Current");
}

TEST(BufferSettingsWindow, EachWindowEditsTheInstanceThatOpenedIt) {
    BufferBlendEffect first, second;
    // Set before the window is built, because the lists take their selection from the instance
    // when the controller initialises.
    second.blendMode = 2;
    Window firstWindow(first);
    Window secondWindow(second);
    EXPECT_EQ(secondWindow.view.selectedText(kModeList), "a=max(a,b) (Maximum)");

    firstWindow.view.userSelects(kModeList, 6);
    firstWindow.controller.selectionChanged(kModeList);
    EXPECT_EQ(first.blendMode, 6);
    EXPECT_EQ(second.blendMode, 2);
}

// The window's thread writes the settings while the render thread reads them (a data race shows under the
// linux-tsan preset).
TEST(BufferSettingsWindow, UserEditsWhileTheRendererBlends) {
    BufferBlendEffect effect;
    effect.bufferB = kCurrentFrame;  // the frame with itself: no global buffer needed
    Window window(effect);
    std::atomic<bool> stop{false};
    // Until the join, the view and controller belong to this thread alone, as the fake has no
    // locking; the effect is the only object both threads reach.
    std::thread user([&] {
        // Runs until told to stop rather than for a fixed count, so that edits can go on for as
        // long as frames are rendered.
        for (int i = 0; !stop.load(); ++i) {
            window.view.userSelects(kModeList, i % static_cast<int>(kBlendModeCount));
            window.controller.selectionChanged(kModeList);
            // Clears the box on every third pass (i = 0, 3, 6), so the renderer meets both states.
            window.view.userSetsCheck(i % 3 != 0);
            window.controller.enableClicked();
        }
    });
    std::vector<int> frame(64, 0x01020304);
    for (int i = 0; i < 2000; ++i) {
        // Pixels are not compared, as the mode in force for a frame depends on timing. A failed
        // EXPECT carries on to the join; an ASSERT would return with the thread still joinable,
        // and its destructor would end the process.
        EXPECT_EQ(effect.renderFrame(nullptr, 0, frame.data(), nullptr, 8, 8), 0);
    }
    // Must precede the join, which would otherwise wait forever on the loop.
    stop = true;
    user.join();
}

TEST(BufferSettingsWindow, WindowOfADestroyedInstanceDoesNothing) {
    FakeBufferView view;
    // Declared outside the block so that the link outlives the instance it was made for.
    std::shared_ptr<EditedEffect<BufferBlendEffect>> link;
    {
        BufferBlendEffect effect;
        link = std::make_shared<EditedEffect<BufferBlendEffect>>(effect);
        BufferSettingsController controller(link, view);
        controller.initialise();
        link->detach();  // what the instance's destructor does
    }
    // This controller is never initialised; the view still holds the rows the first one added,
    // which is why row 1 has a text to compare at the end.
    BufferSettingsController controller(link, view);
    view.userSetsCheck(false);
    controller.enableClicked();
    controller.swapClicked();
    view.userSelects(kListA, 1);
    controller.selectionChanged(kListA);
    EXPECT_EQ(view.selectedText(kListA), "Buffer 2");  // nothing reselected by the swap
}

}  // namespace
