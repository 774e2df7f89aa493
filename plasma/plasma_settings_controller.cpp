/*
 * Carries texts and colours between the settings view and the effect, which it reaches through
 * with() alone. Values are copied within the callback and the view is called outside it, so no
 * window call runs under the hold. Colours pass through swapRedAndBlue in both directions.
 */
#include "plasma/plasma_settings_controller.h"

#include <utility>

#include "host/platform_color.h"

PlasmaCustomColors& moduleCustomColors() {
    static PlasmaCustomColors colors;
    return colors;
}

PlasmaSettingsController::PlasmaSettingsController(std::shared_ptr<EditedEffect<PlasmaEffect>> effect,
                                                   PlasmaSettingsView& view, PlasmaCustomColors& customColors)
    : effect_(std::move(effect)), view_(view), customColors_(customColors) {}

void PlasmaSettingsController::initialise() {
    std::string coeffsX, coeffsY;
    if (!effect_->with([&](PlasmaEffect& effect) {
            coeffsX = effect.coeffsX();
            coeffsY = effect.coeffsY();
        })) {
        return;
    }
    view_.setText(PlasmaTextBox::coeffsX, coeffsX);
    view_.setText(PlasmaTextBox::coeffsY, coeffsY);
}

void PlasmaSettingsController::recalculateClicked() {
    // Both boxes are read before the effect is taken, so applyTexts gets the pair in one call.
    const std::string coeffsX = view_.text(PlasmaTextBox::coeffsX, kMaxTypedChars);
    const std::string coeffsY = view_.text(PlasmaTextBox::coeffsY, kMaxTypedChars);
    effect_->with([&](PlasmaEffect& effect) { effect.applyTexts(coeffsX, coeffsY); });
}

void PlasmaSettingsController::swatchClicked(PlasmaSwatch swatch) {
    // Empty when the effect is gone: no chooser opens then.
    const std::optional<std::uint32_t> current = swatchColor(swatch);
    if (!current) {
        return;
    }
    CustomColors& custom = swatch == PlasmaSwatch::color1 ? customColors_.color1 : customColors_.color2;
    // The chooser runs without a hold on the effect: the host may destroy it meanwhile.
    if (const std::optional<std::uint32_t> chosen = view_.chooseColor(swatch, *current, custom)) {
        const std::uint32_t color = swapRedAndBlue(*chosen);
        // The effect may have gone while the chooser was open; the choice is then dropped.
        effect_->with([&](PlasmaEffect& effect) {
            swatch == PlasmaSwatch::color1 ? effect.setColor1(color) : effect.setColor2(color);
        });
    }
    view_.repaintSwatch(swatch);  // also after a cancel
}

std::optional<std::uint32_t> PlasmaSettingsController::swatchColor(PlasmaSwatch swatch) {
    // Stays empty unless with() runs the callback.
    std::optional<std::uint32_t> color;
    effect_->with([&](PlasmaEffect& effect) {
        color = swapRedAndBlue(swatch == PlasmaSwatch::color1 ? effect.color1() : effect.color2());
    });
    return color;
}
