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
    hostClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    RegisterClassA(&hostClass);  // fails harmlessly when registered before
    window_ = CreateWindowExA(0, kHostClass, "host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 480, 480,
                              nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ShowWindow(window_, SW_SHOW);
}

HostWindow::~HostWindow() { DestroyWindow(window_); }

ChooserAnswer::ChooserAnswer(DWORD uiThread, std::optional<COLORREF> color, DWORD patience)
    : thread_([this, uiThread, color, patience] {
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
          if (color) {
              // As if typed into the red, green and blue boxes; the chooser takes them on EN_UPDATE.
              const int parts[3][2] = {{COLOR_RED, GetRValue(*color)},
                                       {COLOR_GREEN, GetGValue(*color)},
                                       {COLOR_BLUE, GetBValue(*color)}};
              for (const auto& part : parts) {
                  HWND box = GetDlgItem(chooser, part[0]);
                  SendMessageA(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(std::to_string(part[1]).c_str()));
                  SendMessageA(chooser, WM_COMMAND, MAKEWPARAM(part[0], EN_UPDATE), reinterpret_cast<LPARAM>(box));
              }
          }
          const int button = color ? IDOK : IDCANCEL;
          SendMessageA(chooser, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                       reinterpret_cast<LPARAM>(GetDlgItem(chooser, button)));
      }) {}

ChooserAnswer::~ChooserAnswer() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool ChooserAnswer::found() {
    if (thread_.joinable()) {
        thread_.join();
    }
    return found_;
}

void userSelectsRow(HWND dialog, int listId, int row) {
    HWND list = GetDlgItem(dialog, listId);
    SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(listId, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

void pumpMessages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}
