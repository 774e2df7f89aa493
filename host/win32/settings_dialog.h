// The procedure that every settings window runs as a modeless dialog. The opener makes the window's Dialog
// (its view and controller) and hands it over with the window: the window owns it from WM_INITDIALOG to
// WM_NCDESTROY. Everything in between goes to `handle`; nothing that `initialise` or `handle` throws (out of
// memory for a list or a text) unwinds into the system's window code: the action is dropped.
#pragma once

#include <windows.h>

#include <memory>

template <class Dialog, void (*initialise)(Dialog&, HWND), INT_PTR (*handle)(Dialog&, HWND, UINT, WPARAM, LPARAM)>
INT_PTR CALLBACK settingsDialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        // lParam: the owner that openSettingsDialog passed; the window takes the dialog over.
        Dialog* dialog = reinterpret_cast<std::unique_ptr<Dialog>*>(lParam)->release();
        SetWindowLongPtrA(window, DWLP_USER, reinterpret_cast<LONG_PTR>(dialog));
        try {
            initialise(*dialog, window);
        } catch (...) {  // the controls stay as the template has them
        }
        return TRUE;
    }
    auto* dialog = reinterpret_cast<Dialog*>(GetWindowLongPtrA(window, DWLP_USER));
    if (dialog == nullptr) {
        return FALSE;
    }
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrA(window, DWLP_USER, 0);
        delete dialog;
        return FALSE;
    }
    try {
        return handle(*dialog, window, message, wParam, lParam);
    } catch (...) {
        return FALSE;
    }
}

// The window of template `templateId`, which takes `dialog` over; null when there is no dialog or the window
// cannot be made, the dialog then going with `dialog`.
template <class Dialog, void (*initialise)(Dialog&, HWND), INT_PTR (*handle)(Dialog&, HWND, UINT, WPARAM, LPARAM)>
HWND openSettingsDialog(std::unique_ptr<Dialog> dialog, HINSTANCE module, int templateId, HWND parent) {
    if (!dialog) {
        return nullptr;
    }
    return CreateDialogParamA(module, MAKEINTRESOURCEA(templateId), parent,
                              settingsDialogProcedure<Dialog, initialise, handle>, reinterpret_cast<LPARAM>(&dialog));
}
