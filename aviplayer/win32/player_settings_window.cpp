#include "aviplayer/win32/player_settings_window.h"

#include <commctrl.h>
#include <commdlg.h>
#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "aviplayer/player_settings_controller.h"
#include "aviplayer/player_window_ids.h"
#include "host/win32/color_swatch.h"

namespace {

// Sent by releasePlayerSettingsWindows: the window lets go of its instance.
constexpr UINT kReleaseInstance = WM_APP + 1;

// The colour chooser's custom colours, shared by every window of the module and never saved.
COLORREF customColors[16];

class Win32SettingsView final : public PlayerSettingsView {
public:
    Win32SettingsView(HWND window, HINSTANCE module) : window_(window), module_(module) {}

    void setCheck(int control, bool checked) override {
        CheckDlgButton(window_, control, checked ? BST_CHECKED : BST_UNCHECKED);
    }
    bool isChecked(int control) override { return send(control, BM_GETCHECK, 0, 0) == BST_CHECKED; }
    void setSliderRange(int control, int lowest, int highest) override {
        send(control, TBM_SETRANGEMIN, FALSE, lowest);
        send(control, TBM_SETRANGEMAX, TRUE, highest);
        // Some trackbars (Wine's) place the thumb only when the position changes, so a position kept across
        // the new range would show where the old range put it; from the lowest end every position moves it.
        send(control, TBM_SETPOS, TRUE, lowest);
    }
    void setSliderPosition(int control, int position) override { send(control, TBM_SETPOS, TRUE, position); }
    int sliderPosition(int control) override { return static_cast<int>(send(control, TBM_GETPOS, 0, 0)); }
    void setCaption(int control, const std::string& text) override {
        SetDlgItemTextA(window_, control, text.c_str());
    }
    void setButtonImage(int control, int image) override {
        HANDLE bitmap = LoadImageA(module_, MAKEINTRESOURCEA(image), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR);
        releaseImage(send(control, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
    }
    // The images the buttons show are the window's to release.
    void releaseButtonImages() {
        for (int control : {IDC_FOLDER, IDC_REWIND, IDC_PAUSE}) {
            releaseImage(send(control, BM_SETIMAGE, IMAGE_BITMAP, 0));
        }
    }

    int addListRow(const std::string& text) override {
        return static_cast<int>(send(IDC_CLIP_LIST, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())));
    }
    void selectListRow(int row) override { send(IDC_CLIP_LIST, CB_SETCURSEL, static_cast<WPARAM>(row), 0); }
    int selectedListRow() override {
        const LRESULT row = send(IDC_CLIP_LIST, CB_GETCURSEL, 0, 0);
        return row == CB_ERR ? -1 : static_cast<int>(row);
    }
    std::string listRowText(int row) override {
        const LRESULT length = send(IDC_CLIP_LIST, CB_GETLBTEXTLEN, static_cast<WPARAM>(row), 0);
        if (length == CB_ERR) {
            return {};
        }
        std::string text(static_cast<size_t>(length) + 1, '\0');
        send(IDC_CLIP_LIST, CB_GETLBTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&text[0]));
        text.resize(static_cast<size_t>(length));
        return text;
    }
    int listRowCount() override { return static_cast<int>(send(IDC_CLIP_LIST, CB_GETCOUNT, 0, 0)); }
    void emptyList() override { send(IDC_CLIP_LIST, CB_RESETCONTENT, 0, 0); }

    void repaintSwatch() override { InvalidateRect(GetDlgItem(window_, IDC_KEY_SWATCH), nullptr, TRUE); }

    std::optional<uint32_t> chooseColor(uint32_t initial) override {
        CHOOSECOLORA chooser = {};
        chooser.lStructSize = sizeof chooser;
        chooser.hwndOwner = window_;
        chooser.rgbResult = initial;
        chooser.lpCustColors = customColors;
        chooser.Flags = CC_RGBINIT | CC_FULLOPEN;
        if (!ChooseColorA(&chooser)) {
            return std::nullopt;
        }
        return static_cast<uint32_t>(chooser.rgbResult);
    }

    std::optional<std::string> browseFolder(const std::string& startFolder) override {
        char displayName[MAX_PATH];
        BROWSEINFOA browser = {};
        browser.hwndOwner = window_;
        browser.pszDisplayName = displayName;
        browser.lpszTitle = "Select AVIs folder";
        browser.ulFlags = BIF_RETURNONLYFSDIRS;
        browser.lpfn = selectStartFolder;
        browser.lParam = reinterpret_cast<LPARAM>(startFolder.c_str());
        // The browser needs COM on this thread; it may already be there in another mode.
        const HRESULT com = CoInitialize(nullptr);
        LPITEMIDLIST chosen = SHBrowseForFolderA(&browser);
        std::optional<std::string> path;
        if (chosen != nullptr) {
            char text[MAX_PATH];
            if (SHGetPathFromIDListA(chosen, text)) {
                path = std::string(text);
            }
            CoTaskMemFree(chosen);
        }
        if (SUCCEEDED(com)) {
            CoUninitialize();
        }
        return path;
    }

