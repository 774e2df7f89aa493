// The video player's settings window on Win32: a dialog from template 101 whose procedure hands every message
// to a PlayerSettingsController. Each window edits its instance through its link, which the instance detaches
// when it goes.
#pragma once

#include <windows.h>

#include <memory>

#include "aviplayer/avi_player_effect.h"
#include "host/settings_window_link.h"

// Creates a window editing `effect` as a hidden child of `parent` from the template in `module`; null on failure.
HWND createPlayerSettingsWindow(std::shared_ptr<EditedEffect<AviPlayerEffect>> effect, HINSTANCE module,
                                HWND parent);
// Posts `window` the note that the automatic change chose another clip; the window selects it in its list when
// its thread gets to the note. Never waits; a window that no longer exists gets nothing.
void announceClipChange(HWND window);
