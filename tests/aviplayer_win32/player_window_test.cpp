// The player's settings window in OrbAviPlayer.ape, opened through the host contract and used as a user would:
// clicks, slider moves, a clip choice, and the colour chooser and folder browser answered from a second thread.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "aviplayer/player_window_ids.h"
#include "tests/settings_windows_win32/host_window.h"
#include "tools/refhost/loaded_module.h"

namespace {

const std::string kClipFolder = FX_TEST_CLIP_DIR;  // with its trailing backslash
// How many clips the folder holds now (other checks may add clips to it; the first ones stay in place:
// audio-only.avi, cinepak.avi, garbage.avi, mjpeg.avi, msvideo1.avi, raw24-bottomup.avi, raw24-topdown.avi,
// raw8.avi, ...).
LRESULT clipsInFolder() {
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((kClipFolder + "*.avi").c_str(), &entry);
    LRESULT count = 0;
    if (search != INVALID_HANDLE_VALUE) {
        do {
            ++count;
        } while (FindNextFileA(search, &entry));
        FindClose(search);
    }
    return count;
}

int32_t fieldAt(const std::vector<unsigned char>& block, size_t offset) {
    int32_t value;
    std::memcpy(&value, &block[offset], sizeof value);
    return value;
}

std::string textAt(const std::vector<unsigned char>& block, size_t offset) {
    return reinterpret_cast<const char*>(&block[offset]);
}

// Answers the next top-level dialog box of `thread` (a chooser or a message box): `prepare` runs on it, then
// the button `button` is pressed.
class DialogAnswerer {
public:
    template <typename Prepare>
    DialogAnswerer(DWORD thread, int button, Prepare prepare)
        : worker_([this, thread, button, prepare] {
              for (int tries = 0; tries < 400 && !found_; ++tries) {
                  EnumThreadWindows(thread, findDialog, reinterpret_cast<LPARAM>(this));
                  if (!found_) {
                      std::this_thread::sleep_for(std::chrono::milliseconds(50));
                  }
              }
              if (found_) {
                  prepare(dialog_);
                  PostMessageA(dialog_, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                               reinterpret_cast<LPARAM>(GetDlgItem(dialog_, button)));
              }
          }) {}
    ~DialogAnswerer() {
        if (worker_.joinable()) {
            worker_.join();
        }
    }
    bool answered() {
        if (worker_.joinable()) {
            worker_.join();
        }
        return found_;
    }

private:
    static BOOL CALLBACK findDialog(HWND window, LPARAM self) {
        char kind[16] = {};
        GetClassNameA(window, kind, sizeof kind);
        auto* answerer = reinterpret_cast<DialogAnswerer*>(self);
        if (std::strcmp(kind, "#32770") == 0 && IsWindowVisible(window)) {
            answerer->dialog_ = window;
            answerer->found_ = true;
            return FALSE;
        }
        return TRUE;
    }

