#include "plasma/plasma_settings_window.h"

// The dialog (template 109) comes with the Win32 settings window; until then the effect offers none.
WindowHandle openPlasmaSettingsWindow(PlasmaEffect&, ModuleHandle, WindowHandle) { return nullptr; }
