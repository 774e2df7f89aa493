// buffer.ape's settings window under Wine: opened through the contract inside a host window, then used as a
// user would; the settings come back through saveSettings and the pixels through renderFrame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_window.h"
#include "tools/refhost/global_buffers.h"
#include "tools/refhost/loaded_module.h"

namespace {

// The tests reach the dialog's controls by these ids, so they must equal the ids the module's
// dialog uses.
constexpr int kEnableBox = 1000, kListB = 1002, kListA = 1003, kModeList = 1004, kSwapButton = 1005;

// Reads the saved block as little-endian 32-bit fields; fewer than four bytes left at the end are
// ignored. The top byte is shifted as unsigned because it may reach the sign bit: four 0xFF bytes
// come back as -1.
std::vector<int> settingsOf(HostedEffect& effect) {
    const std::vector<unsigned char> block = effect.saveSettings();
    std::vector<int> fields;
    for (size_t offset = 0; offset + 4 <= block.size(); offset += 4) {
        fields.push_back(static_cast<int>(block[offset] | block[offset + 1] << 8 | block[offset + 2] << 16 |
                                          static_cast<unsigned>(block[offset + 3]) << 24));
    }
    return fields;  // enabled, bufferB, bufferA, blendMode
}

std::string selectedText(HWND dialog, int listId) {
    const LRESULT row = SendDlgItemMessageA(dialog, listId, CB_GETCURSEL, 0, 0);
    // Without a selected row there is no text to fetch, and CB_ERR must not be passed on as a row
    // number.
    if (row == CB_ERR) {
        return "";
    }
    // CB_GETLBTEXT takes no buffer size, so a row's text and its terminator have to fit into these
    // 64 bytes.
    char text[64] = {};
    SendDlgItemMessageA(dialog, listId, CB_GETLBTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text));
    return text;
}

class BufferWindow : public SettingsWindowTest {
protected:
    void SetUp() override {
        loadModule("buffer.ape");
        // The global buffers are shared by everything in the process, so pixels written by an
        // earlier test would otherwise show up in this one.
        globalbuffers::reset();
    }
};

TEST_F(BufferWindow, OpensHiddenInsideTheHostWithTheInstancesSettings) {
    HWND dialog = open(*effect);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(GetParent(dialog), host.handle());
    EXPECT_FALSE(IsWindowVisible(dialog));
    EXPECT_EQ(GetWindowLongA(dialog, GWL_STYLE) & (WS_CAPTION | WS_BORDER | WS_POPUP), 0);
    EXPECT_EQ(IsDlgButtonChecked(dialog, kEnableBox), BST_CHECKED);
    // Rows 0 to 7 are the global buffers and row 8 is "Current", so the stored number is the row
    // number. The defaults, B = 0 and A = 8, therefore select "Buffer 1" and "Current".
    EXPECT_EQ(SendDlgItemMessageA(dialog, kListB, CB_GETCOUNT, 0, 0), 9);
    EXPECT_EQ(SendDlgItemMessageA(dialog, kModeList, CB_GETCOUNT, 0, 0), 11);
    EXPECT_EQ(selectedText(dialog, kListA), "Current");
    EXPECT_EQ(selectedText(dialog, kListB), "Buffer 1");
    EXPECT_EQ(selectedText(dialog, kModeList), "a=|a-b| (Absolute difference)");
    char caption[32] = {};
    GetWindowTextA(GetDlgItem(dialog, kSwapButton), caption, sizeof caption);
    EXPECT_STREQ(caption, "Swap buffers");
    DestroyWindow(dialog);
}

