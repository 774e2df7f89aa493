// The logic of the buffer blend's settings window, apart from its platform: the window procedure turns
// messages into the calls below, and the controller talks back through BufferSettingsView.
#pragma once

#include <memory>

#include "buffer/buffer_blend_effect.h"
#include "host/settings_window_link.h"

enum class BufferSettingsList { bufferB, bufferA, blendMode };

class BufferSettingsView {
public:
    virtual ~BufferSettingsView() = default;
    virtual void setEnabledCheck(bool checked) = 0;
    virtual bool enabledCheck() = 0;
    virtual void addListRow(BufferSettingsList list, const char* text) = 0;
    // A row outside the list's rows leaves the list with no row selected.
    virtual void selectListRow(BufferSettingsList list, int row) = 0;
    // -1 when no row is selected.
    virtual int selectedListRow(BufferSettingsList list) = 0;
};

class BufferSettingsController {
public:
    BufferSettingsController(std::shared_ptr<EditedEffect<BufferBlendEffect>> effect, BufferSettingsView& view);

    // The window was made: fill it from the effect's settings.
    void initialise();
    // The "Enable Buffer blend" box was clicked.
    void enableClicked();
    // "Swap buffers" was pressed.
    void swapClicked();
    // The user picked another row of a list.
    void selectionChanged(BufferSettingsList list);

private:
    std::shared_ptr<EditedEffect<BufferBlendEffect>> effect_;
    BufferSettingsView& view_;
};
