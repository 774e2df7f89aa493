/*
 * Carries values between the window's controls and the linked effect. Filling the window copies
 * the settings out of the effect and then shows them; the check box and the lists go the other
 * way, from the view into the effect. A swap happens in the effect first and is then shown. No
 * setting is cached here, and a list's row position is the stored number itself.
 */
#include "buffer/buffer_settings_controller.h"

#include <utility>

#include "buffer/blend_modes.h"

namespace {

// The rows of the buffer lists, so that a row's position is the buffer index.
const char* const kBufferNames[9] = {"Buffer 1", "Buffer 2", "Buffer 3", "Buffer 4", "Buffer 5",
                                     "Buffer 6", "Buffer 7", "Buffer 8", "Current"};

}  // namespace

BufferSettingsController::BufferSettingsController(std::shared_ptr<EditedEffect<BufferBlendEffect>> effect,
                                                   BufferSettingsView& view)
    : effect_(std::move(effect)), view_(view) {}

void BufferSettingsController::initialise() {
    std::int32_t enabled = 0, bufferB = 0, bufferA = 0, blendMode = 0;
    // The settings are copied out inside with() and shown after it, so no control is touched in
    // the callback. If with() returns false, the lists stay empty.
    if (!effect_->with([&](BufferBlendEffect& effect) {
            enabled = effect.enabled;
            bufferB = effect.bufferB;
            bufferA = effect.bufferA;
            blendMode = effect.blendMode;
        })) {
        return;
    }
    view_.setEnabledCheck(enabled != 0);
    for (const char* name : kBufferNames) {
        view_.addListRow(BufferSettingsList::bufferB, name);
        view_.addListRow(BufferSettingsList::bufferA, name);
    }
    for (const BlendModeInfo& mode : kBlendModes) {
        view_.addListRow(BufferSettingsList::blendMode, mode.label);
    }
    // Rows must exist before one can be selected. A stored number without a row, such as bufferB =
    // 12, shows no selection and is not changed here.
    view_.selectListRow(BufferSettingsList::bufferB, bufferB);
    view_.selectListRow(BufferSettingsList::bufferA, bufferA);
    view_.selectListRow(BufferSettingsList::blendMode, blendMode);
}

void BufferSettingsController::enableClicked() {
    const std::int32_t enabled = view_.enabledCheck() ? 1 : 0;
    effect_->with([&](BufferBlendEffect& effect) { effect.enabled = enabled; });
}

void BufferSettingsController::swapClicked() {
    std::int32_t bufferB = 0, bufferA = 0;
    // Both old values are read before either is written: B = 0 and A = 8 become B = 8 and A = 0.
    if (!effect_->with([&](BufferBlendEffect& effect) {
            bufferB = effect.bufferA;
            bufferA = effect.bufferB;
            effect.bufferA = bufferA;
            effect.bufferB = bufferB;
        })) {
        return;
    }
    view_.selectListRow(BufferSettingsList::bufferB, bufferB);
    view_.selectListRow(BufferSettingsList::bufferA, bufferA);
}

void BufferSettingsController::selectionChanged(BufferSettingsList list) {
    const int row = view_.selectedListRow(list);
    if (row < 0) {
        return;  // nothing selected: the stored value stays
    }
    effect_->with([&](BufferBlendEffect& effect) {
        switch (list) {
            case BufferSettingsList::bufferB: effect.bufferB = row; break;
            case BufferSettingsList::bufferA: effect.bufferA = row; break;
            case BufferSettingsList::blendMode: effect.blendMode = row; break;
        }
    });
}
