/*
 * Gives the settings window tests a visible top-level host and plays the user inside it. List
 * choices and button presses are sent as the messages a dialog receives from its own controls. The
 * colour chooser holds up the thread that opens it until it closes, so its helpers must be set up
 * before the click that opens it. ChooserAnswer works from a second thread, while
 * DestroyedWhileDialogIsOpen uses a timer that the chooser's own message loop dispatches. Both
 * poll with findChooser until the chooser is visible.
 */
#include "host_window.h"

#include <colordlg.h>

#include <chrono>
#include <cstring>
#include <string>

namespace {

constexpr char kHostClass[] = "OrbfxTestHost";

struct ChooserSearch {
    HWND chooser = nullptr;
};

// "#32770" is the window class of Windows dialog boxes. EnumThreadWindows skips child windows, so
// a settings dialog inside the host is not mistaken for the chooser. Returning FALSE ends the
// search at the first match.
BOOL CALLBACK findChooser(HWND window, LPARAM context) {
    char className[16] = {};
    GetClassNameA(window, className, sizeof className);
    if (std::strcmp(className, "#32770") == 0 && IsWindowVisible(window)) {
        reinterpret_cast<ChooserSearch*>(context)->chooser = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

HostWindow::HostWindow() {
    WNDCLASSA hostClass = {};
    hostClass.lpfnWndProc = DefWindowProcA;
    hostClass.hInstance = GetModuleHandleA(nullptr);
    hostClass.lpszClassName = kHostClass;
    // A class brush given as a system colour has to be the colour's number plus one.
    hostClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    RegisterClassA(&hostClass);  // fails harmlessly when registered before
    window_ = CreateWindowExA(0, kHostClass, "host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 480, 480,
                              nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    // IsWindowVisible is false for any child of a hidden parent, so the host must be shown before
    // a test can judge a dialog's own visibility.
    ShowWindow(window_, SW_SHOW);
}

HostWindow::~HostWindow() { DestroyWindow(window_); }

// The thread looks for the chooser every 20 ms for at most `patience` milliseconds. If none
// appears it ends with found_ unset, so a test fails instead of hanging.
ChooserAnswer::ChooserAnswer(DWORD uiThread, ChooserActions actions, DWORD patience)
    : thread_([this, uiThread, actions, patience] {
          const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(patience);
          ChooserSearch search;
          while (search.chooser == nullptr && std::chrono::steady_clock::now() < end) {
              EnumThreadWindows(uiThread, findChooser, reinterpret_cast<LPARAM>(&search));
              Sleep(20);
          }
          if (search.chooser == nullptr) {
              return;
          }
          found_ = true;
          HWND chooser = search.chooser;
          // SendMessageA returns once the chooser's thread has handled the message, so the steps
          // below take effect strictly in the order written.
          const auto press = [chooser](int button) {
              SendMessageA(chooser, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                           reinterpret_cast<LPARAM>(GetDlgItem(chooser, button)));
          };
          if (actions.typed) {
              // As if typed into the red, green and blue boxes; the chooser takes them on EN_UPDATE.
              const int parts[3][2] = {{COLOR_RED, GetRValue(*actions.typed)},
                                       {COLOR_GREEN, GetGValue(*actions.typed)},
                                       {COLOR_BLUE, GetBValue(*actions.typed)}};
              for (const auto& part : parts) {
                  HWND box = GetDlgItem(chooser, part[0]);
                  SendMessageA(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(std::to_string(part[1]).c_str()));
                  SendMessageA(chooser, WM_COMMAND, MAKEWPARAM(part[0], EN_UPDATE), reinterpret_cast<LPARAM>(box));
              }
          }
          if (actions.addToCustomColors) {
              press(COLOR_ADD);
          }
          if (actions.pickedCustomBox) {
              // A click in the middle of the box; the custom colours lie in two rows of eight.
              RECT boxes;
              GetWindowRect(GetDlgItem(chooser, COLOR_CUSTOM1), &boxes);
              // Box 9 is column 1, row 1: the click lands 3/16 across and 3/4 down the area, the
              // middle of that box.
              const int column = *actions.pickedCustomBox % 8;
              const int row = *actions.pickedCustomBox / 8;
              POINT click = {boxes.left + (boxes.right - boxes.left) * (2 * column + 1) / 16,
                             boxes.top + (boxes.bottom - boxes.top) * (2 * row + 1) / 4};
              // Mouse messages carry client coordinates, while GetWindowRect gave screen ones.
              ScreenToClient(chooser, &click);
              SendMessageA(chooser, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(click.x, click.y));
              SendMessageA(chooser, WM_LBUTTONUP, 0, MAKELPARAM(click.x, click.y));
          }
          // Comes last because it closes the chooser and lets the waiting thread go on.
          press(actions.confirm ? IDOK : IDCANCEL);
      }) {}

ChooserAnswer::~ChooserAnswer() {
    // Destroying a std::thread that is still joinable ends the program.
    if (thread_.joinable()) {
        thread_.join();
    }
}

// Joining first makes the result final, and a second call just reads it. Call it after the chooser
// has closed: the thread's messages need the windows' thread to answer them, which it cannot do
// while it waits here.
bool ChooserAnswer::found() {
    if (thread_.joinable()) {
        thread_.join();
    }
    return found_;
}

namespace {
// A timer callback gets no context argument, so tick finds its object through this pointer.
DestroyedWhileDialogIsOpen* runningDestruction = nullptr;  // one at a time, on the windows' thread
}  // namespace

// A timer without a window gets its id from SetTimer, and KillTimer needs that id. No tick can run
// before the pointer is set, because ticks arrive only when this thread dispatches messages.
DestroyedWhileDialogIsOpen::DestroyedWhileDialogIsOpen(HWND window)
    : window_(window), timer_(SetTimer(nullptr, 0, 20, tick)) {
    runningDestruction = this;
}

DestroyedWhileDialogIsOpen::~DestroyedWhileDialogIsOpen() {
    KillTimer(nullptr, timer_);
    runningDestruction = nullptr;
}

// Runs inside the dialog box's loop, which dispatches this thread's timer messages.
void CALLBACK DestroyedWhileDialogIsOpen::tick(HWND, UINT, UINT_PTR, DWORD) {
    DestroyedWhileDialogIsOpen* self = runningDestruction;
    ChooserSearch search;
    EnumThreadWindows(GetCurrentThreadId(), findChooser, reinterpret_cast<LPARAM>(&search));
    if (self == nullptr || search.chooser == nullptr) {
        return;
    }
    // The first tick that sees the chooser destroys the settings window beneath it; a later tick,
    // finding the chooser still open, confirms it.
    if (!self->destroyed_) {
        self->destroyed_ = true;
        DestroyWindow(self->window_);
        return;
    }
    // The dialog box outlived the window (its owner is the host's top-level window): the user confirms it.
    KillTimer(nullptr, self->timer_);
    // Posted, not sent, so this callback returns before the chooser handles OK and closes.
    PostMessageA(search.chooser, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(search.chooser, IDOK)));
}

// CB_SETCURSEL does not notify the parent, so the CBN_SELCHANGE that a user's choice would cause
// is sent by hand.
void userSelectsRow(HWND dialog, int listId, int row) {
    HWND list = GetDlgItem(dialog, listId);
    SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(listId, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

// Handles what is queued now and returns as soon as the queue is empty, without waiting for more.
void pumpMessages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}
