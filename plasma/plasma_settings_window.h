// The plasma's settings window, which each platform layer provides (Win32: a modeless dialog; Linux: none).
#pragma once

#include "host/vis_effect.h"

class PlasmaEffect;

// Opens the settings window of `effect` as a hidden child of `parent` and returns it, or null.
WindowHandle openPlasmaSettingsWindow(PlasmaEffect& effect, ModuleHandle module, WindowHandle parent);