    std::atomic<bool> found_{false};
    HWND dialog_ = nullptr;
    std::thread worker_;
};

class PlayerSettingsWindow : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        module = EffectModule::load(std::string(FX_TEST_MODULE_DIR) + "OrbAviPlayer.ape", &error);
        ASSERT_TRUE(module) << error;
        effect = module->create();
        ASSERT_TRUE(effect);
        std::vector<unsigned char> block = effect->saveSettings();
        std::memset(&block[0], 0, 260);
        std::strcpy(reinterpret_cast<char*>(&block[0]), "raw24-topdown.avi");
        std::memset(&block[324], 0, 260);
        std::strcpy(reinterpret_cast<char*>(&block[324]), kClipFolder.c_str());
        std::memcpy(&block[260], "\1\0\0\0", 4);  // enabled
        effect->loadSettings(block);
        host = CreateWindowA("STATIC", "host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 500, 500, nullptr, nullptr,
                             nullptr, nullptr);
        ASSERT_NE(host, nullptr);
        window = static_cast<HWND>(effect->openConfigWindow(module->handle(), host));
        ASSERT_NE(window, nullptr);
        EXPECT_FALSE(IsWindowVisible(window));
        ShowWindow(window, SW_SHOW);
    }
    void TearDown() override {
        if (window != nullptr && IsWindow(window)) {
            DestroyWindow(window);
        }
        effect.reset();
        if (host != nullptr) {
            DestroyWindow(host);
        }
    }

    void click(int control) { SendDlgItemMessageA(window, control, BM_CLICK, 0, 0); }
    void slide(int control, int position) {
        HWND slider = GetDlgItem(window, control);
        SendMessageA(slider, TBM_SETPOS, TRUE, position);
        SendMessageA(window, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, position), reinterpret_cast<LPARAM>(slider));
    }
    int sliderAt(int control) { return static_cast<int>(SendDlgItemMessageA(window, control, TBM_GETPOS, 0, 0)); }
    std::string caption(int control) {
        char text[64] = {};
        GetDlgItemTextA(window, control, text, sizeof text);
        return text;
    }
    int selectedRow() { return static_cast<int>(SendDlgItemMessageA(window, IDC_CLIP_LIST, CB_GETCURSEL, 0, 0)); }
    // The text of the selected row: the clip folder gains clips as other checks add them, so rows move.
    std::string selectedClip() {
        const int row = selectedRow();
        if (row == CB_ERR) return "(none)";
        char text[MAX_PATH] = {};
        SendDlgItemMessageA(window, IDC_CLIP_LIST, CB_GETLBTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text));
        return text;
    }
    void chooseRow(int row) {
        SendDlgItemMessageA(window, IDC_CLIP_LIST, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
        SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDC_CLIP_LIST, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(GetDlgItem(window, IDC_CLIP_LIST)));
    }
    std::vector<int> render(int beat = 0) {
        std::vector<int> frame(8 * 6, 0x010203), frameOut(8 * 6, 0);
        char audio[kAudioDataBytes] = {};
        effect->renderFrame(audio, beat, frame.data(), frameOut.data(), 8, 6);
        return frame;
    }

    std::unique_ptr<EffectModule> module;
    std::unique_ptr<HostedEffect> effect;
    HWND host = nullptr;
    HWND window = nullptr;
};

TEST_F(PlayerSettingsWindow, OpensShowingTheSettings) {
    EXPECT_EQ(GetParent(window), host);
    EXPECT_EQ(IsDlgButtonChecked(window, IDC_ENABLED), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(window, IDC_BLEND_REPLACE), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(window, IDC_BLEND_HALF), BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(window, IDC_BY_LOOPS), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(window, IDC_ORDER_NEXT), BST_CHECKED);
    EXPECT_EQ(sliderAt(IDC_ADJUST_LEVEL), 27);
    EXPECT_EQ(sliderAt(IDC_SPEED), 0);
    EXPECT_EQ(sliderAt(IDC_FRAME_SKIP), 1);
    EXPECT_EQ(sliderAt(IDC_CHANGE_EVERY), 30);
    EXPECT_EQ(caption(IDC_BY_LOOPS), "30 loops");
    EXPECT_EQ(caption(IDC_BY_SECONDS), "30 seconds");
    for (int button : {IDC_FOLDER, IDC_REWIND, IDC_PAUSE}) {
        EXPECT_NE(SendDlgItemMessageA(window, button, BM_GETIMAGE, IMAGE_BITMAP, 0), 0) << button;
    }
    ASSERT_EQ(SendDlgItemMessageA(window, IDC_CLIP_LIST, CB_GETCOUNT, 0, 0), clipsInFolder());
    EXPECT_EQ(selectedClip(), "raw24-topdown.avi");
}

TEST_F(PlayerSettingsWindow, UserActionsEditTheSettings) {
    click(IDC_BLEND_HALF);
    click(IDC_PAUSE);
    click(IDC_AUTO_CHANGE);
    slide(IDC_CHANGE_EVERY, 5);
    slide(IDC_SPEED, 50);
    std::vector<unsigned char> saved = effect->saveSettings();
    EXPECT_EQ(fieldAt(saved, 272), 0);  // Replace
    EXPECT_EQ(fieldAt(saved, 280), 1);  // 50/50
    EXPECT_EQ(fieldAt(saved, 316), 1);  // paused
    EXPECT_EQ(fieldAt(saved, 596), 1);  // automatic change
    EXPECT_EQ(fieldAt(saved, 612), 5);
    EXPECT_EQ(fieldAt(saved, 292), 50);
    EXPECT_EQ(caption(IDC_BY_BEATS), "5 beats");

    click(IDC_SPEED_RESET);
    EXPECT_EQ(fieldAt(effect->saveSettings(), 292), 0);
    EXPECT_EQ(sliderAt(IDC_SPEED), 0);
    click(IDC_ENABLED);
    EXPECT_EQ(fieldAt(effect->saveSettings(), 260), 0);
    EXPECT_EQ(render(), std::vector<int>(8 * 6, 0x010203));
}

