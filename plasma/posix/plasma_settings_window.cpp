#include "plasma/plasma_settings_window.h"

// The reference host on Linux shows no settings windows.
WindowHandle openPlasmaSettingsWindow(std::shared_ptr<EditedEffect<PlasmaEffect>>, ModuleHandle, WindowHandle) {
    return nullptr;
}
