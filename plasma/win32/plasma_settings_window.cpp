// The plasma's settings window on Win32: a modeless dialog from template 109 whose procedure only turns
// messages into controller calls; the view below is the dialog's controls and the colour chooser.
#include <windows.h>
#include <commdlg.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "plasma/plasma_settings_controller.h"
#include "plasma/plasma_settings_window.h"
#include "plasma/win32/plasma_settings_resource.h"
#include "host/win32/color_swatch.h"
#include "host/win32/settings_dialog.h"

// On 64-bit builds the first operand is already true, so the size is checked on 32-bit ones alone.
static_assert(sizeof(void*) != 4 || sizeof(CHOOSECOLORA) == 36, "the chooser's record is 36 bytes on 32-bit Windows");

namespace {

int controlOf(PlasmaTextBox box) { return box == PlasmaTextBox::coeffsX ? IDC_COEFFS_X : IDC_COEFFS_Y; }
int controlOf(PlasmaSwatch swatch) { return swatch == PlasmaSwatch::color1 ? IDC_COLOR1_SWATCH : IDC_COLOR2_SWATCH; }

// Finds each control by its identifier under `window`, which is null until initialise() below sets
// it; the controller must not call the view before that.
class DialogView : public PlasmaSettingsView {
public:
    void setText(PlasmaTextBox box, const std::string& text) override {
        SetWindowTextA(GetDlgItem(window, controlOf(box)), text.c_str());
    }
    std::string text(PlasmaTextBox box, int maxChars) override {
        // GetWindowTextA counts the closing zero in its limit, so 127 characters need a buffer of
        // 128.
        std::vector<char> chars(static_cast<size_t>(maxChars) + 1);
        const int length = GetWindowTextA(GetDlgItem(window, controlOf(box)), chars.data(), maxChars + 1);
        // The length is 0 both for an empty box and on failure, and either gives an empty string.
        return std::string(chars.data(), static_cast<size_t>(length > 0 ? length : 0));
    }
    std::optional<std::uint32_t> chooseColor(PlasmaSwatch, std::uint32_t initial,
                                             CustomColors& customColors) override {
        // The swatch is not needed here: the controller has already picked the custom colours that
        // belong to it.
        return runColorChooser(window, initial, customColors);
    }
    // This only marks the swatch for painting; the colour is fetched when WM_DRAWITEM arrives, so
    // it is the effect's current one.
    void repaintSwatch(PlasmaSwatch swatch) override { InvalidateRect(GetDlgItem(window, controlOf(swatch)), nullptr, TRUE); }

    HWND window = nullptr;
};

// Everything one open window holds; owned by the window from WM_INITDIALOG to WM_NCDESTROY.
struct PlasmaSettingsDialog {
    explicit PlasmaSettingsDialog(std::shared_ptr<EditedEffect<PlasmaEffect>> effect)
        : controller(std::move(effect), view) {}
    // Declared before the controller, which keeps a reference to it: members are built in this
    // order and destroyed in reverse.
    DialogView view;
    PlasmaSettingsController controller;
};


INT_PTR handle(PlasmaSettingsDialog& dialog, HWND, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND) {
        switch (LOWORD(wParam)) {
            case IDC_RECALCULATE:
                // The high word of wParam is the notification code; other notifications from this
                // button do not recalculate.
                if (HIWORD(wParam) == BN_CLICKED) {
                    dialog.controller.recalculateClicked();
                }
                break;
            case IDC_COLOR1_SWATCH: dialog.controller.swatchClicked(PlasmaSwatch::color1); break;
            case IDC_COLOR2_SWATCH: dialog.controller.swatchClicked(PlasmaSwatch::color2); break;
            default: break;
        }
    } else if (message == WM_DRAWITEM) {
        const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        // Any identifier but the first swatch's gives color2 here, so the test below must turn
        // other controls away before painting.
        const PlasmaSwatch swatch = item.CtlID == IDC_COLOR1_SWATCH ? PlasmaSwatch::color1 : PlasmaSwatch::color2;
        if (item.CtlID == IDC_COLOR1_SWATCH || item.CtlID == IDC_COLOR2_SWATCH) {
            // Without an effect there is no colour, and the swatch is left unpainted.
            if (const std::optional<std::uint32_t> color = dialog.controller.swatchColor(swatch)) {
                paintColorSwatch(item, *color);
            }
        }
    }
    return FALSE;
}

void initialise(PlasmaSettingsDialog& dialog, HWND window) {
    // The handle comes first: the controller's initialise() fills the text boxes at once, and the
    // view looks them up through it.
    dialog.view.window = window;
    dialog.controller.initialise();
}

}  // namespace

WindowHandle openPlasmaSettingsWindow(std::shared_ptr<EditedEffect<PlasmaEffect>> effect, ModuleHandle module,
                                      WindowHandle parent) {
    return openSettingsDialog<PlasmaSettingsDialog, initialise, handle>(
        std::unique_ptr<PlasmaSettingsDialog>(new (std::nothrow) PlasmaSettingsDialog(std::move(effect))), module,
        IDD_PLASMA_SETTINGS, parent);
}