TEST_F(PlayerSettingsWindow, AChosenClipPlays) {
    chooseRow(static_cast<int>(SendDlgItemMessageA(window, IDC_CLIP_LIST, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                   reinterpret_cast<LPARAM>("raw8.avi"))));
    EXPECT_EQ(textAt(effect->saveSettings(), 0), "raw8.avi");
    EXPECT_NE(render(), std::vector<int>(8 * 6, 0x010203));
}

TEST_F(PlayerSettingsWindow, TheColourChooserConfirmsOrCancels) {
    {
        DialogAnswerer cancel(GetCurrentThreadId(), IDCANCEL, [](HWND) {});
        click(IDC_KEY_SWATCH);
        ASSERT_TRUE(cancel.answered());
    }
    EXPECT_EQ(fieldAt(effect->saveSettings(), 308), 0x000000FF);
    {
        // The chooser's red, green and blue fields.
        DialogAnswerer confirm(GetCurrentThreadId(), IDOK, [](HWND chooser) {
            SetDlgItemTextA(chooser, 706, "255");
            SetDlgItemTextA(chooser, 707, "0");
            SetDlgItemTextA(chooser, 708, "0");
        });
        click(IDC_KEY_SWATCH);
        ASSERT_TRUE(confirm.answered());
    }
    EXPECT_EQ(fieldAt(effect->saveSettings(), 308), 0x00FF0000);
}

TEST_F(PlayerSettingsWindow, TheFolderBrowserCancelledChangesNothingAndItsChoiceRebuildsTheList) {
    {
        DialogAnswerer cancel(GetCurrentThreadId(), IDCANCEL, [](HWND) {});
        click(IDC_FOLDER);
        ASSERT_TRUE(cancel.answered());
    }
    EXPECT_EQ(textAt(effect->saveSettings(), 324), kClipFolder);
    EXPECT_EQ(selectedClip(), "raw24-topdown.avi");
    {
        // Confirmed at once, on the folder the browser shows first.
        DialogAnswerer confirm(GetCurrentThreadId(), IDOK, [](HWND) {});
        click(IDC_FOLDER);
        ASSERT_TRUE(confirm.answered());
    }
    std::vector<unsigned char> saved = effect->saveSettings();
    const std::string chosen = textAt(saved, 324);
    const LRESULT rows = SendDlgItemMessageA(window, IDC_CLIP_LIST, CB_GETCOUNT, 0, 0);
    EXPECT_EQ(selectedRow(), CB_ERR);
    ASSERT_NE(chosen, kClipFolder);  // the browser answers without the trailing backslash
    if (chosen == kClipFolder.substr(0, kClipFolder.size() - 1)) {
        // The browser opened at the clip folder: the same clips, the first one named.
        EXPECT_EQ(rows, clipsInFolder());
        EXPECT_EQ(textAt(saved, 0), "audio-only.avi");
    } else {
        // Some Wine versions open the browser at the desktop, a folder without clips: the list empties and
        // the clip name stays, while the clip plays on.
        EXPECT_EQ(rows, 0);
        EXPECT_EQ(textAt(saved, 0), "raw24-topdown.avi");
        EXPECT_NE(render(), std::vector<int>(8 * 6, 0x010203));
    }
}

TEST_F(PlayerSettingsWindow, AnAutomaticChangeMovesTheListsSelectionWhileTheWindowLives) {
    click(IDC_AUTO_CHANGE);
    click(IDC_BY_BEATS);
    click(IDC_ORDER_PREVIOUS);
    slide(IDC_CHANGE_EVERY, 1);
    render(1);
    pumpMessages();  // the window hears of the change on its own thread
    EXPECT_EQ(selectedClip(), "raw24-bottomup.avi");
    EXPECT_EQ(textAt(effect->saveSettings(), 0), "raw24-bottomup.avi");
    DestroyWindow(window);
    window = nullptr;
    render(1);  // no window to tell any more
    EXPECT_EQ(textAt(effect->saveSettings(), 0), "msvideo1.avi");
}

