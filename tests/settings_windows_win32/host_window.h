// What the settings window tests need of a host: a top-level window to hold the settings windows, and a user
// who answers the colour chooser from another thread while the window's thread runs it.
#pragma once

#include <windows.h>

#include <atomic>
#include <optional>
#include <thread>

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

// Waits (up to `patience` ms) for a colour chooser among the top-level windows of `uiThread`, then, with a
// colour, types it into the chooser and presses OK, without one presses Cancel. found() tells whether one came.
class ChooserAnswer {
public:
    ChooserAnswer(DWORD uiThread, std::optional<COLORREF> color, DWORD patience = 10000);
    ~ChooserAnswer();
    bool found();  // joins the answering thread

private:
    std::atomic<bool> found_{false};
    std::thread thread_;
};

// Sends the messages the system sends when the user picks `row` of a drop-down list.
void userSelectsRow(HWND dialog, int listId, int row);

// Drains the window's thread's message queue (repaints, posted messages).
void pumpMessages();
