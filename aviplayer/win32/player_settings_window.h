// The video player's settings window on Win32: a dialog from template 101 whose procedure hands every message
// to a PlayerSettingsController. Each window edits its instance through its link, which the instance detaches
// when it goes.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "aviplayer/avi_player_effect.h"
#include "host/settings_window_link.h"

// Creates a window editing `effect` as a hidden child of `parent` from the template in `module`; null on failure.
HWND createPlayerSettingsWindow(std::shared_ptr<EditedEffect<AviPlayerEffect>> effect, HINSTANCE module,
                                HWND parent);
// The text of row `row` of a drop-down list; empty when there is no such row.
std::string clipListRowText(HWND list, int row);
