#include "aviplayer/win32/player_settings_window.h"

#include <commctrl.h>
#include <commdlg.h>
#include <objbase.h>
#include <shlobj.h>

#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "aviplayer/player_settings_controller.h"
#include "aviplayer/player_window_ids.h"
#include "host/win32/ansi_path.h"
#include "host/win32/color_swatch.h"
#include "host/win32/settings_dialog.h"

namespace {

// The text of row `row` of a drop-down list; empty when there is no such row.
std::string clipListRowText(HWND list, int row) {
    const LRESULT length = SendMessageA(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(row), 0);
    if (length == CB_ERR) {
        return {};
    }
    std::string text(static_cast<size_t>(length) + 1, '\0');
    SendMessageA(list, CB_GETLBTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&text[0]));
    text.resize(static_cast<size_t>(length));
    return text;
}

class Win32SettingsView final : public PlayerSettingsView {
public:
    explicit Win32SettingsView(HINSTANCE module) : module_(module) {}
    void attach(HWND window) { window_ = window; }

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
    std::string listRowText(int row) override { return clipListRowText(GetDlgItem(window_, IDC_CLIP_LIST), row); }
    int listRowCount() override { return static_cast<int>(send(IDC_CLIP_LIST, CB_GETCOUNT, 0, 0)); }
    void emptyList() override { send(IDC_CLIP_LIST, CB_RESETCONTENT, 0, 0); }

    void repaintSwatch() override { InvalidateRect(GetDlgItem(window_, IDC_KEY_SWATCH), nullptr, TRUE); }

    std::optional<uint32_t> chooseColor(uint32_t initial, CustomColors& customColors) override {
        return runColorChooser(window_, initial, customColors);
    }

    // The W calls: the A ones turn characters outside the ANSI code page into '?' (or a best-fit stand-in),
    // giving a path that names no folder or another one. The record keeps the ANSI form, or the short one.
    BrowsedFolder browseFolder(const std::string& startFolder) override {
        wchar_t displayName[MAX_PATH];
        const std::wstring start = widePath(startFolder);
        BROWSEINFOW browser = {};
        browser.hwndOwner = window_;
        browser.pszDisplayName = displayName;
        browser.lpszTitle = L"Select AVIs folder";
        browser.ulFlags = BIF_RETURNONLYFSDIRS;
        browser.lpfn = selectStartFolder;
        browser.lParam = reinterpret_cast<LPARAM>(start.c_str());
        // The browser needs COM on this thread; it may already be there in another mode.
        const HRESULT com = CoInitialize(nullptr);
        LPITEMIDLIST chosen = SHBrowseForFolderW(&browser);
        BrowsedFolder folder;
        if (chosen != nullptr) {
            wchar_t text[MAX_PATH];
            if (SHGetPathFromIDListW(chosen, text)) {
                folder.path = ansiPath(text);
                folder.unnameable = !folder.path;
            }
            CoTaskMemFree(chosen);
        }
        if (SUCCEEDED(com)) {
            CoUninitialize();
        }
        return folder;
    }

    void showMessage(const std::string& caption, const std::string& text) override {
        MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_OK);
    }

private:
    static int CALLBACK selectStartFolder(HWND browser, UINT message, LPARAM, LPARAM startFolder) {
        if (message == BFFM_INITIALIZED) {
            SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, startFolder);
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

    HWND window_ = nullptr;
    HINSTANCE module_;
};

// Everything one open window holds; owned by the window from WM_INITDIALOG to WM_NCDESTROY.
struct PlayerSettingsDialog {
    PlayerSettingsDialog(std::shared_ptr<EditedEffect<AviPlayerEffect>> effect, HINSTANCE module)
        : view(module), controller(std::move(effect), view) {}
    Win32SettingsView view;
    PlayerSettingsController controller;
};

// A registered message rather than one of the application range, so that a window that took over the handle of
// a closed settings window never takes the note for one of its own messages.
UINT clipChangeMessage() {
    static const UINT message = RegisterWindowMessageA("OrbAviPlayerClipChanged");
    return message;
}

// Answers as the dialog manager expects: TRUE for the messages the window handles, FALSE for the others.
INT_PTR handle(PlayerSettingsDialog& dialog, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == clipChangeMessage() && message != 0) {
        dialog.controller.onClipChangeAnnounced();
        return TRUE;
    }
    switch (message) {
    case WM_COMMAND:
        dialog.controller.onCommand(LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    case WM_HSCROLL:
        if (lParam != 0) {
            dialog.controller.onSlider(GetDlgCtrlID(reinterpret_cast<HWND>(lParam)));
        }
        return TRUE;
    case WM_DRAWITEM:
        if (wParam == IDC_KEY_SWATCH) {
            if (const std::optional<uint32_t> color = dialog.controller.swatchColor()) {
                paintColorSwatch(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam), *color);
            }
        }
        return FALSE;
    case WM_DESTROY:
        dialog.controller.onDestroy(window);
        dialog.view.releaseButtonImages();
        return TRUE;
    default:
        return FALSE;
    }
}

void initialise(PlayerSettingsDialog& dialog, HWND window) {
    dialog.view.attach(window);
    dialog.controller.initialise(window);
}

}  // namespace

void announceClipChange(HWND window) {
    if (const UINT message = clipChangeMessage()) {
        PostMessageA(window, message, 0, 0);
    }
}

HWND createPlayerSettingsWindow(std::shared_ptr<EditedEffect<AviPlayerEffect>> effect, HINSTANCE module,
                                HWND parent) {
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    return openSettingsDialog<PlayerSettingsDialog, initialise, handle>(
        std::unique_ptr<PlayerSettingsDialog>(new (std::nothrow) PlayerSettingsDialog(std::move(effect), module)),
        module, IDD_PLAYER_SETTINGS, parent);
}
