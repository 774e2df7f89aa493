// The buffer blend's settings window on Win32: a modeless dialog from template 109 whose procedure only turns
// messages into controller calls; the view below is the dialog's controls.
#include <windows.h>

#include <memory>
#include <new>
#include <utility>

#include "buffer/buffer_settings_controller.h"
#include "buffer/buffer_settings_window.h"
#include "buffer/win32/buffer_settings_resource.h"
#include "host/win32/settings_dialog.h"

namespace {

// The blend mode breaks out to the final return, so the function returns a control for every value
// of the enum without a default case that would hide a newly added list from compiler warnings.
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
        // CheckDlgButton sends no click notification, so showing the stored state does not come
        // back as enableClicked().
        CheckDlgButton(window, IDC_BUFFER_ENABLED, checked ? BST_CHECKED : BST_UNCHECKED);
    }
    bool enabledCheck() override { return IsDlgButtonChecked(window, IDC_BUFFER_ENABLED) == BST_CHECKED; }
    void addListRow(BufferSettingsList list, const char* text) override {
        // CB_ADDSTRING appends at the end unless the combo box has the CBS_SORT style. The stored
        // numbers are row positions, so a sorted list would give them other meanings.
        SendDlgItemMessageA(window, controlOf(list), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
    // A row the list does not have clears its selection.
    void selectListRow(BufferSettingsList list, int row) override {
        // CB_SETCURSEL raises no CBN_SELCHANGE, so filling the lists or swapping the buffers does
        // not run selectionChanged().
        SendDlgItemMessageA(window, controlOf(list), CB_SETCURSEL, static_cast<WPARAM>(row), 0);
    }
    int selectedListRow(BufferSettingsList list) override {
        return static_cast<int>(SendMessageA(GetDlgItem(window, controlOf(list)), CB_GETCURSEL, 0, 0));  // CB_ERR is -1
    }

    // Null until initialise() sets it; the methods above need it to find their controls.
    HWND window = nullptr;
};

// Everything one open window holds; owned by the window from WM_INITDIALOG to WM_NCDESTROY.
struct BufferSettingsDialog {
    explicit BufferSettingsDialog(std::shared_ptr<EditedEffect<BufferBlendEffect>> effect)
        : controller(std::move(effect), view) {}
    // Declared before the controller, which keeps a reference to it: members are built in this
    // order and destroyed in reverse, so the view outlives the controller.
    DialogView view;
    BufferSettingsController controller;
};

void listChanged(BufferSettingsDialog& dialog, BufferSettingsList list, WPARAM command) {
    // A combo box also reports events such as opening or losing focus through WM_COMMAND; those
    // carry another code in the high word and change no setting.
    if (HIWORD(command) == CBN_SELCHANGE) {
        dialog.controller.selectionChanged(list);
    }
}

void initialise(BufferSettingsDialog& dialog, HWND window) {
    // The handle must be set first, because the controller fills the controls through it straight
    // away.
    dialog.view.window = window;
    dialog.controller.initialise();
}

// The low word of wParam names the control. Picking row 2 of the mode list arrives as
// IDC_BLEND_MODE with CBN_SELCHANGE, and the controller then reads row 2 back and stores it as
// kBlendMaximum.
INT_PTR handle(BufferSettingsDialog& dialog, HWND, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_COMMAND) {
        switch (LOWORD(wParam)) {
            case IDC_BUFFER_ENABLED: dialog.controller.enableClicked(); break;
            case IDC_SWAP_BUFFERS: dialog.controller.swapClicked(); break;
            case IDC_BUFFER_B: listChanged(dialog, BufferSettingsList::bufferB, wParam); break;
            case IDC_BUFFER_A: listChanged(dialog, BufferSettingsList::bufferA, wParam); break;
            case IDC_BLEND_MODE: listChanged(dialog, BufferSettingsList::blendMode, wParam); break;
            default: break;
        }
    }
    return FALSE;
}

}  // namespace

WindowHandle openBufferSettingsWindow(std::shared_ptr<EditedEffect<BufferBlendEffect>> effect, ModuleHandle module,
                                      WindowHandle parent) {
    return openSettingsDialog<BufferSettingsDialog, initialise, handle>(
        std::unique_ptr<BufferSettingsDialog>(new (std::nothrow) BufferSettingsDialog(std::move(effect))), module,
        IDD_BUFFER_SETTINGS, parent);
}
