// What the settings window tests need of a host: a top-level window to hold the settings windows, and a user
// who answers the colour chooser from another thread while the window's thread runs it.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "tools/refhost/loaded_module.h"

class HostWindow {
public:
    HostWindow();
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;
    HWND handle() const { return window_; }

private:
    HWND window_;
};

// What the user does in a colour chooser, in this order: types a colour into its red, green and blue boxes,
// presses "Add to Custom Colors", clicks one of the sixteen custom colour boxes (0 to 7 the top row), and
// presses OK or Cancel.
struct ChooserActions {
    std::optional<COLORREF> typed;
    bool addToCustomColors = false;
    std::optional<int> pickedCustomBox;
    bool confirm = false;
};

// Waits (up to `patience` ms) for a colour chooser among the top-level windows of `uiThread`, then acts on it;
// the short form types `color` and presses OK, or without one presses Cancel. found() tells whether one came.
class ChooserAnswer {
public:
    ChooserAnswer(DWORD uiThread, std::optional<COLORREF> color, DWORD patience = 10000)
        : ChooserAnswer(uiThread, ChooserActions{color, false, std::nullopt, color.has_value()}, patience) {}
    ChooserAnswer(DWORD uiThread, ChooserActions actions, DWORD patience = 10000);
    ~ChooserAnswer();
    bool found();  // joins the answering thread

private:
    std::atomic<bool> found_{false};
    std::thread thread_;
};

// A host that destroys `window` from inside the message loop of the next dialog box that this thread opens (a
// colour chooser, the folder browser), as a host closing a settings window on a preset change does; the dialog
// box is then confirmed as it stands. Made on the window's thread, before the dialog box opens.
class DestroyedWhileDialogIsOpen {
public:
    explicit DestroyedWhileDialogIsOpen(HWND window);
    ~DestroyedWhileDialogIsOpen();
    DestroyedWhileDialogIsOpen(const DestroyedWhileDialogIsOpen&) = delete;
    DestroyedWhileDialogIsOpen& operator=(const DestroyedWhileDialogIsOpen&) = delete;
    bool destroyed() const { return destroyed_; }

private:
    static void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD);
    HWND window_;
    UINT_PTR timer_;
    bool destroyed_ = false;
};

// Sends the messages the system sends when the user picks `row` of a drop-down list.
void userSelectsRow(HWND dialog, int listId, int row);

// Drains the window's thread's message queue (repaints, posted messages).
void pumpMessages();

// A module loaded through the contract, one instance of its effect, and a host window for its settings windows.
class SettingsWindowTest : public ::testing::Test {
protected:
    void loadModule(const std::string& fileName) {
        std::string error;
        module = EffectModule::load(std::string(FX_TEST_MODULE_DIR) + fileName, &error);
        ASSERT_TRUE(module) << error;
        effect = module->create();
        ASSERT_TRUE(effect);
    }
    HWND open(HostedEffect& edited) {
        HWND dialog = edited.openConfigWindow(module->handle(), host.handle());
        EXPECT_NE(dialog, nullptr);
        return dialog;
    }

    // Destroyed from the last: the host window (and any settings window left in it), the instance, the module.
    std::unique_ptr<EffectModule> module;
    std::unique_ptr<HostedEffect> effect;
    HostWindow host;
};
