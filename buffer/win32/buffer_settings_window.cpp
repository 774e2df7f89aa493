// The buffer blend's settings window on Win32: a modeless dialog from template 109 whose procedure only turns
// messages into controller calls; the view below is the dialog's controls.
#include <windows.h>

#include <memory>
#include <new>
#include <utility>

#include "buffer/buffer_settings_controller.h"
#include "buffer/buffer_settings_window.h"
#include "buffer/win32/buffer_settings_resource.h"

namespace {

int controlOf(BufferSettingsList list) {
    switch (list) {
        case BufferSettingsList::bufferB: return IDC_BUFFER_B;
        case BufferSettingsList::bufferA: return IDC_BUFFER_A;
        case BufferSettingsList::blendMode: break;
    }
    return IDC_BLEND_MODE;
}

class DialogView : public BufferSettingsView {
public:
    void setEnabledCheck(bool checked) override {
        CheckDlgButton(window, IDC_BUFFER_ENABLED, checked ? BST_CHECKED : BST_UNCHECKED);
    }
    bool enabledCheck() override { return IsDlgButtonChecked(window, IDC_BUFFER_ENABLED) == BST_CHECKED; }
    void addListRow(BufferSettingsList list, const char* text) override {
        SendDlgItemMessageA(window, controlOf(list), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
    // A row the list does not have clears its selection.
    void selectListRow(BufferSettingsList list, int row) override {
        SendDlgItemMessageA(window, controlOf(list), CB_SETCURSEL, static_cast<WPARAM>(row), 0);
    }
    int selectedListRow(BufferSettingsList list) override {
        return static_cast<int>(SendMessageA(GetDlgItem(window, controlOf(list)), CB_GETCURSEL, 0, 0));  // CB_ERR is -1
    }

    HWND window = nullptr;
};

// Everything one open window holds; owned by the window from WM_INITDIALOG to WM_NCDESTROY.
struct BufferSettingsDialog {
    explicit BufferSettingsDialog(std::shared_ptr<EditedEffect<BufferBlendEffect>> effect)
        : controller(std::move(effect), view) {}
    DialogView view;
    BufferSettingsController controller;
};

void listChanged(BufferSettingsDialog& dialog, BufferSettingsList list, WPARAM command) {
    if (HIWORD(command) == CBN_SELCHANGE) {
        dialog.controller.selectionChanged(list);
    }
}

INT_PTR CALLBACK bufferBlendDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        // lParam: the owner that openBufferSettingsWindow passed; the window takes the dialog over.
        BufferSettingsDialog* dialog = reinterpret_cast<std::unique_ptr<BufferSettingsDialog>*>(lParam)->release();
        SetWindowLongPtrA(window, DWLP_USER, reinterpret_cast<LONG_PTR>(dialog));
        dialog->view.window = window;
        try {
            dialog->controller.initialise();
        } catch (...) {  // out of memory: the lists stay empty; nothing may reach the system
        }
        return TRUE;
    }
    auto* dialog = reinterpret_cast<BufferSettingsDialog*>(GetWindowLongPtrA(window, DWLP_USER));
    if (dialog == nullptr) {
        return FALSE;
    }
    if (message == WM_COMMAND) {
        try {
            switch (LOWORD(wParam)) {
                case IDC_BUFFER_ENABLED: dialog->controller.enableClicked(); break;
                case IDC_SWAP_BUFFERS: dialog->controller.swapClicked(); break;
                case IDC_BUFFER_B: listChanged(*dialog, BufferSettingsList::bufferB, wParam); break;
                case IDC_BUFFER_A: listChanged(*dialog, BufferSettingsList::bufferA, wParam); break;
                case IDC_BLEND_MODE: listChanged(*dialog, BufferSettingsList::blendMode, wParam); break;
                default: break;
            }
        } catch (...) {  // nothing may unwind into the system's window code: the action is dropped
        }
    } else if (message == WM_NCDESTROY) {
        SetWindowLongPtrA(window, DWLP_USER, 0);
        delete dialog;
    }
    return FALSE;
}

}  // namespace

WindowHandle openBufferSettingsWindow(std::shared_ptr<EditedEffect<BufferBlendEffect>> effect, ModuleHandle module,
                                      WindowHandle parent) {
    std::unique_ptr<BufferSettingsDialog> dialog(new (std::nothrow) BufferSettingsDialog(std::move(effect)));
    if (!dialog) {
        return nullptr;
    }
    // When the window cannot be made, the dialog stays with `dialog` and goes with it.
    return CreateDialogParamA(module, MAKEINTRESOURCEA(IDD_BUFFER_SETTINGS), parent, bufferBlendDialogProc,
                              reinterpret_cast<LPARAM>(&dialog));
}
