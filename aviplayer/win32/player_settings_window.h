// The video player's settings window on Win32: a dialog from template 101 whose procedure hands every message
// to a PlayerSettingsController. Each window keeps the instance it was opened for.
#pragma once

#include <windows.h>

class AviPlayerEffect;

// Creates the window of `effect` as a hidden child of `parent` from the template in `module`; null on failure.
HWND createPlayerSettingsWindow(AviPlayerEffect& effect, HINSTANCE module, HWND parent);
// `effect` is going: each of its open windows drops it (on the window's own thread) and acts no more.
void releasePlayerSettingsWindows(AviPlayerEffect& effect);
