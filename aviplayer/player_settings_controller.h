// The video player's settings window without its toolkit: turns the window's events into edits of its
// instance and keeps the controls showing the instance's settings. The window's platform layer only
// translates messages into these calls.
#pragma once

#include <cstdint>

#include "aviplayer/avi_player_effect.h"
#include "aviplayer/player_settings_view.h"

// Red and blue exchanged: 0x00RRGGBB and the platform's colour values, both ways.
uint32_t swapRedAndBlue(uint32_t color);

class PlayerSettingsController {
public:
    PlayerSettingsController(AviPlayerEffect& effect, PlayerSettingsView& view) : effect_(effect), view_(view) {}

    // The window `window` starts: records it with the instance and shows the settings.
    void initialise(WindowHandle window);
    // A button click (notification 0) or a list notification (1: a new selection) from `control`.
    void onCommand(int control, int notification);
    // Any notification from a slider.
    void onSlider(int control);
    // The colour the swatch is painted in, as a platform colour value.
    uint32_t swatchColor() const;
    // The window `window` goes: the renderer no longer asks it to show its choices.
    void onDestroy(WindowHandle window);

    void fillClipList();
    void onClipChosen();
    void onFolderButton();
    void onSwatchButton();

private:
    void onButton(int control);
    void showCriterionCaptions(int32_t every);

    AviPlayerEffect& effect_;
    PlayerSettingsView& view_;
};
