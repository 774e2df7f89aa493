// The plasma's settings window, which each platform layer provides (Win32: a modeless dialog; Linux: none).
#pragma once

#include <memory>

#include "host/settings_window_link.h"
#include "host/vis_effect.h"

class PlasmaEffect;

// Opens the settings window of the linked effect as a hidden child of `parent` and returns it, or null.
WindowHandle openPlasmaSettingsWindow(std::shared_ptr<EditedEffect<PlasmaEffect>> effect, ModuleHandle module,
                                      WindowHandle parent);