TEST_F(BufferWindow, UsersChoicesReachTheEffectAndItsNextFrame) {
    HWND dialog = open(*effect);
    ASSERT_NE(dialog, nullptr);
    ShowWindow(dialog, SW_SHOW);

    // Each step reads the settings back through saveSettings, which shows that a choice reaches
    // the instance at once, without the window being closed.
    SendDlgItemMessageA(dialog, kEnableBox, BM_CLICK, 0, 0);
    EXPECT_EQ(settingsOf(*effect)[0], 0);
    SendDlgItemMessageA(dialog, kEnableBox, BM_CLICK, 0, 0);
    EXPECT_EQ(settingsOf(*effect)[0], 1);

    userSelectsRow(dialog, kModeList, 8);  // XOR
    EXPECT_EQ(settingsOf(*effect), (std::vector<int>{1, 0, 8, 8}));
    userSelectsRow(dialog, kModeList, 10);

    // The swap exchanges the two fields, B from 0 to 8 and A from 8 to 0, and both lists must
    // follow.
    SendDlgItemMessageA(dialog, kSwapButton, BM_CLICK, 0, 0);
    EXPECT_EQ(settingsOf(*effect), (std::vector<int>{1, 8, 0, 10}));
    EXPECT_EQ(selectedText(dialog, kListA), "Buffer 1");
    EXPECT_EQ(selectedText(dialog, kListB), "Current");

    // Now the effect writes |buffer 1 - frame| into global buffer 1 and leaves the frame alone.
    std::vector<int> frame(16 * 4, 0x10203040);
    char audio[kAudioDataBytes] = {};
    // Buffer 1 was reset and holds nothing yet, so the difference |0 - 0x10203040| is the frame's
    // own value, and that is what the buffer must contain afterwards.
    effect->renderFrame(audio, 0, frame.data(), nullptr, 16, 4);
    EXPECT_EQ(frame, std::vector<int>(16 * 4, 0x10203040));
    EXPECT_EQ(globalbuffers::storage(0), std::vector<int>(16 * 4, 0x10203040));

    userSelectsRow(dialog, kListB, 2);
    userSelectsRow(dialog, kListA, 8);
    EXPECT_EQ(settingsOf(*effect), (std::vector<int>{1, 2, 8, 10}));
    DestroyWindow(dialog);
}

TEST_F(BufferWindow, StoredValuesOutOfRangeSelectNothing) {
    // Little-endian fields 1, 9, -1 and 11. The buffer lists end at row 8 and the mode list at row
    // 10, so 9 and 11 are the first values past the end.
    effect->loadSettings(std::vector<unsigned char>{1, 0, 0, 0, 9, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 11, 0, 0, 0});
    HWND dialog = open(*effect);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(SendDlgItemMessageA(dialog, kListB, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(SendDlgItemMessageA(dialog, kListA, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(SendDlgItemMessageA(dialog, kModeList, CB_GETCURSEL, 0, 0), CB_ERR);
    // Opening the window must not write its empty selections back: the odd values survive
    // unchanged.
    EXPECT_EQ(settingsOf(*effect), (std::vector<int>{1, 9, -1, 11}));
    DestroyWindow(dialog);
}

TEST_F(BufferWindow, EachWindowEditsItsOwnInstance) {
    auto second = module->create();
    ASSERT_TRUE(second);
    HWND first = open(*effect);
    HWND later = open(*second);
    ASSERT_TRUE(first && later);
    // Clicking in the window opened first, while the later one is still open, would expose a
    // module that remembers just the latest instance.
    SendDlgItemMessageA(first, kSwapButton, BM_CLICK, 0, 0);
    EXPECT_EQ(settingsOf(*effect), (std::vector<int>{1, 8, 0, 10}));
    EXPECT_EQ(settingsOf(*second), (std::vector<int>{1, 0, 8, 10}));
    DestroyWindow(later);
    DestroyWindow(first);
}

TEST_F(BufferWindow, WindowOutlivingItsInstanceIgnoresTheUser) {
    HWND dialog = open(*effect);
    ASSERT_NE(dialog, nullptr);
    ShowWindow(dialog, SW_SHOW);
    // From here on the dialog has no instance behind it, yet its controls still send their
    // notifications.
    effect.reset();  // the host destroys the instance first
    SendDlgItemMessageA(dialog, kEnableBox, BM_CLICK, 0, 0);
    SendDlgItemMessageA(dialog, kSwapButton, BM_CLICK, 0, 0);
    userSelectsRow(dialog, kModeList, 0);
    pumpMessages();
    // userSelectsRow changes the mode list by itself, so that list proves nothing here. List A
    // would change through a swap alone.
    EXPECT_EQ(selectedText(dialog, kListA), "Current") << "the swap did nothing";
    DestroyWindow(dialog);

    auto next = module->create();  // the module goes on working
    ASSERT_TRUE(next);
    HWND again = open(*next);
    EXPECT_NE(again, nullptr);
    DestroyWindow(again);
}

}  // namespace