    void showMessage(const std::string& caption, const std::string& text) override {
        MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_OK);
    }

private:
    static int CALLBACK selectStartFolder(HWND browser, UINT message, LPARAM, LPARAM startFolder) {
        if (message == BFFM_INITIALIZED) {
            SendMessageA(browser, BFFM_SETSELECTIONA, TRUE, startFolder);
        }
        return 0;
    }
    static void releaseImage(LRESULT previous) {
        if (previous != 0) {
            DeleteObject(reinterpret_cast<HGDIOBJ>(previous));
        }
    }
    LRESULT send(int control, UINT message, WPARAM wParam, LPARAM lParam) {
        return SendDlgItemMessageA(window_, control, message, wParam, lParam);
    }

    HWND window_;
    HINSTANCE module_;
};

struct SettingsWindow {
    SettingsWindow(HWND window, HINSTANCE module, AviPlayerEffect& effect)
        : view(window, module), controller(new PlayerSettingsController(effect, view)), effect(&effect) {}
    Win32SettingsView view;
    std::unique_ptr<PlayerSettingsController> controller;  // none once the instance went
    AviPlayerEffect* effect;
};

// The open windows and their instances, for releasePlayerSettingsWindows.
std::mutex openWindowsMutex;
std::vector<std::pair<HWND, AviPlayerEffect*>> openWindows;

void forgetWindow(HWND window) {
    std::lock_guard<std::mutex> hold(openWindowsMutex);
    openWindows.erase(std::remove_if(openWindows.begin(), openWindows.end(),
                                     [window](const auto& open) { return open.first == window; }),
                      openWindows.end());
}

struct CreationParameters {
    AviPlayerEffect* effect;
    HINSTANCE module;
};


INT_PTR CALLBACK settingsWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* state = reinterpret_cast<SettingsWindow*>(GetWindowLongPtrA(window, DWLP_USER));
    PlayerSettingsController* controller = state != nullptr ? state->controller.get() : nullptr;
    switch (message) {
    case WM_INITDIALOG: {
        const auto* parameters = reinterpret_cast<const CreationParameters*>(lParam);
        try {
            state = new SettingsWindow(window, parameters->module, *parameters->effect);
            {
                std::lock_guard<std::mutex> hold(openWindowsMutex);
                openWindows.emplace_back(window, parameters->effect);
            }
        } catch (...) {
            delete state;
            return TRUE;  // out of memory: the window shows its template and does nothing
        }
        SetWindowLongPtrA(window, DWLP_USER, reinterpret_cast<LONG_PTR>(state));
        state->controller->initialise(window);
        return TRUE;
    }
    case WM_COMMAND:
        if (controller != nullptr) {
            controller->onCommand(LOWORD(wParam), HIWORD(wParam));
        }
        return TRUE;
    case WM_HSCROLL:
        if (controller != nullptr && lParam != 0) {
            controller->onSlider(GetDlgCtrlID(reinterpret_cast<HWND>(lParam)));
        }
        return TRUE;
    case WM_DRAWITEM:
        if (controller != nullptr && wParam == IDC_KEY_SWATCH) {
            paintColorSwatch(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam), controller->swatchColor());
        }
        return FALSE;
    case kReleaseInstance:
        if (state != nullptr) {
            state->controller.reset();
            state->effect = nullptr;
        }
        forgetWindow(window);
        return TRUE;
    case WM_DESTROY:
        if (state != nullptr) {
            if (controller != nullptr) {
                controller->onDestroy(window);
            }
            forgetWindow(window);
            state->view.releaseButtonImages();
            SetWindowLongPtrA(window, DWLP_USER, 0);
            delete state;
        }
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

HWND createPlayerSettingsWindow(AviPlayerEffect& effect, HINSTANCE module, HWND parent) {
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    CreationParameters parameters = {&effect, module};
    return CreateDialogParamA(module, MAKEINTRESOURCEA(IDD_PLAYER_SETTINGS), parent, settingsWindowProcedure,
                              reinterpret_cast<LPARAM>(&parameters));
}

void releasePlayerSettingsWindows(AviPlayerEffect& effect) {
    std::vector<HWND> windows;
    {
        std::lock_guard<std::mutex> hold(openWindowsMutex);
        for (const auto& open : openWindows) {
            if (open.second == &effect) {
                windows.push_back(open.first);
            }
        }
    }
    // Carried out on each window's thread, between its messages, so no action of it is under way meanwhile.
    for (HWND window : windows) {
        SendMessageA(window, kReleaseInstance, 0, 0);
    }
}
