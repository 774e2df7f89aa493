// The procedure that every settings window runs as a modeless dialog. The opener makes the window's Dialog
// (its view and controller) and hands it over with the window: the window holds it from WM_INITDIALOG to
// WM_NCDESTROY. Everything in between goes to `handle`; nothing that `initialise` or `handle` throws (out of
// memory for a list or a text) unwinds into the system's window code: the action is dropped.
//
// A handler may run a modal chooser whose message loop dispatches the host's own messages, and the host may
// destroy the window from one of them (a preset change): each handler therefore holds the dialog for as long
// as it runs, and the dialog goes when the window and every handler on the stack have let it go.
#pragma once

#include <windows.h>

#include <memory>
#include <new>

template <class Dialog, void (*initialise)(Dialog&, HWND), INT_PTR (*handle)(Dialog&, HWND, UINT, WPARAM, LPARAM)>
INT_PTR CALLBACK settingsDialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    using Hold = std::shared_ptr<Dialog>;
    if (message == WM_INITDIALOG) {
        // lParam: the window's hold that openSettingsDialog passed; the window takes it over.
        Hold* held = reinterpret_cast<std::unique_ptr<Hold>*>(lParam)->release();
        SetWindowLongPtrA(window, DWLP_USER, reinterpret_cast<LONG_PTR>(held));
        const Hold dialog = *held;
        try {
            initialise(*dialog, window);
        } catch (...) {  // the controls stay as the template has them
        }
        return TRUE;
    }
    auto* held = reinterpret_cast<Hold*>(GetWindowLongPtrA(window, DWLP_USER));
    if (held == nullptr) {
        return FALSE;
    }
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrA(window, DWLP_USER, 0);
        delete held;  // the dialog itself stays while a handler still runs on it
        return FALSE;
    }
    const Hold dialog = *held;  // copying a shared_ptr allocates nothing and cannot throw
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
    // Made here, where running out of memory can still be answered, rather than inside the system's code.
    std::unique_ptr<std::shared_ptr<Dialog>> held;
    try {
        held = std::make_unique<std::shared_ptr<Dialog>>(std::move(dialog));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return CreateDialogParamA(module, MAKEINTRESOURCEA(templateId), parent,
                              settingsDialogProcedure<Dialog, initialise, handle>, reinterpret_cast<LPARAM>(&held));
}