// A host that holds a lock of its own around renderFrame, which its interface thread (the window's) also takes:
// the render at a change must not wait for the window's thread, which then shows the change all the same.
TEST_F(PlayerSettingsWindow, AnAutomaticChangeNeverWaitsForTheWindowsThread) {
    click(IDC_AUTO_CHANGE);
    click(IDC_BY_BEATS);
    click(IDC_ORDER_PREVIOUS);
    slide(IDC_CHANGE_EVERY, 1);
    std::atomic<bool> rendered{false};
    std::thread renderer([&] {
        render(1);
        rendered = true;
    });
    // This thread serves no message meanwhile, as if it waited for the host's lock.
    for (int waited = 0; waited < 5000 && !rendered; waited += 10) {
        Sleep(10);
    }
    const bool withoutTheWindow = rendered;
    while (!rendered) {  // let a waiting render finish before the test goes on
        pumpMessages();
        Sleep(10);
    }
    renderer.join();
    EXPECT_TRUE(withoutTheWindow) << "the render waited for the window's thread";
    pumpMessages();
    EXPECT_EQ(selectedClip(), "raw24-bottomup.avi");
}

// The host closes the window (a preset change) from a message that the chooser's or the browser's loop dispatches:
// the click's handler, still running under the dialog box, finishes on the window's state, which goes only after.
TEST_F(PlayerSettingsWindow, AWindowDestroyedWhileItsChooserOrBrowserIsOpenKeepsItsStateUntilTheClickIsHandled) {
    for (int button : {IDC_KEY_SWATCH, IDC_FOLDER}) {
        SCOPED_TRACE(button);
        if (window == nullptr) {
            window = static_cast<HWND>(effect->openConfigWindow(module->handle(), host));
            ASSERT_NE(window, nullptr);
            ShowWindow(window, SW_SHOW);
        }
        {
            DestroyedWhileDialogIsOpen hostClosing(window);
            click(button);
            ASSERT_TRUE(hostClosing.destroyed()) << "no dialog box opened";
        }
        EXPECT_FALSE(IsWindow(window));
        window = nullptr;
    }
    EXPECT_EQ(fieldAt(effect->saveSettings(), 308), 0x000000FF);  // the colour confirmed as it opened
    EXPECT_NE(render(), std::vector<int>(8 * 6, 0x010203));
}

// The host destroys the instance from another thread while the window's chooser or browser is open: the choice
// made there reaches no instance, and the window goes on serving the user.
TEST_F(PlayerSettingsWindow, AnInstanceDestroyedWhileTheColourChooserIsOpenIsLeftAloneWhenItReturns) {
    {
        DialogAnswerer confirm(GetCurrentThreadId(), IDOK, [this](HWND chooser) {
            effect.reset();
            SetDlgItemTextA(chooser, 706, "255");
        });
        click(IDC_KEY_SWATCH);
        ASSERT_TRUE(confirm.answered());
    }
    EXPECT_EQ(effect, nullptr);
    click(IDC_ENABLED);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    EXPECT_TRUE(IsWindow(window));
}

TEST_F(PlayerSettingsWindow, AnInstanceDestroyedWhileTheFolderBrowserIsOpenIsLeftAloneWhenItReturns) {
    const LRESULT rows = SendDlgItemMessageA(window, IDC_CLIP_LIST, CB_GETCOUNT, 0, 0);
    {
        DialogAnswerer confirm(GetCurrentThreadId(), IDOK, [this](HWND) { effect.reset(); });
        click(IDC_FOLDER);
        ASSERT_TRUE(confirm.answered());
    }
    EXPECT_EQ(effect, nullptr);
    EXPECT_EQ(SendDlgItemMessageA(window, IDC_CLIP_LIST, CB_GETCOUNT, 0, 0), rows);
    chooseRow(1);
    EXPECT_TRUE(IsWindow(window));
}

// The destroying thread must not wait for the window's thread, which may itself be waiting for it.
TEST_F(PlayerSettingsWindow, DestroyingTheInstanceFromAnotherThreadNeedsNothingOfTheWindowsThread) {
    std::atomic<bool> destroyed{false};
    std::thread host([&] {
        effect.reset();
        destroyed = true;
    });
    // This thread, the window's, serves no message meanwhile.
    for (int waited = 0; waited < 5000 && !destroyed; waited += 10) {
        Sleep(10);
    }
    const bool withoutTheWindow = destroyed;
    while (!destroyed) {  // let a waiting destructor finish before the test goes on
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageA(&message);
        }
        Sleep(10);
    }
    host.join();
    EXPECT_TRUE(withoutTheWindow) << "the instance's destruction waited for the window's thread";
    click(IDC_PAUSE);
}

TEST_F(PlayerSettingsWindow, AWindowOutlivingItsInstanceActsNoMore) {
    effect.reset();
    click(IDC_ENABLED);
    click(IDC_BLEND_HALF);
    slide(IDC_SPEED, 20);
    chooseRow(1);
    SUCCEED();
}

}  // namespace
