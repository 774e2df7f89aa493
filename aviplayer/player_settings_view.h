// What the video player's settings window needs of a toolkit: its controls by number (player_window_ids.h),
// the clip list, the swatch and the two choosers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/platform_color.h"

// The folder browser's answer.
struct BrowsedFolder {
    // The chosen folder's full path, in the settings record's characters; empty when cancelled or unnameable.
    std::optional<std::string> path;
    // The user chose a folder whose path those characters cannot spell, in any form the platform has.
    bool unnameable = false;
};

class PlayerSettingsView {
public:
    virtual ~PlayerSettingsView() = default;

    virtual void setCheck(int control, bool checked) = 0;
    virtual bool isChecked(int control) = 0;
    virtual void setSliderRange(int control, int lowest, int highest) = 0;
    // Moves the slider without a notification.
    virtual void setSliderPosition(int control, int position) = 0;
    virtual int sliderPosition(int control) = 0;
    virtual void setCaption(int control, const std::string& text) = 0;
    virtual void setButtonImage(int control, int image) = 0;

    // The clip list keeps its rows sorted by name without regard to case; addListRow answers where the row went.
    virtual int addListRow(const std::string& text) = 0;
    virtual void selectListRow(int row) = 0;
    // -1 when no row is selected.
    virtual int selectedListRow() = 0;
    virtual std::string listRowText(int row) = 0;
    virtual int listRowCount() = 0;
    virtual void emptyList() = 0;

    // Erases and repaints the key colour swatch.
    virtual void repaintSwatch() = 0;
    // Colours here are platform colour values: red in bits 0-7, blue in bits 16-23. Runs the colour chooser from
    // `initial`; it may change `customColors`. Empty when cancelled.
    virtual std::optional<uint32_t> chooseColor(uint32_t initial, CustomColors& customColors) = 0;
    virtual BrowsedFolder browseFolder(const std::string& startFolder) = 0;
    // A blocking message box without owner, with one OK button.
    virtual void showMessage(const std::string& caption, const std::string& text) = 0;
};
