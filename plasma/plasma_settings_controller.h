// The logic of the plasma's settings window, apart from its platform: the window procedure turns messages into
// the calls below, and the controller talks back through PlasmaSettingsView.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/platform_color.h"
#include "host/settings_window_link.h"
#include "plasma/plasma_effect.h"

enum class PlasmaSwatch { color1, color2 };
enum class PlasmaTextBox { coeffsX, coeffsY };

// The custom colours offered by each swatch's chooser, kept for as long as the module is loaded.
struct PlasmaCustomColors {
    CustomColors color1{};  // all black at first
    CustomColors color2{};
};
// The module's own, shared by every instance.
PlasmaCustomColors& moduleCustomColors();

class PlasmaSettingsView {
public:
    virtual ~PlasmaSettingsView() = default;
    virtual void setText(PlasmaTextBox box, const std::string& text) = 0;
    // The box's first `maxChars` characters at most.
    virtual std::string text(PlasmaTextBox box, int maxChars) = 0;
    // Runs the colour chooser from `initial` (platform form); it may change `customColors`. The chosen colour,
    // or nothing when the user cancels.
    virtual std::optional<std::uint32_t> chooseColor(PlasmaSwatch swatch, std::uint32_t initial,
                                                     CustomColors& customColors) = 0;
    virtual void repaintSwatch(PlasmaSwatch swatch) = 0;
};

class PlasmaSettingsController {
public:
    // The window reads at most this many characters of each box.
    static constexpr int kMaxTypedChars = 127;

    PlasmaSettingsController(std::shared_ptr<EditedEffect<PlasmaEffect>> effect, PlasmaSettingsView& view,
                             PlasmaCustomColors& customColors = moduleCustomColors());

    // The window was made: show the stored texts.
    void initialise();
    // "Recalculate" was pressed: store both texts, then request the rebuild.
    void recalculateClicked();
    // A swatch was clicked: choose its colour.
    void swatchClicked(PlasmaSwatch swatch);
    // The colour to paint a swatch in (platform form); nothing once the effect is gone.
    std::optional<std::uint32_t> swatchColor(PlasmaSwatch swatch);

private:
    std::shared_ptr<EditedEffect<PlasmaEffect>> effect_;
    PlasmaSettingsView& view_;
    PlasmaCustomColors& customColors_;
};
