// The video player's settings window without its toolkit: turns the window's events into edits of its
// instance and keeps the controls showing the instance's settings. The window's platform layer only
// translates messages into these calls.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "aviplayer/avi_player_effect.h"
#include "aviplayer/player_settings_view.h"
#include "host/platform_color.h"
#include "host/settings_window_link.h"

// The key colour chooser's custom colours, shared by every window of the module and never saved.
CustomColors& playerCustomColors();

class PlayerSettingsController {
public:
    PlayerSettingsController(std::shared_ptr<EditedEffect<AviPlayerEffect>> effect, PlayerSettingsView& view,
                             CustomColors& customColors = playerCustomColors());

    // The window `window` starts: records it with the instance and shows the settings.
    void initialise(WindowHandle window);
    // A button click (notification 0) or a list notification (1: a new selection) from `control`.
    void onCommand(int control, int notification);
    // Any notification from a slider.
    void onSlider(int control);
    // The colour the swatch is painted in, as a platform colour value; nothing once the instance is gone.
    std::optional<uint32_t> swatchColor();
    // The window `window` goes: the renderer no longer tells it of its choices.
    void onDestroy(WindowHandle window);
    // The renderer's automatic change chose a clip: the list selects the row that reads the clip's name, exactly
    // (a toolkit may sort rows elsewhere than the engine's order); an unknown name leaves the selection alone.
    void onClipChangeAnnounced();

    void fillClipList();
    void onClipChosen();
    void onFolderButton();
    void onSwatchButton();

private:
    void onButton(int control);
    void showCriterionCaptions(int32_t every);
    void fillRows(const std::vector<std::string>& names);

    std::shared_ptr<EditedEffect<AviPlayerEffect>> effect_;
    PlayerSettingsView& view_;
    CustomColors& customColors_;
};
